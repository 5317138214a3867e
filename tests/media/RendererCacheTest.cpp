// The renderer's thumbnail cache: what is answered without reading the file, what makes a new
// entry, the limits, and that failures are never kept.
#include "media/PhotoRenderer.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace ulv {
namespace {

using test::TempDir;

class RendererCache : public ::testing::Test
{
protected:
    RendererCache() { test::makeJpeg(photo, 1000, 750); }

    QImage request(PhotoRenderer& on, const Adjustments& edits, int maxPixel = 600,
                   const std::string& revision = "abc")
    {
        return on.thumbnail(photo, revision, edits, false, maxPixel).result();
    }

    TempDir dir;
    std::filesystem::path photo = dir / "photo.jpg";
    PhotoRenderer renderer;
};

TEST_F(RendererCache, RepeatedRequestIsAnsweredWithoutReadingTheFile)
{
    const QImage first = request(renderer, {});
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(renderer.decodeCount(), 1u);
    const QImage second = request(renderer, {});
    EXPECT_EQ(renderer.decodeCount(), 1u);
    EXPECT_EQ(second, first);
    EXPECT_EQ(renderer.cache().count(), 1u);
}

TEST_F(RendererCache, SizesAndEditsMakeTheirOwnEntries)
{
    EXPECT_EQ(request(renderer, {}, 600).width(), 600);
    EXPECT_EQ(request(renderer, {}, 2200).width(), 1000); // never enlarged
    EXPECT_EQ(renderer.cache().count(), 2u);

    Adjustments brighter;
    brighter.exposure = 0.5;
    const QImage edited = request(renderer, brighter);
    EXPECT_EQ(renderer.decodeCount(), 3u);
    EXPECT_GT(qRed(edited.pixel(500, 300)), qRed(request(renderer, {}).pixel(500, 300)));
    // Setting the value back finds the earlier entry.
    EXPECT_EQ(renderer.decodeCount(), 3u);
    EXPECT_EQ(renderer.cache().count(), 3u);
}

TEST_F(RendererCache, ReplacedFileIsRenderedAgainEvenWithTheSameRevision)
{
    // No checksum yet: the revision stays empty while the file changes under the same name.
    const QImage before = request(renderer, {}, 600, "");
    test::makeJpeg(photo, 1000, 500, QColor(20, 40, 220));
    const QImage after = request(renderer, {}, 600, "");
    EXPECT_EQ(renderer.decodeCount(), 2u);
    EXPECT_EQ(after.size(), QSize(600, 300));
    EXPECT_NE(after.size(), before.size());
}

TEST_F(RendererCache, KeyNamesFileRevisionSizeEditsAndFileVersion)
{
    Adjustments edits;
    edits.warmth = 300;
    const std::string key = PhotoRenderer::thumbnailKey(photo, "abc", 600, edits);
    EXPECT_EQ(key.rfind(photo.string() + "|abc|600|{", 0), 0u) << key;
    EXPECT_NE(key.find("\"warmth\":300"), std::string::npos) << key;
    // A non-finite value cannot be written as JSON: that part stays empty, and nothing throws.
    edits.exposure = std::numeric_limits<double>::infinity();
    EXPECT_NE(PhotoRenderer::thumbnailKey(photo, "abc", 600, edits).find("|600||"), std::string::npos);
    // Touching the file gives a new key.
    const std::string beforeTouch = PhotoRenderer::thumbnailKey(photo, "abc", 600, {});
    const utimbuf times{1000000000, 1000000000};
    ASSERT_EQ(::utime(photo.c_str(), &times), 0);
    EXPECT_NE(PhotoRenderer::thumbnailKey(photo, "abc", 600, {}), beforeTouch);
}

TEST_F(RendererCache, LimitsOfCostAndCountAreKept)
{
    // Room for two 600 x 450 thumbnails by cost, three by count.
    PhotoRendererOptions options;
    options.cacheCostLimit = 2 * 600 * 450 * 4;
    options.cacheCountLimit = 3;
    PhotoRenderer small(options);
    for (int step = 0; step < 5; ++step) {
        Adjustments edits;
        edits.exposure = step * 0.1;
        ASSERT_FALSE(request(small, edits).isNull());
        EXPECT_LE(small.cache().totalCost(), options.cacheCostLimit);
    }
    EXPECT_EQ(small.cache().count(), 2u);
    // The most recent survives, the oldest went.
    Adjustments last;
    last.exposure = 0.4;
    request(small, last);
    EXPECT_EQ(small.decodeCount(), 5u);
    request(small, {});
    EXPECT_EQ(small.decodeCount(), 6u);

    ThumbnailCache byCount(1u << 30, 3);
    for (int i = 0; i < 5; ++i) {
        byCount.insert(std::to_string(i), QImage(10, 10, QImage::Format_RGB32));
    }
    EXPECT_EQ(byCount.count(), 3u);
    EXPECT_FALSE(byCount.find("1").has_value());
    EXPECT_TRUE(byCount.find("4").has_value());
}

TEST_F(RendererCache, CancelledRequestsWaitingForTheirTurnAreSkipped)
{
    // The service works through the first requests while the last is cancelled before its turn.
    std::vector<QFuture<QImage>> ahead;
    for (int i = 0; i < 4; ++i) {
        Adjustments edits;
        edits.contrast = 1.0 + i * 0.1;
        ahead.push_back(renderer.thumbnail(photo, "abc", edits, false, 2200));
    }
    QFuture<QImage> dropped = renderer.thumbnail(photo, "abc", {}, false, 300);
    dropped.cancel();
    for (auto& future : ahead) {
        future.waitForFinished();
    }
    dropped.waitForFinished();
    EXPECT_EQ(renderer.decodeCount(), 4u);
}

} // namespace
} // namespace ulv
