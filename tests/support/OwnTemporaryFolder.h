#pragma once

// The system's temporary folder (TMPDIR) pointed at a folder of the test's own while this lives, so
// that the program's private temporary folder holds only what the test's job put there.

#include "support/ScopedVariable.h"

#include <filesystem>
#include <string>

namespace ulv::test {

class OwnTemporaryFolder
{
public:
    explicit OwnTemporaryFolder(const std::filesystem::path& folder) : m_variable("TMPDIR", made(folder)) {}

private:
    static std::string made(const std::filesystem::path& folder)
    {
        std::filesystem::create_directories(folder);
        return folder.string();
    }

    ScopedVariable m_variable;
};

} // namespace ulv::test
