/*
 * Checks the rewriting of capture dates with ExifTool in three steps: the reading of a zone
 * offset, the exact argument list, and the run with its result. The argument tests start no
 * process; the failure tests put a lambda in the config's runner to choose the outcome and look at
 * the request; the RealExifTool tests make a media file, rewrite it and read its tags back with
 * readTags. A date here is a clock reading and the zone travels beside it as text: 10:00 with
 * "+02:00" stays 10:00 in a photo and becomes 08:00 in a movie's UTC fields.
 */
#include "organizer/CaptureDateRewrite.h"

#include "catalog/CatalogErrors.h"
#include "platform/IcuDates.h"
#include "platform/Json.h"
#include "support/MediaFixtures.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

namespace ulv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Builds a date from calendar fields with the app's own calendar. The tests expect these same
// numbers back in the photo tags, so they stand for what the photo's clock showed; only the
// movie's UTC fields are shifted by the zone.
Date utc(int year, int month, int day, int hour, int minute, int second)
{
    return appCalendar().date(year, month, day, hour, minute, second);
}

// The tags ExifTool reports for the file, keyed "Group:Tag".
std::map<std::string, std::string> readTags(const fs::path& file)
{
    // "-G1" gives the specific group, such as ExifIFD or Track1, that the lookups below use as
    // part of the key. "--" ends the options, so that a file name is never read as one.
    const auto result = test::runExiftool({"-j", "-G1", "-a", "-s", "-time:all", "--", file.string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::map<std::string, std::string> tags;
    const auto document = json::Document::parse(result.output);
    // With "-j" ExifTool answers with an array that has one object for each file, and one file was
    // asked for. Values that are not strings are left out, and a key that comes again replaces the
    // earlier value.
    for (const auto& member : document.root()[0].GetObject()) {
        if (member.value.IsString()) {
            tags[member.name.GetString()] = member.value.GetString();
        }
    }
    return tags;
}

TEST(ZoneOffsetTest, AcceptsOnlySignedHoursAndMinutes)
{
    // The result is in seconds east of UTC: "-05:30" is -(5 * 3600 + 30 * 60) = -19800, and
    // "-00:45" must keep its sign although the hours are zero. The typographic minus U+2212 counts
    // as a hyphen; its literal is split because the digits after \x92 would be taken as part of
    // the escape.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"+02:00", 7200},
        {"-05:30", -19800},
        {"\xE2\x88\x92"
         "05:30",
         -19800},
        {"+14:00", 50400},
        {"+00:00", 0},
        {"-00:45", -2700},
        {"+15:00", std::nullopt},
        {"+05:60", std::nullopt},
        {"2:00", std::nullopt},
        {"+2:00", std::nullopt},
        {"+0200", std::nullopt},
        {"+02:00 ", std::nullopt},
        {"", std::nullopt},
        {"Z", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseZoneOffset(text), expected) << text;
    }
}

TEST(RewriteArgumentsTest, ExactVectorForImagesAndVideos)
{
    const Date date = utc(2023, 7, 4, 10, 0, 0);
    // The order matters, since the checks below pick arguments by position. The empty "-config"
    // value keeps ExifTool from loading a user's configuration file, and IPTC needs two arguments
    // because it stores date and time apart.
    EXPECT_EQ(captureDateRewriteArguments("/opt/exiftool", "/s/-a.jpg", date, std::string("+02:00"), false),
              (std::vector<std::string>{
                  "/opt/exiftool", "-config", "", "-overwrite_original", "-P",
                  "-EXIF:DateTimeOriginal=2023:07:04 10:00:00", "-EXIF:CreateDate=2023:07:04 10:00:00",
                  "-XMP-exif:DateTimeOriginal=2023:07:04 10:00:00",
                  "-XMP-photoshop:DateCreated=2023:07:04 10:00:00", "-XMP-xmp:CreateDate=2023:07:04 10:00:00",
                  "-IPTC:DateCreated=2023:07:04", "-IPTC:TimeCreated=10:00:00+02:00", "--", "/s/-a.jpg"}));
    // The IPTC time carries the photo's own zone when it is a valid one, in its plain form; without
    // one ExifTool is left to add the computer's.
    for (const auto& [zone, time] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::string("\xE2\x88\x92"
                          "05:30"),
              "10:00:00-05:30"},
             {std::string("+00:00"), "10:00:00+00:00"},
             {std::nullopt, "10:00:00"},
             {std::string("Z"), "10:00:00"},
             {std::string("+15:00"), "10:00:00"}}) {
        // Index 11 is the IPTC time in the photo vector above. An offset that does not parse is
        // left out rather than passed on: "Z" and "+15:00" give the same plain time as no zone at
        // all.
        EXPECT_EQ(captureDateRewriteArguments("/x", "/a.jpg", date, zone, false)[11],
                  "-IPTC:TimeCreated=" + time)
            << zone.value_or("none");
    }
    // A movie gets its local time with the offset once, in CreationDate; the other three fields
    // are in UTC, so 10:00 at +02:00 is written as 08:00.
    EXPECT_EQ(captureDateRewriteArguments("/opt/exiftool", "/s/v.mov", date, std::string("+02:00"), true),
              (std::vector<std::string>{"/opt/exiftool", "-config", "", "-overwrite_original", "-P",
                                        "-QuickTime:CreationDate=2023:07:04 10:00:00+02:00",
                                        "-QuickTime:CreateDate=2023:07:04 08:00:00",
                                        "-TrackCreateDate=2023:07:04 08:00:00",
                                        "-MediaCreateDate=2023:07:04 08:00:00", "--", "/s/v.mov"}));
    // West of UTC the offset is added: 10:00 at -03:00 is 13:00 UTC.
    const auto west = captureDateRewriteArguments("/x", "/v.mov", date, std::string("-03:00"), true);
    EXPECT_EQ(west[6], "-QuickTime:CreateDate=2023:07:04 13:00:00");
    // Taking away two hours from 01:00 on 1 January changes the day, the month and the year of the
    // UTC fields, while CreationDate keeps the local day.
    const auto newYear =
        captureDateRewriteArguments("/x", "/v.mov", utc(2024, 1, 1, 1, 0, 0), std::string("+02:00"), true);
    EXPECT_EQ(newYear[5], "-QuickTime:CreationDate=2024:01:01 01:00:00+02:00");
    EXPECT_EQ(newYear[8], "-MediaCreateDate=2023:12:31 23:00:00");
}

TEST(RewriteCaptureDateTest, VideoWithoutVerifiableZoneFailsBeforeAnyProcess)
{
    int runs = 0;
    CaptureDateRewriteConfig config;
    config.scriptPath = "/usr/bin/exiftool";
    // Counts the calls; the test needs the count to stay at zero, so the zone has to be checked
    // before ExifTool is started.
    config.runner = [&](const ProcessRequest&) {
        ++runs;
        return ProcessResult{};
    };
    // No zone, one that is badly written and one out of range must all end in the same message,
    // since without an offset the UTC fields of a movie cannot be worked out.
    for (const auto& zone : std::vector<std::optional<std::string>>{std::nullopt, "+2:00", "+15:00"}) {
        try {
            rewriteCaptureDate("/s/v.mov", utc(2023, 7, 4, 10, 0, 0), zone, true, config);
            ADD_FAILURE() << "no error";
        } catch (const OrganizationError& error) {
            EXPECT_EQ(error.what(), std::string(kVideoWithoutZoneMessage));
        }
    }
    EXPECT_EQ(runs, 0);
}

TEST(RewriteCaptureDateTest, FailuresCarryTheFirst240CharactersOfTheOutput)
{
    CaptureDateRewriteConfig config;
    config.scriptPath = "/usr/bin/exiftool";
    ProcessResult result;
    result.outcome = ProcessOutcome::exited;
    result.exitStatus = 1;
    std::string accents;
    for (int i = 0; i < 300; ++i) {
        // Two bytes in UTF-8, so 300 of them are 600 bytes. The limit of 240 characters falls at
        // byte 480; a limit counted in bytes would keep only 120 characters.
        accents += "é";
    }
    result.standardOutput = accents;
    ProcessRequest seen;
    // The lambda holds result by reference, so the changes made to it further down reach the later
    // calls without a new runner.
    config.runner = [&](const ProcessRequest& request) {
        seen = request;
        return result;
    };
    // The message names the file without its folder, and this text comes before whatever ExifTool
    // wrote.
    const std::string prefix = "ExifTool no pudo actualizar «foto.jpg». Se conserva el respaldo. ";
    try {
        rewriteCaptureDate("/s/foto.jpg", utc(2023, 7, 4, 10, 0, 0), std::nullopt, false, config);
        ADD_FAILURE() << "no error";
    } catch (const OrganizationError& error) {
        EXPECT_EQ(error.what(), prefix + accents.substr(0, 480));
    }
    // The program started is perl, not the configured script path.
    EXPECT_EQ(seen.program, "/usr/bin/perl");
    EXPECT_TRUE(seen.captureStandardError);
    EXPECT_GT(seen.timeLimit.count(), 0);

    // Output that is not valid UTF-8 is dropped whole, and the message ends after its fixed part.
    result.standardOutput = "\xff\xfe no es UTF-8";
    try {
        rewriteCaptureDate("/s/foto.jpg", utc(2023, 7, 4, 10, 0, 0), std::nullopt, false, config);
        ADD_FAILURE() << "no error";
    } catch (const OrganizationError& error) {
        EXPECT_EQ(error.what(), prefix);
    }

    // A process that never started has no output to quote, so this comes out as std::system_error
    // and not as the OrganizationError of a failed run.
    result.outcome = ProcessOutcome::failedToStart;
    result.startError = ENOENT;
    EXPECT_THROW(rewriteCaptureDate("/s/foto.jpg", utc(2023, 7, 4, 10, 0, 0), std::nullopt, false, config),
                 std::system_error);
}

TEST(RewriteCaptureDateTest, RealExifToolRewritesJpegAndHeic)
{
    TempDir dir;
    const auto jpeg = dir / "-empieza-con-guion.jpg";
    test::makeJpeg(jpeg, 64, 48);
    // The old offset differs from the zone passed below, so the last check of this test can tell
    // that the rewrite left it alone.
    test::tagWithExiftool(jpeg,
                          {"-EXIF:DateTimeOriginal=2019:01:02 03:04:05", "-EXIF:OffsetTimeOriginal=-05:00"});
    const auto heic = dir / "foto.heic";
    test::makeHeic(heic, 64, 48);
    test::tagWithExiftool(heic, {"-EXIF:DateTimeOriginal=2019:01:02 03:04:05"});

    for (const auto& file : {jpeg, heic}) {
        SCOPED_TRACE(file.filename().string());
        const auto modifiedBefore = fs::last_write_time(file);
        rewriteCaptureDate(file, utc(2023, 7, 4, 10, 0, 0), std::string("+02:00"), false);
        const auto tags = readTags(file);
        EXPECT_EQ(tags.at("ExifIFD:DateTimeOriginal"), "2023:07:04 10:00:00");
        EXPECT_EQ(tags.at("ExifIFD:CreateDate"), "2023:07:04 10:00:00");
        EXPECT_EQ(tags.at("XMP-exif:DateTimeOriginal"), "2023:07:04 10:00:00");
        EXPECT_EQ(tags.at("XMP-photoshop:DateCreated"), "2023:07:04 10:00:00");
        EXPECT_EQ(tags.at("XMP-xmp:CreateDate"), "2023:07:04 10:00:00");
        if (file == jpeg) { // HEIC has no IPTC block; ExifTool writes the other tags
            EXPECT_EQ(tags.at("IPTC:DateCreated"), "2023:07:04");
            // Only the clock part is compared here; the zone after it has a test of its own below.
            EXPECT_EQ(tags.at("IPTC:TimeCreated").substr(0, 8), "10:00:00");
        }
        // "-P" keeps the modification date (to the second); no copy is left beside the file.
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(fs::last_write_time(file)),
                  std::chrono::floor<std::chrono::seconds>(modifiedBefore));
        // ExifTool leaves its backup under this name unless it is told to overwrite the original.
        EXPECT_FALSE(fs::exists(file.string() + "_original"));
    }
    // Offsets of images stay as they were.
    EXPECT_EQ(readTags(jpeg).at("ExifIFD:OffsetTimeOriginal"), "-05:00");
}

// ExifTool completes an IPTC time without zone with the computer's: a photo taken at +02:00 and
// organised on a computer at -06:00 would read back 14:05:09-06:00.
TEST(RewriteCaptureDateTest, RealExifToolWritesThePhotosOwnZoneIntoTheIptcTime)
{
    TempDir dir;
    const auto photo = dir / "foto.jpg";
    test::makeJpeg(photo, 64, 48);
    {
        // The child inherits this process's environment.
        const test::ScopedTimeZone sixWest("<-06>6");
        // POSIX zone text counts hours west as positive, so "<-06>6" is UTC-6. The rewrite has to
        // run inside this block, while that zone is set; with the wrong zone the tag would end in
        // -06:00.
        rewriteCaptureDate(photo, utc(2023, 7, 14, 14, 5, 9), std::string("+02:00"), false);
    }
    EXPECT_EQ(readTags(photo).at("IPTC:TimeCreated"), "14:05:09+02:00");
}

TEST(RewriteCaptureDateTest, RealExifToolRewritesAMovieInLocalTimeAndUtc)
{
    TempDir dir;
    const auto movie = dir / "clip.mov";
    // The movie starts with a date from 2020, so none of the values expected below can be left
    // over from its making.
    test::makeVideo(movie, std::string("2020-05-05T05:05:05Z"), std::nullopt);
    rewriteCaptureDate(movie, utc(2024, 1, 1, 1, 0, 0), std::string("+02:00"), true);
    const auto tags = readTags(movie);
    // What is written as QuickTime:CreationDate is read back in the group Keys.
    EXPECT_EQ(tags.at("Keys:CreationDate"), "2024:01:01 01:00:00+02:00");
    EXPECT_EQ(tags.at("QuickTime:CreateDate"), "2023:12:31 23:00:00");
    EXPECT_EQ(tags.at("Track1:TrackCreateDate"), "2023:12:31 23:00:00");
    EXPECT_EQ(tags.at("Track1:MediaCreateDate"), "2023:12:31 23:00:00");
}

TEST(RewriteCaptureDateTest, RealExifToolFailureKeepsItsMessage)
{
    TempDir dir;
    const auto notImage = dir / "roto.jpg";
    test::writeFile(notImage, "esto no es una imagen");
    try {
        rewriteCaptureDate(notImage, utc(2023, 7, 4, 10, 0, 0), std::nullopt, false);
        ADD_FAILURE() << "no error";
    } catch (const OrganizationError& error) {
        const std::string text = error.what();
        // rfind from position 0 that returns 0 means the text starts with this prefix. The size
        // check after it shows that some of ExifTool's own words follow.
        EXPECT_EQ(text.rfind("ExifTool no pudo actualizar «roto.jpg». Se conserva el respaldo. ", 0), 0u)
            << text;
        EXPECT_GT(text.size(),
                  std::string("ExifTool no pudo actualizar «roto.jpg». Se conserva el respaldo. ").size());
    }
}

} // namespace
} // namespace ulv
