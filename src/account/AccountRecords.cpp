#include "account/AccountRecords.h"

#include "platform/IcuDates.h"
#include "platform/Json.h"

namespace ulv {

std::string encodeAccount(const UlvaraAccount& account)
{
    json::JsonWriter writer(json::Layout::compact);
    writer.startObject();
    writer.member("name", account.name);
    writer.member("subject", account.subject);
    writer.member("ulvID", account.ulvID);
    writer.member("verifiedAt", account.verifiedAt);
    writer.endObject();
    return writer.take();
}

std::optional<UlvaraAccount> decodeAccount(std::string_view json)
{
    try {
        const json::Document document = json::Document::parse(json);
        const json::ObjectReader reader(document.root(), "UlvaraAccount");
        UlvaraAccount account;
        account.name = reader.string("name");
        account.subject = reader.string("subject");
        account.ulvID = reader.string("ulvID");
        account.verifiedAt = reader.date("verifiedAt");
        return account;
    } catch (const json::JsonDecodeError&) {
        return std::nullopt;
    }
}

std::string encodeLifeProfile(const LifeProfile& profile)
{
    json::JsonWriter writer(json::Layout::compact);
    writer.startObject();
    writer.member("birthday", profile.birthday);
    writer.endObject();
    return writer.take();
}

std::optional<LifeProfile> decodeLifeProfile(std::string_view json)
{
    try {
        const json::Document document = json::Document::parse(json);
        const json::ObjectReader reader(document.root(), "LifeProfile");
        return LifeProfile{reader.date("birthday")};
    } catch (const json::JsonDecodeError&) {
        return std::nullopt;
    }
}

std::string ageDescription(const LifeProfile& profile, Date date)
{
    if (date < profile.birthday) {
        return "Antes de tu nacimiento";
    }
    // Whole months from the birthday, as adding months counts them: 31 January plus one month is
    // the last day of February, so a month has passed on that day.
    const AppCalendar calendar = appCalendar();
    const DateComponents from = calendar.components(profile.birthday);
    const DateComponents to = calendar.components(date);
    int months = (to.year - from.year) * 12 + (to.month - from.month);
    while (months > 0 && calendar.adding(CalendarUnit::month, months, profile.birthday) > date) {
        --months;
    }
    const int years = months / 12;
    const int restMonths = months % 12;
    std::string text = std::to_string(years) + (years == 1 ? " año" : " años");
    if (restMonths >= 1) {
        text += " · " + std::to_string(restMonths) + (restMonths == 1 ? " mes" : " meses");
    }
    return text;
}

} // namespace ulv
