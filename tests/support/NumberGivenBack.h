#pragma once

// A folder deleted and made again under its name where the drive hands it the number the old one
// freed, as ext4 does: what a program that knows folders by their numbers alone takes for the same
// folder.

#include "support/DriveTests.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace ulv::test {

// Makes the empty folder `folder` (which does not exist) until the drive gives it `inode`: each folder
// made that gets another number is moved into `beside` (which exists) and kept there, so that the
// drive hands out its next number. False when none of 200 gets it.
inline bool makeFolderWithNumber(const std::filesystem::path& folder, ino_t inode,
                                 const std::filesystem::path& beside)
{
    for (int made = 0; made < 200; ++made) {
        std::filesystem::create_directory(folder);
        struct stat status
        {};
        if (::stat(folder.c_str(), &status) == 0 && status.st_ino == inode) {
            return true;
        }
        std::filesystem::rename(folder, beside / std::to_string(made));
    }
    return false;
}

inline constexpr const char* kNumberNotGivenBack =
    "the test's drive gave none of 200 folders made there the number it freed";

} // namespace ulv::test

// Ends the running test where the drive never gives a freed number back (tmpfs, btrfs): skipped, or
// failed where the drive tests must run (CI's drive gives it back).
#define ULV_SKIP_WITHOUT_NUMBER_GIVEN_BACK()                                                                 \
    do {                                                                                                     \
        if (::ulv::test::driveTestsMustRun()) {                                                              \
            GTEST_FAIL() << ::ulv::test::kNumberNotGivenBack;                                                \
        }                                                                                                    \
        GTEST_SKIP() << ::ulv::test::kNumberNotGivenBack;                                                    \
    } while (false)
