#pragma once

// The system's temporary folder (TMPDIR) pointed at a folder of the test's own while this lives, so
// that the program's private temporary folder holds only what the test's job put there.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace ulv::test {

class OwnTemporaryFolder
{
public:
    explicit OwnTemporaryFolder(const std::filesystem::path& folder)
    {
        if (const char* previous = std::getenv("TMPDIR")) {
            m_previous = previous;
        }
        std::filesystem::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~OwnTemporaryFolder()
    {
        if (m_previous) {
            ::setenv("TMPDIR", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;

private:
    std::optional<std::string> m_previous;
};

} // namespace ulv::test
