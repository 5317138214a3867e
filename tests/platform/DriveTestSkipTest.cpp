// A drive test that cannot mount its drive skips, saying why, and fails instead where the drive tests
// must run (CI sets ULV_DRIVE_TESTS_MUST_RUN=1), so that the tests guarding the drives cannot vanish
// there unseen.

#include "support/DriveTests.h"
#include "support/ScopedVariable.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ulv {
namespace {

struct MustRunCase
{
    const char* name;
    std::optional<const char*> value;
    testing::TestPartResult::Type ending;
};

class DriveTestWithoutItsDrive : public testing::TestWithParam<MustRunCase>
{
private:
    const test::ScopedVariable m_mustRun{test::kDriveTestsMustRun,
                                         GetParam().value ? std::optional<std::string>(*GetParam().value)
                                                          : std::nullopt};
};

// A drive test's start, as the drive tests write it.
void startWithoutDrive(bool& wentOn)
{
    const std::string cannotMount = "open /dev/fuse: No such file or directory";
    if (!cannotMount.empty()) {
        ULV_SKIP_WITHOUT_DRIVE(cannotMount);
    }
    wentOn = true;
}

TEST_P(DriveTestWithoutItsDrive, EndsWithTheReasonSkippedOrFailedAsTheEnvironmentAsks)
{
    testing::TestPartResultArray results;
    bool wentOn = false;
    {
        const testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        startWithoutDrive(wentOn);
    }
    EXPECT_FALSE(wentOn);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.GetTestPartResult(0).type(), GetParam().ending);
    EXPECT_THAT(results.GetTestPartResult(0).message(), testing::HasSubstr("open /dev/fuse: No such file"));
}

INSTANTIATE_TEST_SUITE_P(MustRun, DriveTestWithoutItsDrive,
                         testing::Values(MustRunCase{"unset", std::nullopt, testing::TestPartResult::kSkip},
                                         MustRunCase{"empty", "", testing::TestPartResult::kSkip},
                                         MustRunCase{"zero", "0", testing::TestPartResult::kSkip},
                                         MustRunCase{"one", "1", testing::TestPartResult::kFatalFailure}),
                         [](const testing::TestParamInfo<MustRunCase>& item) {
                             return std::string(item.param.name);
                         });

} // namespace
} // namespace ulv
