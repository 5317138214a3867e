// The exposure facts and slider values are written with a decimal point and every size in one set of
// units with a decimal comma, whatever the computer's locale: Qt sets the C library's locale from the
// environment (printf then writes "1.8" on one computer and "1,8" on the next), and Qt's own default
// locale may be any.
#include "platform/NumberText.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace ulv {
namespace {

struct DecimalCase
{
    double value;
    int decimals;
    const char* text;
};

const std::vector<DecimalCase> kDecimals = {
    {1.8, 1, "1.8"},
    {2.0, 1, "2.0"},
    {1.3, 2, "1.30"},
    {0.05, 2, "0.05"},
    {-900.4, 0, "-900"},
    {26.0, 0, "26"},
    {19.4326, 5, "19.43260"},
    {-99.1332, 5, "-99.13320"},
    // Rounded as printf rounds the double: 2.5 is a tie (to even), 0.35 lies just below 0.35.
    {2.5, 0, "2"},
    {0.35, 1, "0.3"},
    // No grouping of thousands, and no minus sign before a zero.
    {1234567.891, 2, "1234567.89"},
    {-0.001, 2, "0.00"},
    {-0.0, 1, "0.0"},
    {1e21, 0, "1000000000000000000000"},
    {-std::numeric_limits<double>::infinity(), 1, "-inf"},
};

struct ShortestCase
{
    double value;
    const char* text;
};

const std::vector<ShortestCase> kShortest = {
    {1.0, "1.0"},    {2.5, "2.5"}, {30.0, "30.0"}, {-2.0, "-2.0"}, {1.0 / 3, "0.3333333333333333"},
    {1e20, "1e+20"},
};

struct ByteCase
{
    std::int64_t bytes;
    const char* text;
};

const std::vector<ByteCase> kBytes = {
    {0, "0 bytes"},
    {1, "1 byte"},
    {999, "999 bytes"},
    {1000, "1 kB"},
    {1536, "2 kB"},
    {353700, "354 kB"},
    {999499, "999 kB"},
    // What would round to 1000 of a unit is written in the next one.
    {999500, "1 MB"},
    {4200000, "4,2 MB"},
    {12000000000, "12 GB"},
    {12345678901, "12,35 GB"},
    {3000000000000, "3 TB"},
    {std::numeric_limits<std::int64_t>::max(), "9,22 EB"},
    {-1536, "-2 kB"},
    {std::numeric_limits<std::int64_t>::min(), "-9,22 EB"},
};

void expectEveryText(const std::string& where)
{
    for (const DecimalCase& c : kDecimals) {
        EXPECT_EQ(formatDecimal(c.value, c.decimals), c.text)
            << where << ": " << c.value << " to " << c.decimals;
    }
    EXPECT_EQ(formatDecimal(std::nan(""), 2), "nan") << where;
    for (const ShortestCase& c : kShortest) {
        EXPECT_EQ(formatShortestDecimal(c.value), c.text) << where << ": " << c.value;
    }
    for (const ByteCase& c : kBytes) {
        EXPECT_EQ(formatByteCount(c.bytes), c.text) << where << ": " << c.bytes;
    }
}

// Whether the C library's locale now writes a decimal comma, as printf shows it.
bool printfWritesAComma()
{
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%.1f", 1.8);
    return std::string(text.data()) == "1,8";
}

TEST(NumberText, PointDecimalsAndCommaSizesWhateverTheLocale)
{
    const std::string cBefore = std::setlocale(LC_ALL, nullptr);
    const QLocale qtBefore;
    // The C locales every system has (a decimal point), then the usual ones of both kinds: with a
    // comma (de_DE, es_ES; scripts/install-deps.sh generates them) and with a point (en_US, es_MX,
    // where they are installed).
    int commaLocales = 0;
    for (const char* name : {"C", "C.UTF-8", "en_US.UTF-8", "es_MX.UTF-8", "de_DE.UTF-8", "es_ES.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) == nullptr) {
            continue;
        }
        commaLocales += printfWritesAComma() ? 1 : 0;
        for (const QLocale& qt : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
            QLocale::setDefault(qt);
            expectEveryText(std::string(name) + " / " + qt.name().toStdString());
        }
    }
    std::setlocale(LC_ALL, cBefore.c_str());
    QLocale::setDefault(qtBefore);
    EXPECT_GT(commaLocales, 0) << "No locale that writes a decimal comma is installed (neither de_DE.UTF-8 "
                                  "nor es_ES.UTF-8), so the texts were never written where printf writes "
                                  "one: scripts/install-deps.sh generates them.";
}

} // namespace
} // namespace ulv
