/*
 * Builds a list of candidate spellings by running the name through one letter-mapping helper with
 * different case rules, then drops repeats.
 */
#include "support/Spellings.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>

namespace ulv::test {

namespace {

std::string mapped(const std::string& name, const std::function<char32_t(char32_t)>& map)
{
    // Works on whole code points, so a letter outside the 16-bit range is not mapped as two
    // surrogate halves.
    QList<uint> letters = QString::fromStdString(name).toUcs4();
    std::transform(letters.begin(), letters.end(), letters.begin(),
                   [&](uint letter) { return static_cast<uint>(map(static_cast<char32_t>(letter))); });
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(letters.constData()), letters.size())
        .toStdString();
}

char32_t swapped(char32_t letter)
{
    // A character without case, such as a digit, comes back unchanged.
    return QChar::isUpper(letter) ? QChar::toLower(letter) : QChar::toUpper(letter);
}

} // namespace

std::vector<std::string> spellingsOf(const std::string& name)
{
    const std::vector<std::string> all = {
        name,
        mapped(name, [](char32_t letter) { return QChar::toUpper(letter); }),
        mapped(name, [](char32_t letter) { return QChar::toLower(letter); }),
        mapped(name, swapped),
        mapped(name, [](char32_t letter) { return letter < 0x80 ? swapped(letter) : letter; }),
        name + ".",
        name + " ",
    };
    std::vector<std::string> spellings;
    for (const std::string& spelling : all) {
        // Searching the result keeps first-seen order, so the name stays first; "a.jpg" leaves
        // four: "a.jpg", "A.JPG", "a.jpg." and "a.jpg ".
        if (std::find(spellings.begin(), spellings.end(), spelling) == spellings.end()) {
            spellings.push_back(spelling);
        }
    }
    return spellings;
}

} // namespace ulv::test
