#pragma once

// The archive view's mirror of the library folder: the visible photos grouped by the folder they
// sit in, and the texts of a photo row. Pure functions; any thread.

#include "catalog/CatalogRecords.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

// The folder text of a relative path: the path without its last component, or "/" at the top level.
std::string folderText(std::string_view relativePath);

struct FolderGroup
{
    std::string folder;
    std::vector<const PhotoAsset*> photos; // in the input order
};

// One group per folder, folders in ascending plain text order ("/" before "2023/12" before "2024/05").
std::vector<FolderGroup> groupByFolder(std::span<const PhotoAsset* const> photos);

// The second line of a photo row: the kind, " · " and the capture date "d MMM yyyy HH:mm" or
// "Sin fecha de captura".
std::string archiveRowDetail(const PhotoAsset& photo);

// The file name shown in a row: the last component of the relative path.
std::string archiveRowName(const PhotoAsset& photo);

} // namespace ulv
