/*
 * Derives folder groups and row texts from the photos' relative paths, without touching the disk.
 * The groups hold pointers to the caller's photos, which must outlive them.
 */
#include "library/ArchiveGrouping.h"

#include "catalog/StorySearch.h"
#include "library/LibraryTexts.h"

#include <map>

namespace ulv {

std::string folderText(std::string_view relativePath)
{
    const auto slash = relativePath.rfind('/');
    // "2023/12/a.jpg" gives "2023/12", while both "a.jpg" and "/a.jpg" give "/".
    if (slash == std::string_view::npos || slash == 0) {
        return "/";
    }
    return std::string(relativePath.substr(0, slash));
}

std::vector<FolderGroup> groupByFolder(std::span<const PhotoAsset* const> photos)
{
    // std::string compares bytes, which for UTF-8 is the order of the characters' code points.
    std::map<std::string, std::vector<const PhotoAsset*>> folders;
    for (const PhotoAsset* photo : photos) {
        folders[folderText(photo->relativePath)].push_back(photo);
    }
    std::vector<FolderGroup> groups;
    groups.reserve(folders.size());
    for (auto& [folder, members] : folders) {
        // The member list is moved out of the map, which is discarded on return; the key is const
        // there and is copied.
        groups.push_back(FolderGroup{folder, std::move(members)});
    }
    return groups;
}

std::string archiveRowDetail(const PhotoAsset& photo)
{
    return photo.kind + " · " + displayDateOrNone(captureDate(photo), "d MMM yyyy HH:mm");
}

std::string archiveRowName(const PhotoAsset& photo)
{
    const auto slash = photo.relativePath.rfind('/');
    return slash == std::string::npos ? photo.relativePath : photo.relativePath.substr(slash + 1);
}

} // namespace ulv
