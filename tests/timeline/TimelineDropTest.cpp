// What a period card accepts from a drop: local files win over their text, the program's payloads
// pass unparsed, everything else is refused.

#include "timeline/TimelineDrop.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace ulv {
namespace {

// A missing text means that the text format is not set at all. The files and payloads are what the
// reader must return, and stay empty in the rows that are refused.
struct DropCase
{
    const char* name;
    std::vector<const char*> urls;
    std::optional<const char*> text;
    std::vector<const char*> files; // expected
    std::vector<const char*> payloads;
    bool accepted;
};

class ReadDrop : public ::testing::TestWithParam<DropCase>
{};

// Each row is turned into real mime data, read once, and compared both for acceptance and for
// content.
TEST_P(ReadDrop, KeepsLocalFilesOrPayloadsAndRefusesTheRest)
{
    const DropCase& c = GetParam();
    QMimeData data;
    QList<QUrl> urls;
    for (const char* url : c.urls) {
        urls.append(QUrl(QString::fromUtf8(url)));
    }
    // Setting an empty list would still announce a URL format, so rows without URLs leave it out.
    if (!urls.isEmpty()) {
        data.setUrls(urls);
    }
    if (c.text) {
        data.setText(QString::fromUtf8(*c.text));
    }
    const std::optional<TimelineDrop> drop = readTimelineDrop(data);
    // This has to be an ASSERT: if a row that should be refused were accepted, or the reverse, the
    // comparisons below would make no sense.
    ASSERT_EQ(drop.has_value(), c.accepted);
    // A refused row ends here, as there is no drop to look into.
    if (!drop) {
        return;
    }
    std::vector<std::string> files;
    for (const auto& file : drop->files) {
        files.push_back(file.string());
    }
    // Vectors are compared, so the order counts: c, a, b must come back as c, a, b and not sorted.
    EXPECT_EQ(files, std::vector<std::string>(c.files.begin(), c.files.end()));
    EXPECT_EQ(drop->payloads, std::vector<std::string>(c.payloads.begin(), c.payloads.end()));
}

// These serve as input and as expected output in the same row, which is how the rows show that a
// payload passes through unchanged, with its prefix and its whole list of ids.
constexpr const char* kPhotoPayloadText = "ulv-photo:6F9619FF-8B86-D011-B42D-00C04FC964FF";
constexpr const char* kStagingPayloadText =
    "ulv-staging:6F9619FF-8B86-D011-B42D-00C04FC964FF,0E984725-C51C-4BF4-9960-E1C80E27ABA0";

// Paths come back decoded, so %20 turns into a space, and a folder keeps its trailing slash. An
// empty host and localhost both count as this machine, while any other host makes a file URL
// remote. Remote URLs are skipped one by one, so a single local file is enough for acceptance. A
// payload must begin with a known prefix: a leading space or the story prefix gets it refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDrop,
    ::testing::Values(
        DropCase{
            "ThreeFilesInOrder",
            {"file:///home/ana/c.jpg", "file:///home/ana/a.jpg", "file:///home/ana/Fotos%20viejas/b.jpg"},
            std::nullopt,
            {"/home/ana/c.jpg", "/home/ana/a.jpg", "/home/ana/Fotos viejas/b.jpg"},
            {},
            true},
        // File managers put the URLs into text/plain too; the files are what was dropped.
        DropCase{"FilesWinOverTheirText",
                 {"file:///home/ana/a.jpg", "file:///home/ana/Año/ñ.jpg"},
                 "file:///home/ana/a.jpg\nfile:///home/ana/A%C3%B1o/%C3%B1.jpg",
                 {"/home/ana/a.jpg", "/home/ana/Año/ñ.jpg"},
                 {},
                 true},
        DropCase{"AFolder", {"file:///home/ana/Fotos/"}, std::nullopt, {"/home/ana/Fotos/"}, {}, true},
        DropCase{
            "LocalhostIsThisMachine", {"file://localhost/tmp/a.jpg"}, std::nullopt, {"/tmp/a.jpg"}, {}, true},
        DropCase{"RemoteURLsAmongFilesAreLeftOut",
                 {"https://example.com/a.jpg", "file:///tmp/b.jpg"},
                 std::nullopt,
                 {"/tmp/b.jpg"},
                 {},
                 true},
        DropCase{"PhotoPayload", {}, kPhotoPayloadText, {}, {kPhotoPayloadText}, true},
        DropCase{"InboxPayload", {}, kStagingPayloadText, {}, {kStagingPayloadText}, true},
        DropCase{"WebLinkWithItsText",
                 {"https://example.com/foto.jpg"},
                 "https://example.com/foto.jpg",
                 {},
                 {},
                 false},
        DropCase{"FileOfAnotherHost", {"file://servidor/fotos/a.jpg"}, std::nullopt, {}, {}, false},
        DropCase{"PlainText", {}, "unas vacaciones", {}, {}, false},
        DropCase{"StoryPayload", {}, "ulv-story:6F9619FF-8B86-D011-B42D-00C04FC964FF", {}, {}, false},
        DropCase{
            "PayloadNotAtTheStart", {}, " ulv-photo:6F9619FF-8B86-D011-B42D-00C04FC964FF", {}, {}, false},
        DropCase{"Nothing", {}, std::nullopt, {}, {}, false}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
} // namespace ulv
