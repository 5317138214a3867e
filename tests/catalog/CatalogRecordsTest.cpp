/*
 * Checks rules of single catalog records, built in memory: which text they display, when two count
 * as equal, and what key a story's photos give.
 */
#include "catalog/CatalogRecords.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

TEST(CatalogRecords, DisplayNameIsTitleOrFileName)
{
    PhotoAsset asset;
    asset.relativePath = "2024/05/IMG_0001.HEIC";
    EXPECT_EQ(asset.displayName(), "IMG_0001.HEIC");
    // A single blank already counts as a title: it is neither trimmed nor replaced by the file
    // name.
    asset.personal.title = " ";
    EXPECT_EQ(asset.displayName(), " ");
}

TEST(CatalogRecords, CaptureDisplayText)
{
    OriginalMetadata meta;
    EXPECT_EQ(meta.captureDisplayText(), "Sin fecha de captura");
    // The label comes from dateSource, although the only candidate names IPTC; the candidate adds
    // just the unknown-hour suffix.
    meta.dateSource = "EXIF · DateTimeOriginal";
    meta.captureCandidates = std::vector<CaptureDateCandidate>{
        {"2023:07:14 00:00:00", "IPTC · fecha de creación", std::nullopt, true}};
    EXPECT_EQ(meta.captureDisplayText(), "EXIF · DateTimeOriginal · hora desconocida");
}

TEST(CatalogRecords, AdjustmentsDifferingOnlyInColorMatchAreNotEqual)
{
    Adjustments plain;
    Adjustments matched;
    matched.colorMatch = ColorTransform{{1, 1, 1}, {0, 0, 0}};
    EXPECT_NE(plain, matched);
    EXPECT_TRUE(plain.isIdentity());
}

TEST(CatalogRecords, ProposalKeyIgnoresOrder)
{
    Story a;
    a.photos = {Uuid::random(), Uuid::random(), Uuid::random()};
    Story b = a;
    // The ids stay the same and only their order changes.
    std::swap(b.photos[0], b.photos[2]);
    EXPECT_EQ(a.proposalKey(), b.proposalKey());
    EXPECT_EQ(Story{}.proposalKey(), "");
}

} // namespace
} // namespace ulv
