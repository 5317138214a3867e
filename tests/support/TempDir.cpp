/*
 * Gives a test a folder of its own under the system's temporary directory, and removes it when the
 * object goes away. The free functions write, read and list files by full path and share no state
 * with that object.
 */
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace ulv::test {

TempDir::TempDir()
{
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the same
    // string then holds the real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "ulv-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    // Errors are collected here rather than thrown, because an exception leaving a destructor
    // would end the test program.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so everything is removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_symlink(ignored)) {
            continue; // a link's target may lie outside the folder (a test's link to /dev/zero)
        }
        // The permissions are added before the iterator advances, so it can enter a folder that
        // was closed to its owner.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open also fails the write, so one check covers both.
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened yields an empty string, not an exception.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator promises no order, so sorting is what makes the result comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace ulv::test
