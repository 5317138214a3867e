// The counts the library screens write beside their nouns.

#include "library/LibraryGrouping.h"
#include "library/StoryPage.h"
#include "library/StoryPickers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace ulv {
namespace {

// One row of the table: a text function, the number given to it and the line expected back.
struct CountCase
{
    // Ends up as the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from row to row.
    const char* name;
    // The type shared by the four lambdas below, so one test body can run functions from different
    // headers.
    std::function<std::string(std::size_t)> text;
    std::size_t count;
    std::string expected;
};

class LibraryCountText : public ::testing::TestWithParam<CountCase>
{};

TEST_P(LibraryCountText, AgreesWithItsNumber)
{
    EXPECT_EQ(GetParam().text(GetParam().count), GetParam().expected);
}

// photoCountText gets an explicit signed 64-bit value, while the table counts in std::size_t.
const auto toolbar = [](std::size_t count) { return photoCountText(static_cast<std::int64_t>(count)); };
const auto page = [](std::size_t count) { return pagePhotoCount(count); };
const auto chosen = [](std::size_t count) { return chosenCountLine(count); };
const auto picker = [](std::size_t count) { return storyPickerCountLine(count); };

// Only 1 takes the singular. Zero is plural as in Spanish usage, so 0 gives "0 elementos" and "0
// seleccionadas".
INSTANTIATE_TEST_SUITE_P(
    OneAndMany, LibraryCountText,
    ::testing::Values(CountCase{"ToolbarNone", toolbar, 0, "0 elementos"},
                      CountCase{"ToolbarOne", toolbar, 1, "1 elemento"},
                      CountCase{"ToolbarTwo", toolbar, 2, "2 elementos"},
                      CountCase{"PageOne", page, 1, "1 fotografía"},
                      CountCase{"PageMany", page, 11, "11 fotografías"},
                      CountCase{"ChosenOne", chosen, 1, "1 seleccionada"},
                      CountCase{"ChosenNone", chosen, 0, "0 seleccionadas"},
                      CountCase{"PickerOne", picker, 1, "1 fotografía · se crean asociaciones"},
                      CountCase{"PickerMany", picker, 21, "21 fotografías · se crean asociaciones"}),
    [](const ::testing::TestParamInfo<CountCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace ulv
