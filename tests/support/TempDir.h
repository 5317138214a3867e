#pragma once

// A fresh temporary folder per test, removed with everything in it at the end.

#include <filesystem>
#include <string>
#include <vector>

namespace ulv::test {

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& relative) const { return m_path / relative; }

private:
    std::filesystem::path m_path;
};

// Writes bytes to a file, creating its folders.
void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);
// The names of a folder's entries, sorted.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

} // namespace ulv::test
