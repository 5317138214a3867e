#pragma once

// The real file layer, except that no folder can be flushed (EIO), as on a disk that fails after a
// rename: the file has its name, but whether the name reached the disk is unknown. Counts the tries
// and keeps the thread of the last.

#include "platform/FileOperations.h"

#include <cerrno>
#include <system_error>
#include <thread>

namespace ulv::test {

class UnflushableFolders : public FileOperations
{
public:
    int tries = 0;
    std::thread::id triedOn;

    void syncFolder(const OpenFolder& folder) override
    {
        ++tries;
        triedOn = std::this_thread::get_id();
        throw std::system_error(EIO, std::generic_category(), "fsync " + folder.path().string());
    }
};

} // namespace ulv::test
