// The archive view's folders and rows.

#include "LibraryModelSupport.h"

#include "library/ArchiveGrouping.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::photoAt;

// Folders are sorted by path, but the photos inside each keep the order they were passed in.
TEST(ArchiveGrouping, FoldersInPlainTextOrderWithTheTopLevelAsSlash)
{
    const std::vector<PhotoAsset> photos = {photoAt("2024/05/b.jpg"), photoAt("top.jpg"),
                                            photoAt("2023/12/a.jpg"), photoAt("2024/05/a.jpg"),
                                            photoAt("Álbum/x.jpg")};
    // Holds addresses of elements in `photos`, which must outlive every use of them.
    std::vector<const PhotoAsset*> visible;
    for (const PhotoAsset& photo : photos) {
        visible.push_back(&photo);
    }
    const std::vector<FolderGroup> groups = groupByFolder(visible);
    ASSERT_EQ(groups.size(), 4u);
    // "top.jpg" has no folder part, so its group is named "/".
    EXPECT_EQ(groups[0].folder, "/");
    EXPECT_EQ(groups[1].folder, "2023/12");
    EXPECT_EQ(groups[2].folder, "2024/05");
    EXPECT_EQ(groups[3].folder, "Álbum") << "after every ASCII name";
    ASSERT_EQ(groups[2].photos.size(), 2u);
    // b.jpg is passed before a.jpg, so sorting by name inside the folder would fail here.
    EXPECT_EQ(groups[2].photos[0]->relativePath, "2024/05/b.jpg") << "the visible order inside a folder";
}

TEST(ArchiveGrouping, RowTexts)
{
    PhotoAsset photo = photoAt("2024/05/IMG_1.HEIC", "2024:05:04 18:07:00");
    photo.kind = "HEIC";
    photo.personal.title = "Atardecer"; // rows show the file name, not the title
    EXPECT_EQ(archiveRowName(photo), "IMG_1.HEIC");
    // From "2024:05:04 18:07:00" the day loses its leading zero and the seconds are dropped.
    EXPECT_EQ(archiveRowDetail(photo), "HEIC · 4 may 2024 18:07");
    // Text that doesn't parse as a date replaces only the date part; the kind stays.
    photo.original.captureText = "no es una fecha";
    EXPECT_EQ(archiveRowDetail(photo), "HEIC · Sin fecha de captura");
}

} // namespace
} // namespace ulv
