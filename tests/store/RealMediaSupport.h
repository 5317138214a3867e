#pragma once

// Organising through the store with its own services on real media made at run time: the asset
// reader, ExifTool reading and rewriting capture dates, and the real file steps.

#include "OrganizingSupport.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ulv::test {

// A small JPEG with the given ExifTool assignments; none leaves it without any date.
void makeTaggedJpeg(const std::filesystem::path& file, const std::vector<std::string>& assignments);

// The named tags ("-EXIF:DateTimeOriginal" ...) of a file as ExifTool prints them with their
// family-1 group ("ExifIFD:DateTimeOriginal" -> value).
std::map<std::string, std::string> readTags(const std::filesystem::path& file,
                                            const std::vector<std::string>& tags);

// Every regular file below the folders, hidden ones included: "<folder name>/<relative path>" ->
// SHA-256.
std::map<std::string, std::string> filesBelow(const std::vector<std::filesystem::path>& folders);

class RealMediaFixture : public OrganizingFixture
{
protected:
    // Only the panels are scripted; every other service is the program's own.
    PhotoStoreOptions realOptions();
};

} // namespace ulv::test
