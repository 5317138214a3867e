// The tests that run themselves as a child (support/ChildProcess.h) are bounded: a child that never
// ends is killed at the limit of the wait, and the test fails instead of hanging the run.

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace ulv {
namespace {

constexpr const char* kHangVariable = "ULV_TEST_CHILD_HANGS";
constexpr const char* kChildTest = "TestChildProcess.ChildNeverEnds";

// Run only as the child of the test below.
TEST(TestChildProcess, ChildNeverEnds)
{
    if (std::getenv(kHangVariable) == nullptr) {
        GTEST_SKIP() << "runs only as the child of TestChildProcess.AChildThatNeverEndsIsKilledAtTheLimit";
    }
    for (;;) {
        ::pause();
    }
}

TEST(TestChildProcess, AChildThatNeverEndsIsKilledAtTheLimit)
{
    const test::TempDir dir;
    test::ChildProcess child({"ulv_platform_tests", std::string("--gtest_filter=") + kChildTest},
                             test::childEnvironment(kHangVariable, dir.path()), dir / "hijo.log");
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(std::chrono::milliseconds(300)), std::nullopt);
    EXPECT_FALSE(child.running()) << "the child was not reaped";
    EXPECT_EQ(child.wait(), std::nullopt) << "a later wait forgot that it hung";
}

} // namespace
} // namespace ulv
