#pragma once

// A folder that looks names up as Linux's vfat and exfat drivers do on a memory card or a USB stick:
// trailing dots are dropped, so "IMG_0001.jpg." is the file "IMG_0001.jpg". It shows another
// folder, read-only, through FUSE, served by a thread of the test process straight over /dev/fuse
// (no FUSE library needed). Mounting needs /dev/fuse and the right to mount (root): where either is
// missing, mounted() is false, failure() says why, and the test ends with ULV_SKIP_WITHOUT_DRIVE
// (support/DriveTests.h).
//
// With Numbering::eachSpelling it drops trailing spaces too and numbers every spelling it is asked
// for apart, as the FUSE drivers built on the FUSE library do (exfat-fuse gives "fotos" and "Fotos"
// two inode numbers): "IMG_0001.jpg." is then the file "IMG_0001.jpg" under a number of its own.
//
// With Letters::withoutAccents it has a rule for letters of its own, which no Unicode case mapping
// or normalisation foresees: a letter with or without its accent, in either case, is one letter, as
// a code page without accented capitals took them ("Montaña" is "MONTANA" and "montana").

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ulv::test {

class DotDroppingFolder
{
public:
    enum class Numbering
    {
        eachFile,
        eachSpelling,
    };
    enum class Letters
    {
        exact,
        withoutAccents,
    };

    // Shows `backing` at `mountPoint` (an existing empty folder).
    DotDroppingFolder(const std::filesystem::path& backing, const std::filesystem::path& mountPoint,
                      Numbering numbering = Numbering::eachFile, Letters letters = Letters::exact);
    // Unmounts.
    ~DotDroppingFolder();
    DotDroppingFolder(const DotDroppingFolder&) = delete;
    DotDroppingFolder& operator=(const DotDroppingFolder&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& failure() const { return m_failure; }

private:
    void serve();
    void answer(const char* request, std::size_t length);
    void reply(std::uint64_t unique, int error, const void* data = nullptr, std::size_t size = 0);
    std::uint64_t nodeOf(const std::string& path, std::uint64_t device, std::uint64_t inode);
    // The entry of the backing folder `folder` the drive takes `name` for; empty when none.
    std::string entryFor(const std::string& folder, const std::string& name) const;

    std::filesystem::path m_mountPoint;
    Numbering m_numbering;
    Letters m_letters;
    int m_device = -1;
    int m_stop = -1;
    bool m_mounted = false;
    std::string m_failure;
    std::thread m_server;
    // The node numbers the kernel knows: the backing path of each (1 is the root), and the number of
    // each backing file, so that every name of one file is one node.
    std::vector<std::string> m_paths;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> m_nodes;
    // With Numbering::eachSpelling: the node of each name asked for in each folder node.
    std::map<std::pair<std::uint64_t, std::string>, std::uint64_t> m_spellings;
};

} // namespace ulv::test
