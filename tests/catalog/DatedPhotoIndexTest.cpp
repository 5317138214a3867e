/*
 * Checks that a date index drops photos without a readable capture date, sorts the rest by date
 * and then by id, and finds ranges and lower bounds by position. The fixture feeds five records in
 * scrambled order, two of them without a usable date, so three entries are expected throughout. An
 * index can own its records or refer to those of the caller, and both forms must give the same
 * answers.
 */
#include "catalog/DatedPhotoIndex.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv {
namespace {

// A given id must be valid UUID text, because the parse result is dereferenced unchecked. Without
// one the record keeps the id it was constructed with, and the tests tell photos apart by it.
PhotoAsset photo(std::optional<std::string> captureText, const char* id = nullptr)
{
    PhotoAsset asset;
    if (id != nullptr) {
        asset.id = *Uuid::fromString(id);
    }
    asset.original.captureText = std::move(captureText);
    return asset;
}

std::vector<Uuid> ids(const std::vector<PhotoAsset>& photos)
{
    std::vector<Uuid> result;
    for (const PhotoAsset& p : photos) {
        result.push_back(p.id);
    }
    return result;
}

// A few photos: a day apart, in scrambled input order.
class DatedPhotoIndexTest : public testing::Test
{
protected:
    // The index below is initialised from these members, so they must stay declared before it.
    PhotoAsset m_first = photo("2023:07:14 10:00:00");
    PhotoAsset m_second = photo("2023:07:15 10:00:00");
    PhotoAsset m_third = photo("2023:07:16 10:00:00");
    PhotoAsset m_undated = photo(std::nullopt);
    // There is no month 13, so this text yields no date and the photo is left out like the undated
    // one.
    PhotoAsset m_badMonth = photo("2023:13:01 10:00:00");
    DatedPhotoIndex m_index{{m_third, m_undated, m_first, m_badMonth, m_second}};

    // Counts whole days from 14 July 2023, 10:00 UTC: day(15) is 1689328800 + 86400 = 1689415200.
    // It matches the fixture's texts because they carry no offset and are read as UTC.
    static Date day(int d) { return Date::fromUnix(1689328800.0 + (d - 14) * 86400.0); } // 10:00 on July d
};

TEST_F(DatedPhotoIndexTest, KeepsDatedPhotosInDateOrder)
{
    EXPECT_EQ(ids(m_index.allPhotos()), (std::vector<Uuid>{m_first.id, m_second.id, m_third.id}));
    ASSERT_EQ(m_index.size(), 3u);
    EXPECT_EQ(m_index.entries()[0].date, day(14));
    EXPECT_EQ(m_index.photo(m_index.entries()[2]), m_third);
}

TEST_F(DatedPhotoIndexTest, RangesIncludeTheirStartAndExcludeTheirEnd)
{
    EXPECT_EQ(ids(m_index.photosInRange(day(14), day(16))), (std::vector<Uuid>{m_first.id, m_second.id}));
    // One second later at both ends moves the window by one photo: the first now lies before the
    // start, and the third lies before the end.
    EXPECT_EQ(ids(m_index.photosInRange(Date{day(14).seconds + 1}, Date{day(16).seconds + 1})),
              (std::vector<Uuid>{m_second.id, m_third.id}));
    EXPECT_TRUE(m_index.photosInRange(day(15), day(15)).empty());
    // A start after the end gives an empty result, not an error.
    EXPECT_TRUE(m_index.photosInRange(day(16), day(14)).empty());
    EXPECT_EQ(m_index.entriesInRange(Date::distantPast(), day(20)).size(), 3u);
}

TEST_F(DatedPhotoIndexTest, LowerBound)
{
    EXPECT_EQ(m_index.lowerBound(Date::distantPast()), 0u);
    EXPECT_EQ(m_index.lowerBound(day(15)), 1u);
    // Half a second past the second photo skips it, so the answer is position 2; past the last
    // photo the answer is the size, 3.
    EXPECT_EQ(m_index.lowerBound(Date{day(15).seconds + 0.5}), 2u);
    EXPECT_EQ(m_index.lowerBound(day(17)), 3u);
    EXPECT_EQ(DatedPhotoIndex().lowerBound(day(15)), 0u);
    EXPECT_TRUE(DatedPhotoIndex({m_undated, m_badMonth}).empty());
}

TEST_F(DatedPhotoIndexTest, CopiesShareTheirEntries)
{
    const DatedPhotoIndex copy = m_index;
    EXPECT_EQ(copy.entries().data(), m_index.entries().data());
    EXPECT_TRUE(copy.sharesDataWith(m_index));
    // Two empty indexes have no data in common, and equal contents built separately do not count
    // as shared either.
    EXPECT_FALSE(DatedPhotoIndex().sharesDataWith(DatedPhotoIndex()));
    EXPECT_FALSE(DatedPhotoIndex({m_first}).sharesDataWith(DatedPhotoIndex({m_first})));
}

TEST_F(DatedPhotoIndexTest, ReferringIndexAnswersLikeAnOwningOne)
{
    // The referring index points into this vector, so it must outlive the index and must not
    // reallocate.
    const std::vector<PhotoAsset> records = {m_third, m_undated, m_first, m_badMonth, m_second};
    std::vector<const PhotoAsset*> pointers;
    for (const PhotoAsset& record : records) {
        pointers.push_back(&record);
    }
    const DatedPhotoIndex referring = DatedPhotoIndex::referringTo(pointers);
    EXPECT_EQ(ids(referring.allPhotos()), ids(m_index.allPhotos()));
    EXPECT_EQ(ids(referring.photosInRange(day(14), day(16))), ids(m_index.photosInRange(day(14), day(16))));
    EXPECT_TRUE(referring.photosInRange(day(16), day(14)).empty());
    for (const int d : {13, 14, 15, 16, 17}) {
        EXPECT_EQ(referring.lowerBound(day(d)), m_index.lowerBound(day(d))) << d;
    }
    // No copies: the entries are the given records themselves.
    ASSERT_EQ(referring.size(), 3u);
    EXPECT_EQ(&referring.photo(referring.entries()[0]), &records[2]);
    EXPECT_EQ(&referring.photo(referring.entries()[2]), &records[0]);
    EXPECT_TRUE(DatedPhotoIndex::referringTo({}).empty());
}

TEST(DatedPhotoIndex, EqualDatesOrderByIdText)
{
    // Input order is the reverse of the id texts' order; the letters show byte order equals text order.
    const std::vector<PhotoAsset> photos = {
        photo("2023:07:14 18:05:09", "F0000000-0000-4000-8000-000000000000"),
        photo("2023:07:14 18:05:09", "A0000000-0000-4000-8000-000000000000"),
        photo("2023:07:14 18:05:09", "90000000-0000-4000-8000-000000000000"),
        photo("2023:07:14 18:05:08", "FF000000-0000-4000-8000-000000000000"),
    };
    // The last photo is one second earlier and comes first despite its high id; the other three
    // tie and follow as 9, A, F.
    const std::vector<Uuid> expected = {photos[3].id, photos[2].id, photos[1].id, photos[0].id};
    EXPECT_EQ(ids(DatedPhotoIndex(photos).allPhotos()), expected);
    const std::vector<const PhotoAsset*> pointers = {&photos[0], &photos[1], &photos[2], &photos[3]};
    EXPECT_EQ(ids(DatedPhotoIndex::referringTo(pointers).allPhotos()), expected);
}

} // namespace
} // namespace ulv
