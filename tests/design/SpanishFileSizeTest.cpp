// File sizes are written with the decimal comma of written Spanish, whatever the locale gives.
#include "design/SpanishFileFacts.h"

#include <gtest/gtest.h>

namespace ulv::design {
namespace {

TEST(SpanishFileSize, DecimalUnitsWithADecimalComma)
{
    const std::vector<std::pair<qint64, QString>> cases = {
        {0, "0 bytes"},       {999, "999 bytes"},  {1000, "1,0 kB"},         {1536, "1,5 kB"},
        {353700, "353,7 kB"}, {4200000, "4,2 MB"}, {12345678901, "12,3 GB"}, {3000000000000, "3,0 TB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(spanishFileSize(bytes), text) << bytes;
    }
}

} // namespace
} // namespace ulv::design
