// The search cache on a library large enough to fold on several threads: the same texts, and the
// same reuse of unchanged ones, as folding on the calling thread alone.

#include "store/PhotoSearchIndex.h"

#include "catalog/StorySearch.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace ulv {
namespace {

Catalog largeCatalog()
{
    Catalog catalog;
    const char* const places[] = {"", "Ciudad de México", "Mérida", "Zürich", "İzmir"};
    for (int i = 0; i < 6000; ++i) {
        PhotoAsset& photo = catalog.assets.emplace_back();
        photo.relativePath = "20" + std::to_string(10 + i % 15) + "/IMG_" + std::to_string(i) + ".HEIC";
        photo.kind = i % 7 == 0 ? "video" : "HEIC";
        photo.personal.place = places[i % 5];
        photo.personal.tags = {i % 2 == 0 ? "Niños" : "playa"};
        if (i % 3 == 0) {
            photo.original.latitude = 19.4 + i * 1e-5;
            photo.original.longitude = -99.1 - i * 1e-5;
        }
        if (i % 11 != 0) {
            photo.original.captureText = "20" + std::to_string(10 + i % 15) + ":0" +
                                         std::to_string(1 + i % 9) + ":1" + std::to_string(i % 10) + " 1" +
                                         std::to_string(i % 10) + ":3" + std::to_string(i % 10) + ":00";
        }
    }
    catalog.assets[41].id = catalog.assets[40].id; // a damaged catalog: two photos, one id
    Story album;
    album.kind = StoryKind::album;
    album.title = "Vacaciones en Yucatán";
    for (int i = 0; i < 6000; i += 13) {
        album.photos.push_back(catalog.assets[static_cast<std::size_t>(i)].id);
    }
    catalog.stories.push_back(album);
    return catalog;
}

std::vector<std::string> texts(const PhotoSearchIndex& index, std::size_t count)
{
    std::vector<std::string> result;
    for (std::size_t i = 0; i < count; ++i) {
        result.emplace_back(index.foldedText(i));
    }
    return result;
}

TEST(PhotoSearchIndex, FoldingOnAPoolGivesTheSameTextsAndReuse)
{
    Catalog catalog = largeCatalog();
    QThreadPool pool;
    PhotoSearchIndex spread(&pool);
    PhotoSearchIndex alone;
    const auto both = [&](std::uint64_t revision) {
        spread.update(catalog, revision);
        alone.update(catalog, revision);
        ASSERT_EQ(texts(spread, catalog.assets.size()), texts(alone, catalog.assets.size()));
        ASSERT_EQ(spread.foldCount(), alone.foldCount());
    };
    both(1);
    EXPECT_EQ(alone.foldCount(), catalog.assets.size());
    const std::string titles = storyTitlesByPhoto(catalog).at(catalog.assets[13].id);
    EXPECT_EQ(alone.foldedText(13), foldedSearchableText(catalog.assets[13], titles));

    // One edit: one text folded again.
    catalog.assets[500].personal.notes = "Atardecer";
    both(2);
    EXPECT_EQ(alone.foldCount(), catalog.assets.size() + 1);

    // Photos that moved keep their texts (found by id); a new photo and the second photo of the
    // shared id are folded.
    std::reverse(catalog.assets.begin(), catalog.assets.end());
    catalog.assets.emplace_back().relativePath = "nueva.jpg";
    both(3);
    EXPECT_EQ(alone.foldCount(), catalog.assets.size() + 2);
}

} // namespace
} // namespace ulv
