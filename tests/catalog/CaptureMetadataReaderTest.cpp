/*
 * Checks how capture dates of images are read through an external Perl tool, turned into ordered
 * candidates and cached by file fingerprint. In most tests the fixture hands the reader a fake
 * process runner: the reader filters the paths it gets, sends one request for the images that need
 * reading, parses the JSON answer and stores an entry per image sent. A failed or cancelled run
 * throws from readCaptureDates and stores nothing, while captureCandidates turns such failures
 * into an empty optional. An entry without candidates means "could not be verified", and an entry
 * with an empty list means "read, and no date found". The last tests use real files, and the very
 * last one the real tool.
 */
#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogErrors.h"
#include "platform/Json.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace ulv {
namespace {

using test::TempDir;
using test::writeFile;
using Candidates = std::optional<std::vector<CaptureDateCandidate>>;
namespace fs = std::filesystem;

// Stands in for ExifTool: records every request and answers with what `answer` makes of the files
// the request names.
struct FakeTool
{
    // One element per call in call order, so the size tells how many runs reached the runner. It
    // is stored before whileRunning is called, which lets a hook recognise the first run by a size
    // of 1.
    std::vector<ProcessRequest> requests;
    // The default is a valid answer that names no file. The run counts as a success, and the
    // images sent still get entries, but without candidates.
    std::function<std::string(const std::vector<std::string>& files)> answer = [](const auto&) {
        return std::string("[]");
    };
    ProcessOutcome outcome = ProcessOutcome::exited;
    std::function<void()> whileRunning; // runs "during" the tool's run

    static std::vector<std::string> filesOf(const ProcessRequest& request)
    {
        // Only what follows the first "--" counts as a file, so {"-json", "--", "/t/a.jpg"} gives
        // {"/t/a.jpg"}. A request without the separator gives an empty list.
        const auto dashes = std::find(request.args.begin(), request.args.end(), "--");
        return dashes == request.args.end() ? std::vector<std::string>{}
                                            : std::vector<std::string>(dashes + 1, request.args.end());
    }

    ProcessRunner runner()
    {
        // The lambda keeps a pointer to this object, so changes to answer, outcome or whileRunning
        // also reach readers built earlier. The FakeTool must therefore outlive the reader and
        // stay at its address. Nothing is locked here, so it does not suit tests with several runs
        // at once.
        return [this](const ProcessRequest& request) {
            requests.push_back(request);
            if (whileRunning) {
                whileRunning();
            }
            ProcessResult result;
            result.outcome = outcome;
            result.exitStatus = 0;
            result.startError = outcome == ProcessOutcome::failedToStart ? ENOENT : 0;
            // The answer is produced whatever the outcome is, so a run marked as cancelled can
            // still carry a valid date that the reader has to ignore.
            result.standardOutput = answer(filesOf(request));
            return result;
        };
    }
};

// An ExifTool answer: one object per file, with the given members (already JSON text).
std::string answerFor(const std::vector<std::pair<std::string, std::string>>& objects)
{
    std::string text = "[";
    for (const auto& [file, members] : objects) {
        // The text starts as "[" with size 1, so the comma is left out only before the first
        // object.
        if (text.size() > 1) {
            text += ",";
        }
        // The path is inserted without JSON escaping, so names passed here must not hold quotes or
        // backslashes. Empty members add no comma, which gives {"SourceFile":"/t/a.jpg"}.
        text += "{\"SourceFile\":\"" + file + "\"" + (members.empty() ? "" : "," + members) + "}";
    }
    return text + "]";
}

class CaptureMetadataReaderTest : public ::testing::Test
{
protected:
    // The script has to exist on disk even though it is never run here, because the reader fails
    // on a missing script before it calls the runner. Tests that change m_config must do so before
    // they build their reader from it.
    CaptureMetadataReaderTest()
    {
        writeFile(m_dir / "exiftool", "# stands in for the script\n");
        m_config.runner = m_tool.runner();
        m_config.scriptPath = m_dir / "exiftool";
    }

    // Calling this twice with one name writes the file again, which can change its fingerprint and
    // so make a cached entry stale.
    fs::path photo(const std::string& name, const std::string& bytes = "x")
    {
        const fs::path path = m_dir / name;
        writeFile(path, bytes);
        return path;
    }

    TempDir m_dir;
    FakeTool m_tool;
    CaptureMetadataReader::Config m_config;
};

// The file kind follows from the extension without regard to case, as "a.JPG" is sent. Two of the
// five files are no images and must leave no trace in the request or the cache.
TEST_F(CaptureMetadataReaderTest, RunsTheReadingCommandOnceForTheImagesOfABatch)
{
    const fs::path jpeg = photo("a.JPG");
    const fs::path video = photo("b.mov");
    const fs::path text = photo("c.txt");
    const fs::path raw = photo("d.dng");
    const fs::path dashed = photo("-e.heic");
    CaptureMetadataReader reader(m_config);
    const CancellationToken token;

    reader.readCaptureDates({jpeg, video, text, raw, dashed}, token);

    ASSERT_EQ(m_tool.requests.size(), 1u);
    EXPECT_EQ(reader.toolRunCount(), 1u);
    const ProcessRequest& request = m_tool.requests.front();
    EXPECT_EQ(request.program, "/usr/bin/perl");
    // The whole list is compared, order included. The images keep the caller's order (a, d, -e),
    // with b and c dropped from between them, and they come after the separator.
    const std::vector<std::string> expected = {(m_dir / "exiftool").string(),
                                               "-config",
                                               "",
                                               "-json",
                                               "-G1",
                                               "-s",
                                               "-a",
                                               "-EXIF:DateTimeOriginal",
                                               "-EXIF:OffsetTimeOriginal",
                                               "-XMP-exif:DateTimeOriginal",
                                               "-XMP-photoshop:DateCreated",
                                               "-IPTC:DateCreated",
                                               "-IPTC:TimeCreated",
                                               "-XMP-xmp:CreateDate",
                                               "-EXIF:CreateDate",
                                               "-EXIF:OffsetTimeDigitized",
                                               "-ExifTool:Error",
                                               "--",
                                               jpeg.string(),
                                               raw.string(),
                                               dashed.string()};
    EXPECT_EQ(request.args, expected);
    EXPECT_FALSE(request.captureStandardError);
    // The limit grows with the files really sent: 30000 + 3 * 2000 = 36000 ms for the three
    // images, not 40000 ms for the five paths passed in.
    EXPECT_EQ(request.timeLimit, std::chrono::milliseconds(30000 + 3 * 2000));
    ASSERT_TRUE(request.cancellation.has_value());
    // The request was copied into the fake and its run is over, yet cancelling the caller's token
    // still shows in it. The copies of a token must share one state for this to work.
    token.cancel();
    EXPECT_TRUE(request.cancellation->isCancelled()) << "the run must be stoppable by the caller's token";

    // Videos and other files are never sent and get no entry; the images got one each.
    EXPECT_FALSE(reader.cachedEntry(video));
    EXPECT_FALSE(reader.cachedEntry(text));
    // The tool's answer named none of the three images, and each still has an entry. That entry is
    // what keeps them from being asked about again.
    EXPECT_EQ(reader.cacheSize(), 3u);
}

struct CandidateCase
{
    const char* name;
    const char* members; // JSON members of the tool's object, without SourceFile
    // std::nullopt expects an entry that could not be verified, and an empty vector expects a
    // verified file without a date. The two must not be mixed up when a case is added.
    Candidates expected;
};

// The defaults describe a reading with a time of day and no known offset, so a case spells out
// only what differs from that.
CaptureDateCandidate candidate(const char* text, const char* source, std::optional<std::string> offset = {},
                               bool dateOnly = false)
{
    return CaptureDateCandidate{text, source, std::move(offset), dateOnly};
}

// Each case becomes one file and all are answered in a single run, so a case with an error also
// shows that it does not spoil its neighbours in the same answer.
TEST_F(CaptureMetadataReaderTest, TurnsEachAnswerIntoCandidatesInTableOrder)
{
    // The first case lists its tags in another order than expected, so the result must follow the
    // reader's table and not the JSON. Dates are normalised: "2021-01-03" becomes "2021:01:03
    // 00:00:00" marked as date only, and "2023-07-15T08:00:00Z" becomes "2023:07:15 08:00:00" with
    // offset "+00:00". IPTC date and time are joined, so "2021:01:04" and "08:00:00" give
    // "2021:01:04 08:00:00". The two CreateDate tags count only when the primary tags yield no
    // date, and an all-zero date yields none.
    const std::vector<CandidateCase> cases = {
        {"all four primary tags, in table order",
         R"("IPTC:TimeCreated":"08:00:00","IPTC:DateCreated":"2021:01:04","XMP-photoshop:DateCreated":"2021-01-03",)"
         R"("XMP-exif:DateTimeOriginal":"2021:01:02 10:00:00","ExifIFD:DateTimeOriginal":"2021:01:01 09:00:00",)"
         R"("ExifIFD:OffsetTimeOriginal":"-05:00","XMP-xmp:CreateDate":"2020:01:01 00:00:00")",
         std::vector{candidate("2021:01:01 09:00:00", "EXIF · DateTimeOriginal", "-05:00"),
                     candidate("2021:01:02 10:00:00", "XMP · fecha original"),
                     candidate("2021:01:03 00:00:00", "XMP · fecha de creación", {}, true),
                     candidate("2021:01:04 08:00:00", "IPTC · fecha de creación")}},
        {"a DateTimeOriginal keeps the digitised date out",
         R"("ExifIFD:DateTimeOriginal":"2023:07:14 18:05:09","ExifIFD:CreateDate":"2023:07:15 10:00:00")",
         std::vector{candidate("2023:07:14 18:05:09", "EXIF · DateTimeOriginal")}},
        {"both fallbacks, XMP first",
         R"("ExifIFD:CreateDate":"2023:07:15 10:00:00","ExifIFD:OffsetTimeDigitized":"+02:00",)"
         R"("XMP-xmp:CreateDate":"2023-07-15T08:00:00Z")",
         std::vector{candidate("2023:07:15 08:00:00", "XMP · CreateDate", "+00:00"),
                     candidate("2023:07:15 10:00:00", "EXIF · fecha de digitalización", "+02:00")}},
        {"fallbacks also when the primary tags hold no date",
         R"("ExifIFD:DateTimeOriginal":"0000:00:00 00:00:00","ExifIFD:CreateDate":"2023:07:15 10:00:00")",
         std::vector{candidate("2023:07:15 10:00:00", "EXIF · fecha de digitalización")}},
        {"IPTC date and time with its offset",
         R"("IPTC:DateCreated":"2023:07:14","IPTC:TimeCreated":"18:05:09+02:00")",
         std::vector{candidate("2023:07:14 18:05:09", "IPTC · fecha de creación", "+02:00")}},
        {"IPTC date alone is a date-only reading", R"("IPTC:DateCreated":"2023:07:14")",
         std::vector{candidate("2023:07:14 00:00:00", "IPTC · fecha de creación", {}, true)}},
        {"IPTC time alone gives nothing", R"("IPTC:TimeCreated":"18:05:09")",
         std::vector<CaptureDateCandidate>{}},
        {"values that are not strings count as absent",
         R"("ExifIFD:DateTimeOriginal":20230714,"XMP-exif:DateTimeOriginal":null,"IPTC:DateCreated":["2023:07:14"])",
         std::vector<CaptureDateCandidate>{}},
        {"no tags: verified, no date", "", std::vector<CaptureDateCandidate>{}},
        {"an error hides every date",
         R"("ExifIFD:DateTimeOriginal":"2023:07:14 18:05:09","ExifTool:Error":"File format error")",
         std::nullopt},
        {"the plain Error key too",
         R"("Error":"File not found","ExifIFD:DateTimeOriginal":"2023:07:14 18:05:09")", std::nullopt},
    };
    std::vector<fs::path> files;
    std::vector<std::pair<std::string, std::string>> objects;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        files.push_back(photo("case" + std::to_string(i) + ".jpg"));
        // SourceFile must be the same string as the path sent, since the reader finds the file of
        // each object by it.
        objects.emplace_back(files.back().string(), cases[i].members);
    }
    m_tool.answer = [&](const auto&) { return answerFor(objects); };
    CaptureMetadataReader reader(m_config);

    reader.readCaptureDates(files);

    EXPECT_EQ(reader.toolRunCount(), 1u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto entry = reader.cachedEntry(files[i]);
        // The error cases need an entry too: the optional checked here is the entry, while the one
        // inside it holds the candidates.
        ASSERT_TRUE(entry) << cases[i].name;
        EXPECT_EQ(entry->candidates, cases[i].expected) << cases[i].name;
        // The second way to ask must agree with the stored entry. For the error cases it gives
        // std::nullopt without another run, as the count after the loop shows.
        EXPECT_EQ(reader.captureCandidates(files[i]), cases[i].expected) << cases[i].name;
    }
    EXPECT_EQ(reader.toolRunCount(), 1u) << "fresh entries are answered from the cache";
}

TEST_F(CaptureMetadataReaderTest, IgnoresObjectsForFilesItDidNotSend)
{
    const fs::path sent = photo("sent.jpg");
    const fs::path other = photo("other.jpg");
    // The four objects name a file that was not sent, no file, a number, and the sent path with a
    // slash added. Each holds a valid date, so a loose match would show up as candidates on the
    // entry.
    m_tool.answer = [&](const auto&) {
        return "[{\"SourceFile\":\"" + other.string() +
               "\",\"ExifIFD:DateTimeOriginal\":\"2023:07:14 18:05:09\"},"
               "{\"ExifIFD:DateTimeOriginal\":\"2023:07:14 18:05:09\"},"
               "{\"SourceFile\":7,\"ExifIFD:DateTimeOriginal\":\"2023:07:14 18:05:09\"},"
               "{\"SourceFile\":\"" +
               sent.string() + "/\",\"ExifIFD:DateTimeOriginal\":\"2023:07:14 18:05:09\"}]";
    };
    CaptureMetadataReader reader(m_config);

    reader.readCaptureDates({sent});

    const auto entry = reader.cachedEntry(sent);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->candidates) << "a file the tool did not answer for has no candidates";
    // The fingerprint is stored even without an answer, so the entry counts as fresh until the
    // file changes.
    EXPECT_EQ(entry->fingerprint, fileFingerprint(sent));
    EXPECT_FALSE(reader.cachedEntry(other));
    EXPECT_EQ(reader.cacheSize(), 1u);
}

TEST_F(CaptureMetadataReaderTest, ReadsAFileAgainOnlyWhenItsFingerprintChanged)
{
    // Each change aims at another part of the fingerprint. The modes and the new inode leave the
    // size at one byte, so a comparison by size alone would miss them.
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> changes = {
        {"size", [](const fs::path& p) { writeFile(p, "longer content"); }},
        {"modification time",
         [](const fs::path& p) {
             // The first element is the access time, left as it is by UTIME_OMIT, and the second
             // sets the modification time to 1000000000 s and 5 ns. A failed ASSERT here returns
             // from the lambda only, not from the test.
             const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
             ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
         }},
        {"status-change time only", [](const fs::path& p) { fs::permissions(p, fs::perms::owner_read); }},
        {"new inode at the same path",
         [](const fs::path& p) {
             // The new file is created while the old one still exists, so the two cannot share an
             // inode number. The rename then puts it at the old path.
             const fs::path other = p.string() + ".new";
             writeFile(other, "x");
             fs::rename(other, p);
         }},
    };
    for (const auto& [what, change] : changes) {
        // Each change gets its own tool and reader, so the request counts start from zero. The
        // copied config still points at m_tool, which is why its runner is replaced.
        FakeTool tool;
        CaptureMetadataReader::Config config = m_config;
        config.runner = tool.runner();
        CaptureMetadataReader reader(config);
        const fs::path changed = photo(std::string("changed-") + what + ".jpg");
        const fs::path unchanged = photo(std::string("unchanged-") + what + ".jpg");
        reader.readCaptureDates({changed, unchanged});
        reader.readCaptureDates({changed, unchanged});
        ASSERT_EQ(tool.requests.size(), 1u) << what << ": nothing changed, nothing is read";

        // The status-change time has a resolution of a clock tick: wait until it moves on.
        const std::string before = fileFingerprint(changed);
        do {
            change(changed);
        } while (fileFingerprint(changed) == before);
        reader.readCaptureDates({changed, unchanged});

        ASSERT_EQ(tool.requests.size(), 2u) << what;
        // The unchanged file was in the same call, so this shows that freshness is decided file by
        // file and not for the whole batch.
        EXPECT_EQ(FakeTool::filesOf(tool.requests.back()), std::vector<std::string>{changed.string()})
            << what;
        EXPECT_EQ(reader.cachedEntry(changed)->fingerprint, fileFingerprint(changed)) << what;
    }
}

// Covers the ways to need no run: an empty list, files that are no images, and an image whose
// entry is still fresh.
TEST_F(CaptureMetadataReaderTest, StartsNoToolWhenNothingNeedsReading)
{
    const fs::path jpeg = photo("a.jpg");
    CaptureMetadataReader reader(m_config);
    reader.readCaptureDates({jpeg});
    ASSERT_EQ(reader.toolRunCount(), 1u);

    reader.readCaptureDates({});
    reader.readCaptureDates({photo("b.mp4"), photo("c.MTS"), photo("d.txt"), photo("e.ts")});
    reader.readCaptureDates({jpeg});
    // Asking for a single video gives no candidates and starts no tool either, so the caller need
    // not sort out videos first.
    EXPECT_EQ(reader.captureCandidates(photo("f.mov")), std::nullopt);

    EXPECT_EQ(reader.toolRunCount(), 1u);
    EXPECT_EQ(reader.cacheSize(), 1u);
}

TEST_F(CaptureMetadataReaderTest, AFileChangedDuringTheRunIsReadAgainAtTheNextRequest)
{
    const fs::path jpeg = photo("copying.jpg", "first part");
    m_tool.answer = [&](const std::vector<std::string>& files) {
        return answerFor({{files.front(), R"("ExifIFD:DateTimeOriginal":"2023:07:14 18:05:09")"}});
    };
    // Only the first run meets a changing file: its request is already stored, so the size is 1,
    // and in the second run it is 2. The file grows from 10 to 23 bytes, so the fingerprint
    // differs even within one clock tick.
    m_tool.whileRunning = [&] {
        if (m_tool.requests.size() == 1) {
            writeFile(jpeg, "first part and the rest");
        }
    };
    CaptureMetadataReader reader(m_config);

    reader.readCaptureDates({jpeg});

    // The entry exists but is not fresh. That is the difference between the two lookups:
    // cachedEntry returns what is stored, and hasFreshEntry also asks whether it still fits the
    // file.
    const auto entry = reader.cachedEntry(jpeg);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->candidates) << "an answer about content that changed meanwhile is discarded";
    EXPECT_FALSE(reader.hasFreshEntry(jpeg)) << "the finished file must not stay unverified";

    // As the entry is stale, this call starts the second run itself. The file now stays still, so
    // the answer is kept.
    const Candidates candidates = reader.captureCandidates(jpeg);
    EXPECT_EQ(reader.toolRunCount(), 2u);
    ASSERT_TRUE(candidates);
    ASSERT_EQ(candidates->size(), 1u);
    EXPECT_EQ(candidates->front().text, "2023:07:14 18:05:09");
    EXPECT_TRUE(reader.hasFreshEntry(jpeg));
}

TEST_F(CaptureMetadataReaderTest, DropsTheOldestEntriesOnlyWhenARunWouldPassItsLimit)
{
    // Set before the readers are built, as they take their limit from this config.
    m_config.cacheLimit = 10;
    std::vector<fs::path> files;
    for (int i = 0; i < 14; ++i) {
        files.push_back(photo("f" + std::to_string(i) + ".jpg"));
    }
    // The range is half open: slice(7, 10) holds f7, f8 and f9.
    const auto slice = [&](int from, int to) {
        return std::vector<fs::path>(files.begin() + from, files.begin() + to);
    };

    CaptureMetadataReader exactly(m_config);
    exactly.readCaptureDates(slice(0, 7));
    exactly.readCaptureDates(slice(7, 10)); // 7 + 3 = 10: at the limit, not past it
    EXPECT_EQ(exactly.cacheSize(), 10u);

    CaptureMetadataReader past(m_config);
    past.readCaptureDates(slice(0, 8));
    past.readCaptureDates(slice(8, 11)); // 8 + 3 = 11: the first one stored goes
    EXPECT_EQ(past.cacheSize(), 10u);
    EXPECT_FALSE(past.cachedEntry(files[0]));
    // Only one place was needed, so only f0 went and f1 to f10 remain, which are exactly ten
    // entries.
    for (int i = 1; i < 11; ++i) {
        EXPECT_TRUE(past.cachedEntry(files[static_cast<std::size_t>(i)])) << i;
    }
    // An entry stored again is new: f1 read again after a change outlives f2 to f4.
    writeFile(files[1], "changed");
    // f1 is now the newest entry. The next run adds f11 to f13, which takes three places from f2,
    // f3 and f4. What remains is f5 to f10, f1 and the three new ones, ten in all.
    past.readCaptureDates({files[1]});
    past.readCaptureDates(slice(11, 14));
    EXPECT_EQ(past.cacheSize(), 10u);
    EXPECT_TRUE(past.cachedEntry(files[1]));
    for (int i = 2; i < 5; ++i) {
        EXPECT_FALSE(past.cachedEntry(files[static_cast<std::size_t>(i)])) << i;
    }
    EXPECT_TRUE(past.cachedEntry(files[13]));
}

TEST_F(CaptureMetadataReaderTest, EmptyOutputMeansNoFileCouldBeRead)
{
    // Output of only white space is not valid JSON, yet it must not end in a decode error. It is
    // taken as an answer that names no file.
    for (const char* output : {"", " \n"}) {
        CaptureMetadataReader reader(m_config);
        const fs::path jpeg = photo("vanished.jpg");
        m_tool.answer = [&](const auto&) { return std::string(output); };

        EXPECT_NO_THROW(reader.readCaptureDates({jpeg}));

        const auto entry = reader.cachedEntry(jpeg);
        ASSERT_TRUE(entry);
        EXPECT_FALSE(entry->candidates);
    }
}

// Text that is no JSON throws the parser's error, and valid JSON of the wrong shape throws a
// CatalogError of the format case. The flag of each pair tells which one to expect.
TEST_F(CaptureMetadataReaderTest, RejectsAnswersThatAreNotAnArrayOfObjects)
{
    const fs::path jpeg = photo("a.jpg");
    const std::vector<std::pair<std::string, bool>> outputs = {
        {"Error: perl is broken", false},
        {"[{\"SourceFile\":", false},
        {"{\"SourceFile\":\"x\"}", true},
        {"[1]", true},
        {"[{}, \"x\"]", true},
        {"null", true},
    };
    for (const auto& [output, isFormatError] : outputs) {
        CaptureMetadataReader reader(m_config);
        // The init capture gives the structured binding a name the lambda may capture, which C++17
        // does not allow for the binding itself.
        m_tool.answer = [&output = output](const auto&) { return output; };
        if (isFormatError) {
            try {
                reader.readCaptureDates({jpeg});
                ADD_FAILURE() << output << " was accepted";
            } catch (const CatalogError& error) {
                EXPECT_EQ(error.errorCase(), CatalogError::Case::format) << output;
            }
        } else {
            EXPECT_THROW(reader.readCaptureDates({jpeg}), json::JsonDecodeError) << output;
        }
        EXPECT_EQ(reader.cacheSize(), 0u) << output << ": a failed run leaves the cache as it was";
        // The same bad answer throws from readCaptureDates but only gives std::nullopt here. It is
        // not stored in either case, so a later request can try again.
        EXPECT_EQ(reader.captureCandidates(jpeg), std::nullopt) << output;
        EXPECT_EQ(reader.cacheSize(), 0u) << output;
    }
}

// Cancellation is noticed at three points: before the tool starts, after a run that ended
// normally, and through the outcome the runner reports. The answer holds a valid date each time,
// so a result that slipped through would show in the cache size.
TEST_F(CaptureMetadataReaderTest, CancellationDiscardsTheRun)
{
    const fs::path jpeg = photo("a.jpg");
    m_tool.answer = [&](const auto& files) {
        return answerFor({{files.front(), R"("ExifIFD:DateTimeOriginal":"2023:07:14 18:05:09")"}});
    };
    CaptureMetadataReader reader(m_config);

    const CancellationToken before;
    before.cancel();
    // The token was cancelled beforehand, so the call gives up before a run is counted.
    EXPECT_THROW(reader.readCaptureDates({jpeg}, before), CancelledError);
    EXPECT_EQ(reader.toolRunCount(), 0u);

    const CancellationToken during;
    // The fake still reports a normal exit with output here, so the reader must look at the token
    // again after the run.
    m_tool.whileRunning = [&] { during.cancel(); };
    EXPECT_THROW(reader.readCaptureDates({jpeg}, during), CancelledError);

    // Without the hook and with a new token, the reported outcome is the only sign of cancellation
    // in the last call.
    m_tool.whileRunning = nullptr;
    m_tool.outcome = ProcessOutcome::cancelled; // the runner killed the tool
    EXPECT_THROW(reader.readCaptureDates({jpeg}, CancellationToken()), CancelledError);

    EXPECT_EQ(reader.cacheSize(), 0u);
}

TEST_F(CaptureMetadataReaderTest, AMissingToolFailsTheRunAndLeavesNothingBehind)
{
    const fs::path jpeg = photo("a.jpg");
    m_config.scriptPath = m_dir / "no-such-exiftool";
    CaptureMetadataReader reader(m_config);

    try {
        reader.readCaptureDates({jpeg});
        ADD_FAILURE() << "a missing tool must fail the run";
    } catch (const OrganizationError& error) {
        EXPECT_STREQ(error.what(), "No se encontró el motor ExifTool incluido en ULV Fotos.");
    }
    EXPECT_EQ(reader.captureCandidates(jpeg), std::nullopt);
    EXPECT_EQ(reader.cacheSize(), 0u) << "the next request tries again";
    // The script is looked for before the runner is called, so a missing one costs no process
    // start.
    EXPECT_EQ(m_tool.requests.size(), 0u);
}

TEST_F(CaptureMetadataReaderTest, FailuresOfTheProcessAreReported)
{
    const fs::path jpeg = photo("a.jpg");
    {
        // This config keeps the default runner, so a real start is attempted. The script exists,
        // which leaves the missing interpreter as the cause of the system_error.
        CaptureMetadataReader::Config config;
        config.scriptPath = m_config.scriptPath;
        config.perlPath = m_dir / "no-perl";
        CaptureMetadataReader reader(config);
        EXPECT_THROW(reader.readCaptureDates({jpeg}), std::system_error);
    }
    {
        m_tool.outcome = ProcessOutcome::timedOut;
        CaptureMetadataReader reader(m_config);
        EXPECT_THROW(reader.readCaptureDates({jpeg}), OrganizationError);
        EXPECT_EQ(reader.cacheSize(), 0u);
    }
}

TEST_F(CaptureMetadataReaderTest, AHangingToolIsKilledAfterItsTimeLimit)
{
    // A stand-in script that never answers; it leaves its process id behind.
    const fs::path pidFile = m_dir / "pid";
    // The script closes the file before it sleeps, which flushes the process id to disk. Without
    // that the id could be lost when the process is killed.
    writeFile(m_dir / "hang.pl",
              "open(my $f, '>', '" + pidFile.string() + "'); print $f $$; close($f); sleep 600;\n");
    // A new Config is used because the one of the fixture carries the fake runner, and this test
    // needs a real process to kill.
    CaptureMetadataReader::Config config;
    config.scriptPath = m_dir / "hang.pl";
    // One file gives 500 + 1 * 0 = 500 ms. The limit must still leave Perl time to start and write
    // its id, or the check for an empty id fails.
    config.timeLimitBase = std::chrono::milliseconds(500);
    config.timeLimitPerFile = std::chrono::milliseconds(0);
    CaptureMetadataReader reader(config);
    const fs::path jpeg = photo("a.jpg");

    try {
        reader.readCaptureDates({jpeg});
        ADD_FAILURE() << "a hung tool must fail the run";
    } catch (const OrganizationError& error) {
        EXPECT_NE(std::string(error.what()).find("ExifTool"), std::string::npos) << error.what();
    }
    EXPECT_EQ(reader.cacheSize(), 0u);
    const std::string pid = test::readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
    // nobody has waited for still exists, so ESRCH shows that it was reaped too. errno is saved at
    // once, before another call can change it.
    const int alive = ::kill(std::stoi(pid), 0);
    const int error = errno;
    EXPECT_TRUE(alive != 0 && error == ESRCH) << "the tool is still running";
    EXPECT_EQ(reader.captureCandidates(jpeg), std::nullopt)
        << "a hung tool gives no answer, and no exception";
}

TEST_F(CaptureMetadataReaderTest, RunsAtMostTwoToolsAtOnceForConcurrentCallers)
{
    // Each run waits until another runs beside it (but for the last one), so more places than two
    // show as a third run at once, and fewer as a wait that never ends.
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int started = 0;
    int mostAtOnce = 0;
    CaptureMetadataReader::Config config = m_config;
    // This runner replaces the fake because it is called from several threads. Its counters are
    // touched only under the mutex, which the wait releases so that other runs can enter.
    config.runner = [&](const ProcessRequest&) {
        std::unique_lock lock(mutex);
        ++running;
        ++started;
        mostAtOnce = std::max(mostAtOnce, running);
        changed.notify_all();
        // A run that wakes late may find its partner gone and running back at 1, and then it waits
        // for the next one to start. Once the fourth has started no other will come, so started ==
        // 4 lets everyone go. The 60 s bound turns an endless wait into a failure.
        EXPECT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return running >= 2 || started == 4; }));
        --running;
        changed.notify_all();
        ProcessResult result;
        result.outcome = ProcessOutcome::exited;
        result.standardOutput = "[]";
        return result;
    };
    CaptureMetadataReader reader(config);
    std::vector<fs::path> files;
    // Four different files, so that no caller can be served from another's entry and each needs a
    // run of its own.
    for (int i = 0; i < 4; ++i) {
        files.push_back(photo("t" + std::to_string(i) + ".jpg"));
    }

    std::vector<std::thread> callers;
    for (const fs::path& file : files) {
        callers.emplace_back([&reader, file] { reader.captureCandidates(file); });
    }
    // All callers are joined before the counters are read, so the checks below need no lock.
    for (std::thread& caller : callers) {
        caller.join();
    }

    EXPECT_EQ(reader.toolRunCount(), 4u);
    EXPECT_EQ(mostAtOnce, CaptureMetadataReader::kToolRunsAtOnce);
    EXPECT_EQ(&CaptureMetadataReader::shared(), &CaptureMetadataReader::shared());
}

TEST_F(CaptureMetadataReaderTest, AnswersFromTheCacheDoNotWaitForARun)
{
    // Two scans at once: one waits for the tool while the other reads dates the cache holds.
    const fs::path cached = photo("cached.jpg");
    const fs::path other = photo("other.jpg");
    m_tool.answer = [](const std::vector<std::string>& files) {
        return answerFor({{files.front(), "\"ExifIFD:DateTimeOriginal\":\"2020:01:02 03:04:05\""}});
    };
    CaptureMetadataReader reader(m_config);
    reader.readCaptureDates({cached});
    std::future_status duringTheRun = std::future_status::deferred;
    // Declared outside the hook on purpose: the future of std::async blocks in its destructor
    // until the task ends. Inside the hook it would hold up the run, and a reader that made cache
    // hits wait for the run would then hang instead of failing the test.
    std::future<Candidates> hit;
    // Set only after the first read, so it runs during the read of the other file, while the date
    // of the cached one is already stored.
    m_tool.whileRunning = [&] {
        hit = std::async(std::launch::async, [&] { return reader.captureCandidates(cached); });
        duringTheRun = hit.wait_for(std::chrono::seconds(5));
    };
    reader.readCaptureDates({other});
    EXPECT_EQ(duringTheRun, std::future_status::ready);
    const Candidates answer = hit.get();
    ASSERT_TRUE(answer && answer->size() == 1u);
    EXPECT_EQ(answer->front().text, "2020:01:02 03:04:05");
    // One run filled the cache and one read the other file, so the lookup in between added none.
    EXPECT_EQ(reader.toolRunCount(), 2u);
}

TEST(ExifToolLocation, FindsAScriptAndNeverUsesTheCommandLine)
{
    const fs::path script = exifToolURL();
    EXPECT_TRUE(script.is_absolute());
    EXPECT_EQ(script.filename(), "exiftool");
    // is_regular_file follows links, so a link to the script would pass as well.
    EXPECT_TRUE(fs::is_regular_file(script));
}

TEST(FileFingerprint, IsSixNumbersOfTheEntryItselfOrMissing)
{
    TempDir dir;
    writeFile(dir / "a.jpg", "12345");
    fs::create_symlink(dir / "a.jpg", dir / "link.jpg");
    struct stat st
    {};
    ASSERT_EQ(::lstat((dir / "a.jpg").c_str(), &st), 0);

    // The parts are inode, size, modification time and status-change time, the times each as
    // seconds and nanoseconds. The 5 is the length of "12345".
    EXPECT_EQ(fileFingerprint(dir / "a.jpg"),
              std::to_string(st.st_ino) + ":5:" + std::to_string(st.st_mtim.tv_sec) + ":" +
                  std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ctim.tv_sec) + ":" +
                  std::to_string(st.st_ctim.tv_nsec));
    EXPECT_NE(fileFingerprint(dir / "link.jpg"), fileFingerprint(dir / "a.jpg")) << "links are not followed";
    EXPECT_EQ(fileFingerprint(dir / "none.jpg"), "missing");
}

// The real tool on real files, in one run: what it answers, what it reports as unreadable, and the
// files it cannot be asked about.
TEST(CaptureMetadataReaderWithExifTool, ReadsRealFilesInOneRun)
{
    test::requireFixtureTool(test::FixtureTool::exiftool);
    TempDir dir;
    const fs::path tagged = dir / "tagged.jpg";
    test::makeJpeg(tagged, 40, 30);
    // EXIF CreateDate is one second later than the original date, so it would be easy to spot if
    // it were wrongly added as a fallback.
    test::tagWithExiftool(tagged, {"-EXIF:DateTimeOriginal=2023:07:14 18:05:09",
                                   "-EXIF:OffsetTimeOriginal=-05:00", "-EXIF:CreateDate=2023:07:14 18:05:10",
                                   "-XMP-exif:DateTimeOriginal=2023:07:14 18:05:09",
                                   "-IPTC:DateCreated=2023:07:14", "-IPTC:TimeCreated=18:05:09-05:00"});
    const fs::path digitised = dir / "digitised.jpg";
    test::makeJpeg(digitised, 40, 30);
    test::tagWithExiftool(digitised,
                          {"-EXIF:CreateDate=2022:01:02 03:04:05", "-EXIF:OffsetTimeDigitized=+01:00"});
    const fs::path plain = dir / "plain.jpg";
    test::makeJpeg(plain, 40, 30);
    const fs::path empty = dir / "empty.jpg";
    writeFile(empty, "");
    // This path is never created, so the tool is asked about a file that does not exist.
    const fs::path vanished = dir / "vanished.jpg";
    const fs::path oddName = dir / "odd\xff.jpg";
    // The copy holds the same tags as the tagged file, so a missing date can only come from its
    // name, which has a byte that is not valid UTF-8.
    fs::copy_file(tagged, oddName);

    CaptureMetadataReader reader{CaptureMetadataReader::Config()};
    reader.readCaptureDates({tagged, digitised, plain, empty, vanished, oddName});

    EXPECT_EQ(reader.toolRunCount(), 1u);
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments. Braces alone do not protect them.
    EXPECT_EQ(reader.cachedEntry(tagged)->candidates,
              (std::vector{candidate("2023:07:14 18:05:09", "EXIF · DateTimeOriginal", "-05:00"),
                           candidate("2023:07:14 18:05:09", "XMP · fecha original"),
                           candidate("2023:07:14 18:05:09", "IPTC · fecha de creación", "-05:00")}));
    EXPECT_EQ(reader.cachedEntry(digitised)->candidates,
              std::vector{candidate("2022:01:02 03:04:05", "EXIF · fecha de digitalización", "+01:00")});
    EXPECT_EQ(reader.cachedEntry(plain)->candidates, std::vector<CaptureDateCandidate>{})
        << "a readable file without dates is verified, with no date";
    EXPECT_EQ(reader.cachedEntry(empty)->candidates, std::nullopt)
        << "the tool's error for an empty file must not pass for \"no date\"";
    EXPECT_EQ(reader.cachedEntry(vanished)->candidates, std::nullopt);
    EXPECT_EQ(reader.cachedEntry(vanished)->fingerprint, "missing");
    EXPECT_EQ(reader.cachedEntry(oddName)->candidates, std::nullopt)
        << "the tool cannot name this file back in UTF-8 JSON";
}

} // namespace
} // namespace ulv
