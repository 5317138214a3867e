#pragma once

// Makes `folder` the user's Pictures folder for this process (an XDG user-dirs file in a
// configuration folder of the test's own) and puts the previous configuration folder back, so that
// no other test sees it. The usual case it stands for: a library kept in Pictures.

#include "support/ScopedVariable.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace ulv::test {

class ScopedPicturesFolder
{
public:
    // `configuration` is a new folder for the user-dirs file.
    ScopedPicturesFolder(const std::filesystem::path& folder, const std::filesystem::path& configuration)
        : m_variable("XDG_CONFIG_HOME", userDirs(folder, configuration))
    {}

private:
    // Writes the user-dirs file; the configuration folder.
    static std::string userDirs(const std::filesystem::path& folder,
                                const std::filesystem::path& configuration)
    {
        std::filesystem::create_directories(configuration);
        std::ofstream(configuration / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << folder.string() << "\"\n";
        return configuration.string();
    }

    ScopedVariable m_variable;
};

} // namespace ulv::test
