// The detail screen's pure rules: stepping, zoom arithmetic, slider texts, the copy's name and the
// places it may not go, and the information panel's texts and story list.
#include "detail/PhotoDetailModel.h"
#include "catalog/PhotoDateCache.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

namespace ulv {
namespace {

// The C library's locale of a computer that writes a decimal comma, which printf follows; the
// panel's numbers keep their decimal point all the same. scripts/install-deps.sh generates both.
class CommaDecimalLocale
{
public:
    // setlocale() returns a pointer that its next call may overwrite, so the name is copied into a
    // string before the locale changes.
    CommaDecimalLocale() : m_before(std::setlocale(LC_ALL, nullptr))
    {
        // German is tried when Spanish is not installed; both write a decimal comma. If neither is
        // there the test is marked as failed but carries on under the old locale.
        if (std::setlocale(LC_ALL, "es_ES.UTF-8") == nullptr &&
            std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
            ADD_FAILURE() << "Neither es_ES.UTF-8 nor de_DE.UTF-8 is installed (scripts/install-deps.sh "
                             "generates them): the numbers were not written under a decimal comma.";
        }
    }
    ~CommaDecimalLocale() { std::setlocale(LC_ALL, m_before.c_str()); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

private:
    std::string m_before;
};

// The list runs from newest to oldest, so +1 means older. Both ends, and a photo that is not in
// the list, give no neighbour. The test relies on each default PhotoAsset having an id of its own.
TEST(DetailModel, SteppingFollowsTheVisibleListWithoutWrapping)
{
    PhotoAsset newest, middle, oldest, hidden;
    const std::vector<const PhotoAsset*> visible = {&newest, &middle, &oldest};
    EXPECT_EQ(adjacentPhotoID(visible, middle.id, +1), oldest.id);
    EXPECT_EQ(adjacentPhotoID(visible, middle.id, -1), newest.id);
    EXPECT_EQ(adjacentPhotoID(visible, newest.id, -1), std::nullopt);
    EXPECT_EQ(adjacentPhotoID(visible, oldest.id, +1), std::nullopt);
    EXPECT_EQ(adjacentPhotoID(visible, hidden.id, +1), std::nullopt);
}

TEST(DetailModel, ZoomTogglesAndPinchesFromWhereItStarted)
{
    // From exactly 1 the toggle goes to 2; from the larger zooms tried here it goes back to 1.
    EXPECT_EQ(toggledZoom(1.0), 2.0);
    EXPECT_EQ(toggledZoom(2.0), 1.0);
    EXPECT_EQ(toggledZoom(3.2), 1.0);
    EXPECT_DOUBLE_EQ(pinchedZoom(1.0, 3.2), 3.2);
    // A second pinch goes on from the first one's end instead of jumping back.
    EXPECT_DOUBLE_EQ(pinchedZoom(2.0, 1.5), 3.0);
    // The product is held between 1 and 4: 2 × 3 = 6 becomes 4, and 1 × 0.5 becomes 1. An infinite
    // factor is ignored and leaves the zoom where it started, instead of jumping to the upper
    // limit.
    EXPECT_EQ(pinchedZoom(2.0, 3.0), 4.0);
    EXPECT_EQ(pinchedZoom(1.0, 0.5), 1.0);
    EXPECT_EQ(pinchedZoom(2.0, std::numeric_limits<double>::infinity()), 2.0);
}

TEST(DetailModel, SliderValuesShowWholeNumbersOnlyForTemperature)
{
    const CommaDecimalLocale commaDecimal;
    // Stops the test before the index 5 below could reach past the end of a shorter list.
    ASSERT_EQ(adjustmentSliders().size(), 8u);
    EXPECT_STREQ(adjustmentSliders()[5].label, "Temperatura");
    // The second argument decides the format: with 1800 the value is rounded to a whole number,
    // with 1.8 and 0.1 it keeps two decimals.
    EXPECT_EQ(sliderValueText(-900.4, 1800), "-900");
    EXPECT_EQ(sliderValueText(1.3, 1.8), "1.30");
    EXPECT_EQ(sliderValueText(0.05, 0.1), "0.05");
}

TEST(DetailModel, CopyIsNamedAfterTheOriginal)
{
    // The folders and the last extension are dropped before the suffix is added; a name without an
    // extension is kept whole.
    EXPECT_EQ(defaultCopyName("2019/07/IMG_0042.HEIC"), "IMG_0042-ULV.jpg");
    EXPECT_EQ(defaultCopyName("sin-extension"), "sin-extension-ULV.jpg");
}

TEST(DetailModel, CameraSummaryAndFacts)
{
    const CommaDecimalLocale commaDecimal;
    OriginalMetadata original;
    EXPECT_EQ(cameraSummary(original), "");
    EXPECT_EQ(cameraText(original), "No consta");
    original.focal = 26;
    original.aperture = 1.8;
    original.shutter = 0.004;
    original.iso = 50;
    EXPECT_EQ(cameraSummary(original), "26 mm · ƒ/1.8 · 1/250 s · ISO 50");

    // Below one second the text is a rounded reciprocal: 1 / 0.3 is 3.33, so 0.3 reads 1/3 s. From
    // one second on it is a decimal number, and zero or a negative time leaves the part out.
    OriginalMetadata shutter;
    const std::vector<std::pair<double, std::string>> shutters = {
        {1.0, "1.0 s"}, {2.0, "2.0 s"}, {2.5, "2.5 s"}, {1.0 / 3, "1/3 s"},
        {0.3, "1/3 s"}, {0.0, ""},      {-1, ""}};
    for (const auto& [value, text] : shutters) {
        shutter.shutter = value;
        EXPECT_EQ(cameraSummary(shutter), text) << value;
    }
    shutter.shutter = std::nullopt;
    // The shutter is cleared first so that the infinite ISO is the single value left, and it has
    // to be left out of the text.
    shutter.iso = std::numeric_limits<double>::infinity();
    EXPECT_EQ(cameraSummary(shutter), ""); // never a crash

    original.model = "X-T30";
    // The exposure values set above do not appear here: this text joins make, model and lens, and
    // a part that is not set leaves no blank line.
    EXPECT_EQ(cameraText(original), "X-T30");
    original.make = "Fujifilm";
    original.lens = "XF 23 mm";
    EXPECT_EQ(cameraText(original), "Fujifilm\nX-T30\nXF 23 mm");

    original.latitude = 20.967021;
    // One coordinate alone counts as none. With both, each is rounded to five decimals, so
    // 20.967021 reads 20.96702.
    EXPECT_EQ(gpsText(original), "Sin coordenadas GPS");
    original.longitude = -89.623722;
    EXPECT_EQ(gpsText(original), "20.96702°, -89.62372°");
    // 3.25 lies exactly between two tenths and is rounded to the even one, giving 3.2 and not 3.3.
    EXPECT_EQ(durationText(3.25), "3.2 segundos");
    EXPECT_EQ(durationText(12.0), "12.0 segundos");

    PhotoAsset photo;
    photo.relativePath = "2024/05/IMG_0042.jpg";
    photo.kind = "JPG";
    photo.original.width = 4000;
    photo.original.height = 3000;
    EXPECT_EQ(fileText(photo), "IMG_0042.jpg\nJPG · 4000 × 3000");
    photo.state = AssetState::missing;
    EXPECT_EQ(stateNotice(photo), "El original falta en la carpeta. Tus anotaciones se conservan.");
    photo.state = AssetState::unsupported;
    EXPECT_EQ(stateNotice(photo), "Este archivo no tiene vista previa disponible.");
    photo.state = AssetState::available;
    EXPECT_EQ(stateNotice(photo), "");
}

struct CreatedCase
{
    const char* zone;
    const char* text;
};

class FileCreatedText : public testing::TestWithParam<CreatedCase>
{};

// In the user's time zone, in Spanish whatever the system's language.
TEST_P(FileCreatedText, ShowsTheLocalTimeInSpanish)
{
    const test::ScopedTimeZone zone(GetParam().zone);
    const Date created = Date::fromUnix(1797366600.0); // 2026-12-15 20:30:00 UTC
    EXPECT_EQ(fileCreatedText(created), GetParam().text);
}

// Mexico City is six hours behind UTC, so 20:30 reads 14:30. Tokyo is nine ahead, which passes
// midnight and moves the day to the 16th.
INSTANTIATE_TEST_SUITE_P(Zones, FileCreatedText,
                         testing::Values(CreatedCase{"UTC", "15 dic 2026, 20:30"},
                                         CreatedCase{"America/Mexico_City", "15 dic 2026, 14:30"},
                                         CreatedCase{"Asia/Tokyo", "16 dic 2026, 05:30"}));

TEST(DetailModel, AssignmentStatusComparesTheAssignedDate)
{
    DateAssignment assignment;
    // The assigned date is parsed from the same text that is used as the capture date below, so
    // both name the same moment.
    assignment.assigned = *PhotoDateCache::shared().parseCaptureDate("2023:07:14 18:05:09");
    EXPECT_EQ(assignmentStatusText(assignment), "Fecha asignada por ti en la línea de vida");
    // With no previous capture date, or a different one, the date counts as the user's own; an
    // equal one counts as organised by capture.
    assignment.previousCapture = "2023:07:14 18:05:09";
    EXPECT_EQ(assignmentStatusText(assignment), "Organizada por su fecha de captura");
    assignment.previousCapture = "2020:01:01 00:00:00";
    EXPECT_EQ(assignmentStatusText(assignment), "Fecha asignada por ti en la línea de vida");
}

TEST(DetailModel, PersonalListsSplitAtCommas)
{
    using List = std::vector<std::string>;
    // Blanks and tabs around each entry are trimmed and empty entries dropped. Repeated names
    // stay, and a space inside an entry does not split it.
    EXPECT_EQ(splitPersonalList("Ana, ,Luis,, \tEva "), (List{"Ana", "Luis", "Eva"}));
    EXPECT_EQ(splitPersonalList("Ana, Ana"), (List{"Ana", "Ana"}));
    EXPECT_EQ(splitPersonalList(""), List{});
    EXPECT_EQ(splitPersonalList("ana Luis"), List{"ana Luis"});
    EXPECT_EQ(joinPersonalList({"Ana", "Luis"}), "Ana, Luis");
}

TEST(DetailModel, StoriesHoldingThePhotoIncludeEventsThroughTheirMoments)
{
    PhotoAsset photo;
    Catalog catalog;
    Story moment;
    moment.title = "Playa";
    moment.proposed = true;
    // The photo is listed twice in the moment, which must still appear once in the result.
    moment.photos = {photo.id, photo.id};
    Story event;
    event.kind = StoryKind::event;
    event.title = "Viaje";
    // The event holds no photo directly; it is found because one of its moments does. The album
    // holds nothing and must stay out.
    event.moments = {moment.id};
    Story album;
    album.kind = StoryKind::album;
    album.title = "Otro";
    catalog.stories = {moment, event, album};
    const std::vector<Story> found = storiesContaining(catalog, photo.id);
    ASSERT_EQ(found.size(), 2u);
    // The stories come back in the catalog's order, the moment before the event, and a proposed
    // moment counts too.
    EXPECT_EQ(found[0].title, "Playa");
    EXPECT_EQ(found[1].title, "Viaje");
}

} // namespace
} // namespace ulv
