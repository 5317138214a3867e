/*
 * Holds PathText to the behaviour of std::filesystem::path. Equality is checked against the
 * standard type's own answer for each pair, and a path sent through PathText must keep its text,
 * its pieces, its joins and its printed form.
 */
#include "platform/PathText.h"

#include <gtest/gtest.h>

#include <sstream>

namespace ulv {
namespace {

// The executor compares an item's source and destination to tell a file already at its place: the
// comparison must be the one std::filesystem::path makes.
TEST(PathText, ComparesAsPathsCompare)
{
    const struct
    {
        const char* left;
        const char* right;
    } cases[] = {
        {"/a/b/c.jpg", "/a/b/c.jpg"},
        {"/a//b/c.jpg", "/a/b/c.jpg"},
        {"/a/b/", "/a/b"},
        {"/a/b/c.jpg", "/a/b/C.jpg"},
        {"a/b", "/a/b"},
        {"", ""},
        {"/a/b/./c.jpg", "/a/b/c.jpg"},
    };
    // Paths compare element by element: "/a//b/c.jpg" equals "/a/b/c.jpg", but "/a/b/" has an
    // empty last element that "/a/b" lacks, and the "." in "/a/b/./c.jpg" is not normalised away.
    for (const auto& [left, right] : cases) {
        const bool asPaths = std::filesystem::path(left) == std::filesystem::path(right);
        EXPECT_EQ(PathText(left) == PathText(right), asPaths) << left << " | " << right;
        EXPECT_EQ(PathText(left) == std::filesystem::path(right), asPaths) << left << " | " << right;
    }
}

TEST(PathText, GivesBackThePathItWasMadeFrom)
{
    const std::filesystem::path path = "/fotos/Buzón/2024/IMG 0001.JPG";
    const PathText text = path;
    EXPECT_EQ(text.native(), path.native());
    EXPECT_EQ(std::filesystem::path(text), path);
    EXPECT_EQ(text.filename(), "IMG 0001.JPG");
    EXPECT_EQ(text.parent_path(), "/fotos/Buzón/2024");
    EXPECT_EQ(text.stem(), "IMG 0001");
    EXPECT_EQ(text.extension(), ".JPG");
    EXPECT_EQ(text / "x", path / "x");
    std::ostringstream printed;
    printed << text;
    // The quotes are expected, since a standard path is also streamed quoted.
    EXPECT_EQ(printed.str(), "\"/fotos/Buzón/2024/IMG 0001.JPG\"");
}

} // namespace
} // namespace ulv
