#pragma once

// Makes `folder` the user's Pictures folder for this process (an XDG user-dirs file in a
// configuration folder of the test's own) and puts the previous configuration folder back, so that
// no other test sees it. The usual case it stands for: a library kept in Pictures.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ulv::test {

class ScopedPicturesFolder
{
public:
    // `configuration` is a new folder for the user-dirs file.
    ScopedPicturesFolder(const std::filesystem::path& folder, const std::filesystem::path& configuration)
    {
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) {
            m_previous = previous;
        }
        std::filesystem::create_directories(configuration);
        std::ofstream(configuration / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << folder.string() << "\"\n";
        ::setenv("XDG_CONFIG_HOME", configuration.c_str(), 1);
    }
    ~ScopedPicturesFolder()
    {
        if (m_previous) {
            ::setenv("XDG_CONFIG_HOME", m_previous->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }
    ScopedPicturesFolder(const ScopedPicturesFolder&) = delete;
    ScopedPicturesFolder& operator=(const ScopedPicturesFolder&) = delete;

private:
    std::optional<std::string> m_previous;
};

} // namespace ulv::test
