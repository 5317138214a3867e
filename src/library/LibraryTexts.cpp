/*
 * Turns dates, titles and counts into display text. Case changes decode the UTF-8 into a QString
 * first, so an accented letter such as the é of "época" is upper-cased as one character, and they
 * name es_MX explicitly, so the system language has no say in them.
 */
#include "library/LibraryTexts.h"

#include "catalog/PhotoDateCache.h"

#include <QLocale>
#include <QString>

namespace ulv {

std::string displayDateOrNone(const std::optional<Date>& date, std::string_view pattern)
{
    if (!date) {
        return std::string(kNoCaptureDateText);
    }
    return PhotoDateCache::shared().formatDisplayDate(*date, pattern);
}

std::string upperCasedFirst(std::string_view text)
{
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Reading the first character below needs a non-empty string.
    if (whole.isEmpty()) {
        return {};
    }
    // One character may be two UTF-16 units.
    const qsizetype firstLength = whole.at(0).isHighSurrogate() && whole.size() > 1 ? 2 : 1;
    const QString first = QLocale(QStringLiteral("es_MX")).toUpper(whole.left(firstLength));
    return (first + whole.mid(firstLength)).toStdString();
}

std::string upperCased(std::string_view text)
{
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return QLocale(QStringLiteral("es_MX")).toUpper(whole).toStdString();
}

std::string countText(std::int64_t count)
{
    return std::to_string(count);
}

} // namespace ulv
