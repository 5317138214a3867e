// The rules behind the books screen, the editor and the chooser: which photos a book takes and
// shows, the 200-photo limit, badges, the spread kept inside the book, and an honest save.

#include "books/BookEditing.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "books/BookLooks.h"
#include "books/BookPages.h"
#include "books/BookPdf.h"
#include "store/FeatureLibrary.h"

#include <gtest/gtest.h>

namespace ulv::books {
namespace {

// Random ids that belong to no stored photo. That is enough for tests that look only at the
// project's own list, its order and its length.
std::vector<Uuid> ids(std::size_t count)
{
    std::vector<Uuid> result(count);
    for (Uuid& id : result) {
        id = Uuid::random();
    }
    return result;
}

TEST(BookChooser, TogglesUnderTheLimitAndRenumbersBadges)
{
    PhotoBookProject project;
    // One id more than a book can hold, so the last one meets the limit.
    const std::vector<Uuid> photos = ids(201);
    for (std::size_t i = 0; i < 200; ++i) {
        EXPECT_TRUE(togglePhoto(project, photos[i]));
    }
    // A refused photo is reported by false and leaves the list at 200 entries.
    EXPECT_FALSE(togglePhoto(project, photos[200])) << "a full book takes no more";
    EXPECT_EQ(project.photos.size(), 200u);
    // A badge is the position counted from one: index 7 reads 8.
    EXPECT_EQ(badgeNumber(project, photos[7]), 8);

    // Toggling a photo that is already chosen takes it out, which also counts as a change and
    // returns true. Badge 0 stands for a photo outside the book.
    EXPECT_TRUE(togglePhoto(project, photos[3]));
    EXPECT_EQ(badgeNumber(project, photos[3]), 0);
    EXPECT_EQ(badgeNumber(project, photos[7]), 7) << "later photos move up";
    // With 199 photos left there is room again. The photo refused before now joins at the end, so
    // its badge is 200.
    EXPECT_TRUE(togglePhoto(project, photos[200]));
    EXPECT_EQ(badgeNumber(project, photos[200]), 200);
}

TEST(BookChooser, MovesAChosenPhotoToTheFrontOnly)
{
    PhotoBookProject project;
    project.photos = ids(8);
    const std::vector<Uuid> before = project.photos;
    // An id that is not in the book must be neither added nor allowed to disturb the order.
    EXPECT_FALSE(moveToFront(project, Uuid::random()));
    EXPECT_EQ(project.photos, before);
    EXPECT_TRUE(moveToFront(project, before[6]));
    EXPECT_EQ(badgeNumber(project, before[6]), 1);
    // The six photos that stood before the moved one shift back by one: index 0 goes from badge 1
    // to 2, index 5 from 6 to 7. The photo behind it, index 7, keeps badge 8.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(badgeNumber(project, before[static_cast<std::size_t>(i)]), i + 2);
    }
    EXPECT_EQ(badgeNumber(project, before[7]), 8);
}

// `spread` is the zero-based spread asked for and `kept` the one expected back.
struct SpreadCase
{
    BookTemplate bookTemplate;
    std::size_t photos;
    int spread;
    int kept;
};

class KeptSpread : public testing::TestWithParam<SpreadCase>
{};

TEST_P(KeptSpread, StaysInsideTheBook)
{
    PhotoBookProject project;
    project.bookTemplate = GetParam().bookTemplate;
    project.photos = ids(GetParam().photos);
    EXPECT_EQ(clampedSpread(project, GetParam().spread), GetParam().kept);
}

// Linen puts one photo on a page and instant two, with at least two pages in a book. Five linen
// photos make 5 pages and 3 spreads, so spread 3 falls back to 2. Ten instant photos also make 5
// pages, so 4 becomes 2, while ten linen photos make 5 spreads and 4 stays. An empty book still
// has spread 0.
INSTANTIATE_TEST_SUITE_P(Books, KeptSpread,
                         testing::Values(SpreadCase{BookTemplate::linen, 0, 3, 0},
                                         SpreadCase{BookTemplate::linen, 5, 2, 2},
                                         SpreadCase{BookTemplate::linen, 5, 3, 2},
                                         SpreadCase{BookTemplate::instant, 10, 4, 2},
                                         SpreadCase{BookTemplate::linen, 10, 4, 4}));

TEST(BookTexts, CardCounterAndNotice)
{
    PhotoBookProject project;
    project.photos = ids(12);
    project.bookTemplate = BookTemplate::instant;
    EXPECT_EQ(cardCaption(project), "12 fotos · Instantáneas");
    // The first argument is a zero-based index, the second a total: index 2 of 3 reads "3 / 3".
    EXPECT_EQ(spreadCounter(2, 3), "3 / 3");
    // The arguments are the photos in the book and those still available. Nothing missing gives an
    // empty text; 12 and 9 give a notice about 3.
    EXPECT_EQ(unavailableNotice(12, 12), "");
    EXPECT_EQ(unavailableNotice(12, 9),
              "3 fotos no están disponibles en esta biblioteca. Vuelve a añadirlas desde Añadir fotos.");
}

// One count drives three texts: photos on the card, photos missing in the notice, and pages in the
// export message.
struct BookCountCase
{
    std::size_t count;
    const char* caption;
    const char* notice;
    const char* exported;
};

class BookCounts : public testing::TestWithParam<BookCountCase>
{};

TEST_P(BookCounts, ReadInTheSingularOnlyForOne)
{
    const BookCountCase& c = GetParam();
    PhotoBookProject project;
    project.photos = ids(c.count);
    project.bookTemplate = BookTemplate::instant;
    EXPECT_EQ(cardCaption(project), c.caption);
    // Two photos are available out of count + 2, so exactly `count` are missing. With a count of 0
    // the notice must be empty although the book has photos.
    EXPECT_EQ(unavailableNotice(c.count + 2, 2), c.notice);
    EXPECT_EQ(exportedMessage(static_cast<int>(c.count)), c.exported);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookCounts,
    testing::Values(
        BookCountCase{1, "1 foto · Instantáneas",
                      "1 foto no está disponible en esta biblioteca. Vuelve a añadirlas desde Añadir fotos.",
                      "PDF exportado · 1 página"},
        BookCountCase{
            2, "2 fotos · Instantáneas",
            "2 fotos no están disponibles en esta biblioteca. Vuelve a añadirlas desde Añadir fotos.",
            "PDF exportado · 2 páginas"},
        BookCountCase{0, "0 fotos · Instantáneas", "", "PDF exportado · 0 páginas"}));

class BookStore : public testing::Test
{
protected:
    test::LibraryFixture fixture;

    // Writes a real 40 x 30 picture into the library folder first, then asks the fixture for the
    // asset of the same name.
    PhotoAsset photo(const std::string& name)
    {
        test::writePicture(fixture.library / name, 40, 30);
        return fixture.photo(name);
    }
};

TEST_F(BookStore, NewBookTakesTheFirst200SelectedPhotosInCatalogOrder)
{
    std::vector<PhotoAsset> assets;
    for (int i = 0; i < 250; ++i) {
        assets.push_back(fixture.photo("f" + std::to_string(i) + ".jpg"));
    }
    // The first two assets cannot go into a book, one for its kind and one for its state. That
    // leaves 248 candidates, still over the limit, and the 200 taken are assets 2 to 201.
    assets[0].kind = "video";
    assets[1].state = AssetState::missing;
    fixture.setPhotos(assets);
    // The selection is an unordered set, filled here from the back, so the order of insertion
    // cannot pass for catalog order in the book.
    std::unordered_set<Uuid> selected;
    for (auto it = assets.rbegin(); it != assets.rend(); ++it) {
        selected.insert(it->id);
    }
    fixture.store->setSelected(selected);
    const PhotoBookProject book = newBookFromSelection(*fixture.store);
    ASSERT_EQ(book.photos.size(), 200u);
    EXPECT_EQ(book.photos.front(), assets[2].id);
    EXPECT_EQ(book.photos.back(), assets[201].id);
    EXPECT_EQ(book.title, "Mis recuerdos");
    EXPECT_EQ(book.bookTemplate, BookTemplate::linen);

    fixture.store->setSelected({assets[0].id});
    EXPECT_TRUE(newBookFromSelection(*fixture.store).photos.empty()) << "only a video selected";
}

TEST_F(BookStore, InputsSkipWhatCannotBeDrawnAndChooserOffersOnlyVisiblePhotos)
{
    PhotoAsset shown = photo("a.png");
    PhotoAsset hidden = photo("b.png");
    hidden.personal.hidden = true;
    PhotoAsset video = photo("c.png");
    video.kind = "video";
    PhotoAsset damaged = photo("d.png");
    damaged.state = AssetState::damaged;
    PhotoAsset titled = photo("e.png");
    titled.personal.title = "Atardecer";
    fixture.setPhotos({shown, hidden, video, damaged, titled});

    PhotoBookProject book;
    // The order differs from the catalog's on purpose, and the first id belongs to no photo. The
    // unknown id, the video and the damaged photo drop out, leaving titled, hidden and shown in
    // book order.
    book.photos = {Uuid::random(), titled.id, video.id, hidden.id, damaged.id, shown.id};
    const std::vector<BookPhotoInput> inputs = photoInputs(*fixture.store, book);
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].title, "Atardecer");
    // Without a title of its own, a photo goes by its file name.
    EXPECT_EQ(inputs[1].title, "b.png") << "a hidden photo in a book is still drawn";
    EXPECT_EQ(inputs[2].url, fixture.library / "a.png");
    EXPECT_TRUE(inputs[2].date.has_value());

    // The chooser follows the catalog instead, so shown comes before titled here, and the hidden
    // photo is left out as well.
    std::vector<Uuid> offered;
    for (const PhotoAsset* asset : offeredPhotos(*fixture.store)) {
        offered.push_back(asset->id);
    }
    EXPECT_EQ(offered, (std::vector<Uuid>{shown.id, titled.id}));
}

TEST_F(BookStore, SavingSaysWhetherBooksJsonWasWritten)
{
    const std::filesystem::path data = fixture.dir / "data";
    {
        // The scope ends this library before a second one opens the same folder, so the book read
        // below can only come from disk.
        FeatureLibrary features(data);
        features.activate(*fixture.store);
        features.setBooks({PhotoBookProject{}});
        EXPECT_TRUE(saveBooks(features));
        ASSERT_TRUE(std::filesystem::exists(features.directory() / FeatureLibrary::kBooksFile));
    }
    FeatureLibrary features(data);
    features.activate(*fixture.store);
    const std::filesystem::path file = features.directory() / FeatureLibrary::kBooksFile;

    // A folder in the file's place: the write fails and the book stays waiting to be saved.
    PhotoBookProject changed = features.books().front();
    changed.title = "Otro título";
    EXPECT_TRUE(storeBook(features, changed));
    std::filesystem::remove(file);
    // The inner folder keeps the outer one from being empty, so a plain remove could not clear it
    // out of the way. The same reason calls for remove_all afterwards.
    std::filesystem::create_directories(file / "x");
    EXPECT_FALSE(saveBooks(features));
    EXPECT_TRUE(features.storageError().has_value());
    std::filesystem::remove_all(file);

    // A damaged books.json blocks the feature files: nothing is written and the damaged file stays.
    test::writeFile(file, "[{\"title\": 3}]");
    // The JSON itself is well formed, but the title is a number. Activation must notice this and
    // block, and the later save must leave the file's bytes as they were.
    FeatureLibrary blocked(data);
    blocked.activate(*fixture.store);
    ASSERT_TRUE(blocked.blocked());
    blocked.setBooks({PhotoBookProject{}});
    EXPECT_FALSE(saveBooks(blocked));
    EXPECT_EQ(test::readFile(file), "[{\"title\": 3}]");
    EXPECT_FALSE(storeBook(blocked, changed)) << "a book that is not in the list is not added";
}

} // namespace
} // namespace ulv::books
