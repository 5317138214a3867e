#pragma once

// The drive tests mount a drive of their own through FUSE (FuseDrive, the store's DotDroppingFolder),
// which needs root, /dev/fuse and, for some, a loop device. Where one is missing a drive test skips,
// saying why; where the drive tests must run (ULV_DRIVE_TESTS_MUST_RUN=1, which CI sets: it runs as
// root with /dev/fuse and loop devices), the same skip fails the test instead, so that the tests
// guarding the drives never vanish unseen there. Every drive test skips only through this:
//
//   const test::FuseDrive drive(test::FuseDrive::Driver::exfatFuse, dir / "imagen");
//   if (!drive.cannotMount().empty()) {
//       ULV_SKIP_WITHOUT_DRIVE(drive.cannotMount());
//   }
//   ASSERT_TRUE(drive.mounted()) << drive.failure();

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace ulv::test {

inline constexpr const char* kDriveTestsMustRun = "ULV_DRIVE_TESTS_MUST_RUN";

// Whether ULV_DRIVE_TESTS_MUST_RUN is set to anything but "" or "0".
inline bool driveTestsMustRun()
{
    const char* value = std::getenv(kDriveTestsMustRun);
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

} // namespace ulv::test

// Ends the running drive test, which cannot mount its drive for `reason`: skipped, or failed where the
// drive tests must run. Like GTEST_SKIP, it returns from the function it is used in.
#define ULV_SKIP_WITHOUT_DRIVE(reason)                                                                       \
    do {                                                                                                     \
        if (::ulv::test::driveTestsMustRun()) {                                                              \
            GTEST_FAIL() << "No drive can be mounted here, and the drive tests must run ("                   \
                         << ::ulv::test::kDriveTestsMustRun << " is set): " << (reason);                     \
        }                                                                                                    \
        GTEST_SKIP() << "No drive can be mounted here: " << (reason);                                        \
    } while (false)
