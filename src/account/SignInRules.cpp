/*
 * Decides which addresses may be shown during sign-in and turns endpoint replies into accounts.
 * Each parser walks down the reply, checks the type of every value it relies on and gives up at
 * the first mismatch, because QVariant would otherwise convert values silently. The required facts
 * are checked before an account is built, and its verification time is the moment of parsing.
 * Missing optional texts become empty instead of failing the reply.
 */
#include "account/SignInRules.h"

#include "account/AccountService.h"
#include "platform/Uuid.h"

#include <QRegularExpression>
#include <QVariantMap>

#include <cmath>
#include <cstdint>

namespace ulv {
namespace {

bool isTrue(const QVariant& value)
{
    // The type is compared first because toBool would also accept the number 1 or the text "true".
    return value.typeId() == QMetaType::Bool && value.toBool();
}

bool isMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

QString textOrEmpty(const QVariant& value)
{
    // A value of another type counts as absent; the number 5 gives an empty text, not "5".
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A number's value as a 64-bit integer with the fraction cut off; none for Booleans, texts,
// non-finite numbers and numbers outside the 64-bit range.
std::optional<std::int64_t> wholeNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
        const qulonglong unsignedValue = value.toULongLong();
        // A larger value would turn negative in the signed result.
        if (unsignedValue > static_cast<qulonglong>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // Cuts toward zero before the range test, so 7.9 becomes 7. NaN and infinity pass through
        // unchanged and are refused by the next check.
        const double number = std::trunc(value.toDouble());
        // -2^63 is the smallest int64; 2^63 is already out of range.
        if (!std::isfinite(number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

bool isAllowedSignInURL(const QUrl& url)
{
    if (url.isEmpty() || !url.isValid() || url.scheme() != "https") {
        return false;
    }
    const QString host = url.host().toLower();
    if (host != accountMainDomain() && host != accountPortalHost()) {
        return false;
    }
    // A port of -1 means that the URL names none.
    return url.userName().isEmpty() && url.password().isEmpty() && url.port() == -1;
}

std::optional<UlvaraAccount> parseBootstrapReply(const QVariant& reply)
{
    if (!isMap(reply)) {
        return std::nullopt;
    }
    const QVariantMap root = reply.toMap();
    const QVariant data = root.value("data");
    if (!isTrue(root.value("ok")) || !isMap(data) || !isTrue(data.toMap().value("authenticated"))) {
        return std::nullopt;
    }
    const QVariant userValue = data.toMap().value("user");
    if (!isMap(userValue)) {
        return std::nullopt;
    }
    const QVariantMap user = userValue.toMap();
    if (!isTrue(user.value("verified")) || !isTrue(user.value("hasPassword"))) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> id = wholeNumber(user.value("id"));
    // Applies to the number after its fraction is cut: 42.0 gives the subject "42", while 0.9
    // becomes 0 and is refused.
    if (!id || *id < 1) {
        return std::nullopt;
    }
    return UlvaraAccount{std::to_string(*id), textOrEmpty(user.value("name")).toStdString(),
                         textOrEmpty(user.value("ulvId")).toStdString(), Date::now()};
}

std::optional<UlvaraAccount> parseAccountReply(const QVariant& reply)
{
    if (!isMap(reply)) {
        return std::nullopt;
    }
    const QVariantMap root = reply.toMap();
    const QVariant userValue = root.value("user");
    if (!isMap(userValue)) {
        return std::nullopt;
    }
    const QVariantMap user = userValue.toMap();
    const QVariant id = user.value("id");
    // Allows up to 19 digits without a leading zero, so "0" and "007" are refused. The id stays
    // text and is never converted to a number.
    static const QRegularExpression idPattern("^[1-9][0-9]{0,18}$");
    if (id.typeId() != QMetaType::QString || !idPattern.match(id.toString()).hasMatch()) {
        return std::nullopt;
    }
    const QVariant sessionId = root.value("sessionId");
    // The session id only has to be a readable UUID; it isn't kept in the account.
    if (sessionId.typeId() != QMetaType::QString || !Uuid::fromString(sessionId.toString().toStdString())) {
        return std::nullopt;
    }
    const QVariant scopes = root.value("scopes");
    if (scopes.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    bool canRead = false;
    // Runs through the whole list even after the needed scope is found, since one entry that isn't
    // text refuses the reply.
    for (const QVariant& scope : scopes.toList()) {
        if (scope.typeId() != QMetaType::QString) {
            return std::nullopt;
        }
        canRead = canRead || scope.toString() == "account:read";
    }
    if (!canRead) {
        return std::nullopt;
    }
    // The origin prefix keeps these subjects apart from the plain digits of the bootstrap reply,
    // so id 42 gives a different subject from each endpoint. This parser leaves ulvID empty.
    return UlvaraAccount{(accountPortalOrigin() + "|" + id.toString()).toStdString(),
                         textOrEmpty(user.value("displayName")).toStdString(), std::string(), Date::now()};
}

} // namespace ulv
