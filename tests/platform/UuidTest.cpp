/*
 * Checks that UUID text is parsed strictly but in either case, printed in upper case, and ordered
 * as the values are.
 */
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace ulv {
namespace {

TEST(Uuid, TextRoundTripsUpperCaseAndParsesEitherCase)
{
    const auto id = Uuid::fromString("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->toString(), "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    EXPECT_EQ(Uuid::fromString(id->toString()), id);
}

TEST(Uuid, RejectsMalformedText)
{
    // In turn: nothing, no hyphens, a Z among the hex digits, braces, and an underscore for the
    // last hyphen.
    for (const char* text :
         {"", "0A1B2C3D4E5F4A6B8C7D8E9FA0B1C2D3", "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2DZ",
          "{0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3}", "0A1B2C3D-4E5F-4A6B-8C7D_8E9FA0B1C2D3"}) {
        EXPECT_FALSE(Uuid::fromString(text)) << text;
    }
}

TEST(Uuid, RandomIsVersionFourAndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto text = Uuid::random().toString();
        // Hyphens counted, index 14 is the version digit and index 19 opens the fourth group,
        // whose top bits 10 leave only 8, 9, A or B.
        EXPECT_EQ(text[14], '4');
        EXPECT_TRUE(text[19] == '8' || text[19] == '9' || text[19] == 'A' || text[19] == 'B');
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, OrderMatchesTextOrder)
{
    const auto a = *Uuid::fromString("0A000000-0000-4000-8000-000000000000");
    const auto b = *Uuid::fromString("A0000000-0000-4000-8000-000000000000");
    EXPECT_LT(a, b);
    EXPECT_LT(a.toString(), b.toString());
}

} // namespace
} // namespace ulv
