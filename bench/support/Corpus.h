#pragma once

// Makes benchmark corpora: N tagged photos in a temporary folder, and large catalogs in memory.

#include "catalog/CatalogRecords.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ulv::bench {

// A temporary folder removed with its content when the object goes away.
class ScratchFolder
{
public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Writes `count` distinct JPEGs (each about `approximateBytes`, at least a few KB) tagged with
// DateTimeOriginal, OffsetTimeOriginal, Make and Model into `folder`, spread over subfolders of 500.
// The tags are written once with ExifTool into a template; copies get a distinct capture date each.
void makeTaggedPhotos(const std::filesystem::path& folder, int count, std::size_t approximateBytes = 0);

// `count` tagged photos (makeTaggedPhotos) in a temporary folder, with their paths.
struct PhotoFolder
{
    ScratchFolder folder;
    std::vector<std::string> files;
    PhotoFolder(const char* name, int count);
};

// A catalog of `count` assets whose records carry typical metadata, candidates and personal data.
Catalog makeLargeCatalog(int count);

// Seconds taken by a command (argument vector, no shell) run to completion.
double timeCommand(const std::vector<std::string>& argv, std::string* output = nullptr);

// Seconds of one ExifTool run with a scan's reading arguments over all `files` at once.
double exiftoolBatchSeconds(const std::vector<std::string>& files);

} // namespace ulv::bench
