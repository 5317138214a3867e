/*
 * Makes short movies with known dates, length and size, and checks what readVideoMetadata returns
 * for MP4 and MOV alike. Its `ok` flag tells a failed read from a movie that merely lacks a date,
 * so the tests assert it before looking at the optional values. Dates come as a list, the
 * container's before QuickTime's, in the form that isInternetDateTime accepts; a table at the end
 * tests that check by itself. The remaining tests pass in damaged files, playlists and awkward
 * names.
 */
#include "platform/VideoMetadata.h"

#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

using test::TempDir;
using test::VideoFixture;

struct ContainerCase
{
    const char* name;
    const char* fileName;
};

// GoogleTest allows only letters, digits and underscores in a case's name, so the label "mp4" is
// used and not "movie.mp4", whose dot would be refused.
std::string containerName(const testing::TestParamInfo<ContainerCase>& param)
{
    return param.param.name;
}

class VideoMetadataByContainer : public testing::TestWithParam<ContainerCase>
{
protected:
    // Gives a stem the extension of the container under test. The extension of "movie.mp4" is
    // ".mp4"; substr(1) drops its dot because one is added here, so "utc" becomes "utc.mp4".
    std::filesystem::path file(const std::string& stem) const
    {
        return m_dir /
               (stem + "." + std::filesystem::path(GetParam().fileName).extension().string().substr(1));
    }

    TempDir m_dir;
};

TEST_P(VideoMetadataByContainer, readsDurationSizeAndBothCreationDatesInWalkingOrder)
{
    VideoFixture video;
    video.creationTime = "2023-07-01T15:00:00Z";
    // The same instant as the creation time, 10:00 at five hours behind UTC being 15:00Z, but with
    // the local time kept and the offset written without a colon.
    video.quicktimeCreationDate = "2023-07-01T10:00:00-0500";
    video.seconds = 2.0;
    video.width = 96;
    video.height = 64;
    const auto path = m_dir / GetParam().fileName;
    test::makeVideo(path, video);

    const VideoMetadataResult result = readVideoMetadata(path, false);
    ASSERT_TRUE(result.ok);
    ASSERT_TRUE(result.durationSeconds.has_value());
    // Anything from 1.85 to 2.15 seconds passes, as an encoded movie need not last exactly the
    // time asked for.
    EXPECT_NEAR(*result.durationSeconds, 2.0, 0.15);
    EXPECT_EQ(result.naturalWidth, 96);
    EXPECT_EQ(result.naturalHeight, 64);
    // The QuickTime date comes last so that it wins, its offset written with a colon.
    ASSERT_EQ(result.creationDates.size(), 2u);
    // The first 19 characters reach as far as the seconds, so this holds with or without a
    // fraction before the Z.
    EXPECT_EQ(result.creationDates[0].substr(0, 19), "2023-07-01T15:00:00");
    EXPECT_EQ(result.creationDates[0].back(), 'Z');
    EXPECT_EQ(result.creationDates[1], "2023-07-01T10:00:00-05:00");
    for (const std::string& date : result.creationDates) {
        EXPECT_TRUE(isInternetDateTime(date)) << date;
    }
}

TEST_P(VideoMetadataByContainer, containerCreationTimeAloneIsReadFromTheMovieHeader)
{
    const auto path = file("utc");
    // The two dates go by position: the container's creation time first, then the QuickTime date,
    // with nullopt leaving one out.
    test::makeVideo(path, std::string("2024-05-03T14:22:10Z"), std::nullopt);

    const VideoMetadataResult result = readVideoMetadata(path, false);
    ASSERT_TRUE(result.ok);
    ASSERT_EQ(result.creationDates.size(), 1u);
    // libavformat writes the movie header's time with microseconds.
    EXPECT_EQ(result.creationDates[0], "2024-05-03T14:22:10.000000Z");
    EXPECT_TRUE(isInternetDateTime(result.creationDates[0]));
}

TEST_P(VideoMetadataByContainer, quickTimeDateAloneAndNoDateAtAll)
{
    test::makeVideo(file("local"), std::nullopt, std::string("2023-07-01T10:00:00+0530"));
    test::makeVideo(file("undated"), std::nullopt, std::nullopt);

    const VideoMetadataResult local = readVideoMetadata(file("local"), false);
    ASSERT_TRUE(local.ok);
    // A half-hour offset east of UTC must get its colon too: +0530 becomes +05:30, and the local
    // time is not converted.
    EXPECT_EQ(local.creationDates, std::vector<std::string>{"2023-07-01T10:00:00+05:30"});

    const VideoMetadataResult undated = readVideoMetadata(file("undated"), false);
    ASSERT_TRUE(undated.ok);
    // Having no date is not a failure: the read succeeds, the list is empty and the duration is
    // still there.
    EXPECT_TRUE(undated.creationDates.empty());
    EXPECT_TRUE(undated.durationSeconds.has_value());
}

TEST_P(VideoMetadataByContainer, quickModeReadsOnlyTheDates)
{
    const auto path = file("quick");
    test::makeVideo(path, std::string("2023-07-01T15:00:00Z"), std::nullopt);

    const VideoMetadataResult result = readVideoMetadata(path, true);
    ASSERT_TRUE(result.ok);
    // Quick mode leaves these values unset rather than zero, so a caller can tell "not read" from
    // a real value.
    EXPECT_FALSE(result.durationSeconds.has_value());
    EXPECT_FALSE(result.naturalWidth.has_value());
    EXPECT_FALSE(result.naturalHeight.has_value());
    EXPECT_EQ(result.creationDates.size(), 1u);
}

TEST_P(VideoMetadataByContainer, soundOnlyMovieHasNoNaturalSize)
{
    VideoFixture sound;
    sound.withVideo = false;
    sound.seconds = 1.0;
    const auto path = file("sound");
    test::makeVideo(path, sound);

    const VideoMetadataResult result = readVideoMetadata(path, false);
    ASSERT_TRUE(result.ok);
    EXPECT_TRUE(result.durationSeconds.has_value());
    // The size is absent, not 0 by 0, while the duration still comes from the sound.
    EXPECT_FALSE(result.naturalWidth.has_value());
    EXPECT_FALSE(result.naturalHeight.has_value());
}

INSTANTIATE_TEST_SUITE_P(Containers, VideoMetadataByContainer,
                         testing::Values(ContainerCase{"mp4", "movie.mp4"},
                                         ContainerCase{"mov", "movie.mov"}),
                         containerName);

TEST(VideoMetadata, unreadableFilesFail)
{
    TempDir dir;
    test::writeFile(dir / "empty.mp4", "");
    test::writeFile(dir / "notes.mov", "Lista de la compra: pan, leche.\n");
    // Without its index (written at the end) an MP4 cannot be read.
    test::makeVideo(dir / "whole.mp4", std::string("2023-07-01T15:00:00Z"), std::nullopt, 2.0);
    test::writeTruncatedCopy(dir / "whole.mp4", dir / "cut.mp4",
                             std::filesystem::file_size(dir / "whole.mp4") / 2);

    for (const char* name : {"empty.mp4", "notes.mov", "cut.mp4", "missing.mp4"}) {
        // Both modes must refuse the same four names, the last of which is never created, so quick
        // mode cannot report success for a file that the full read rejects.
        for (const bool quick : {false, true}) {
            const VideoMetadataResult result = readVideoMetadata(dir / name, quick);
            EXPECT_FALSE(result.ok) << name << (quick ? " (quick)" : "");
            EXPECT_TRUE(result.creationDates.empty()) << name;
        }
    }
}

// A playlist given a movie's name would make FFmpeg open the files (or URLs) it lists.
TEST(VideoMetadata, playlistsUnderAMovieNameAreNotFollowed)
{
    TempDir dir;
    test::makeVideo(dir / "real.mp4", std::string("2023-07-01T15:00:00Z"), std::nullopt);
    test::writeFile(dir / "hls.mp4",
                    "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1,\nreal.mp4\n#EXT-X-ENDLIST\n");
    test::writeFile(dir / "concat.mov", "ffconcat version 1.0\nfile real.mp4\n");

    // Reading the real movie first shows that the file both playlists point to is present and
    // readable, so the two failures below come from the playlists themselves.
    ASSERT_TRUE(readVideoMetadata(dir / "real.mp4", false).ok);
    EXPECT_FALSE(readVideoMetadata(dir / "hls.mp4", false).ok);
    EXPECT_FALSE(readVideoMetadata(dir / "concat.mov", false).ok);
}

TEST(VideoMetadata, namesWithColonsAreFiles)
{
    TempDir dir;
    // FFmpeg can take the text before a colon as the name of a protocol, so a file named after a
    // time of day must still be opened as a file.
    test::makeVideo(dir / "10:00:00.mov", std::nullopt, std::nullopt);
    EXPECT_TRUE(readVideoMetadata(dir / "10:00:00.mov", false).ok);
}

struct DateTimeCase
{
    const char* text;
    bool valid;
};

class InternetDateTime : public testing::TestWithParam<DateTimeCase>
{};

TEST_P(InternetDateTime, acceptsOnlyTheRfc3339Form)
{
    // The text is added to the message because the cases have no name generator and are known only
    // by their number.
    EXPECT_EQ(isInternetDateTime(GetParam().text), GetParam().valid) << GetParam().text;
}

// Many rejected rows differ from a valid one in a single detail. February 29 passes in 2024, a
// leap year, and fails in 2023; an offset of +14:00 passes and +24:00 fails; hour 24, minute 60
// and second 60 are each one past the last value accepted. The final row ends in a blank, so the
// whole text has to match and not just its beginning.
INSTANTIATE_TEST_SUITE_P(
    Texts, InternetDateTime,
    testing::Values(
        DateTimeCase{"2023-07-01T10:00:00Z", true}, DateTimeCase{"2023-07-01T10:00:00.000000Z", true},
        DateTimeCase{"2023-07-01T10:00:00-05:00", true}, DateTimeCase{"2023-07-01T10:00:00.5+14:00", true},
        DateTimeCase{"2024-02-29T23:59:59Z", true},
        // no zone, zone without colon, broken fraction
        DateTimeCase{"2023-07-01T10:00:00", false}, DateTimeCase{"2023-07-01T10:00:00-0500", false},
        DateTimeCase{"2023-07-01T10:00:00.Z", false}, DateTimeCase{"2023-07-01T10:00:00+05", false},
        // other separators and forms
        DateTimeCase{"2023-07-01 10:00:00Z", false}, DateTimeCase{"2023:07:01 10:00:00", false},
        DateTimeCase{"2023-07-01", false}, DateTimeCase{"", false}, DateTimeCase{"2023-7-1T10:00:00Z", false},
        // fields out of range
        DateTimeCase{"2023-02-29T10:00:00Z", false}, DateTimeCase{"2023-13-01T10:00:00Z", false},
        DateTimeCase{"2023-07-00T10:00:00Z", false}, DateTimeCase{"2023-07-01T24:00:00Z", false},
        DateTimeCase{"2023-07-01T10:60:00Z", false}, DateTimeCase{"2023-07-01T10:00:60Z", false},
        DateTimeCase{"2023-07-01T10:00:00+24:00", false},
        // trailing text
        DateTimeCase{"2023-07-01T10:00:00Zjunk", false}, DateTimeCase{"2023-07-01T10:00:00+05:00 ", false}));

} // namespace
} // namespace ulv
