/*
 * Assembles small JPEG byte streams and checks that walking their markers finds the end of the
 * image exactly when the structure is whole. One table of streams feeds two tests, one through a
 * QBuffer and one through a walk over memory, so both are held to the same answers. In the memory
 * walk, next() steps from segment to segment, and scan() has to follow a 0xDA header to get past
 * the entropy-coded data. A last test pins the byte offsets that next() and scan() report.
 */
#include "platform/JpegSegments.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ulv {
namespace {

// Streams built from their parts: the walker looks at structure only, not at what a segment means.
const std::string kStart("\xFF\xD8", 2);
const std::string kEnd("\xFF\xD9", 2);
// The length field, 00 04, counts its own two bytes as well as the payload AA BB. The explicit
// size 6 is needed because the constructor would otherwise stop at the 0x00.
const std::string kApp0("\xFF\xE0\x00\x04\xAA\xBB", 6);
const std::string kScanHeader("\xFF\xDA\x00\x03\x00", 5);
// Entropy-coded data with a stuffed 0xFF 0x00 and a restart marker, both of which belong to the scan.
const std::string kScanData("\x12\x34\xFF\x00\x56\xFF\xD3\x78", 8);

// More than one read of the walker's buffer, with stuffed bytes on the way.
std::string longScanData()
{
    // Each round adds 997 + 2 = 999 bytes, so the loop stops after 206 rounds with 205,794 bytes.
    // As 999 is odd, the stuffed pairs start at even and odd offsets in turn.
    std::string data;
    while (data.size() < 200 * 1024) {
        data += std::string(997, '\x11') + std::string("\xFF\x00", 2);
    }
    return data;
}

struct StreamCase
{
    const char* name;
    std::string bytes;
    bool complete;
};

class JpegEndOfImage : public testing::TestWithParam<StreamCase>
{};

TEST_P(JpegEndOfImage, isReachedOnlyThroughAWholeStream)
{
    // QBuffer works on this array through the pointer, so the array has to outlive the device. The
    // conversion goes by size and keeps embedded zeros.
    QByteArray bytes = QByteArray::fromStdString(GetParam().bytes);
    QBuffer device(&bytes);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    EXPECT_EQ(jpegReachesEndOfImage(device), GetParam().complete);
}

// The walk over memory takes the same streams as the walk over a device.
TEST_P(JpegEndOfImage, isReachedInMemoryOnlyThroughAWholeStream)
{
    JpegSegmentWalk walk(GetParam().bytes);
    JpegSegment segment;
    bool reached = false;
    while (!reached && walk.next(segment)) {
        std::size_t dataEnd = 0;
        // Entropy-coded data has no length field, so next() cannot step over it alone. A scan that
        // runs out of bytes ends the walk with reached still false.
        if (segment.marker == 0xDA && !walk.scan(dataEnd)) {
            break;
        }
        reached = segment.marker == 0xD9;
    }
    EXPECT_EQ(reached, GetParam().complete);
}

// Case names become test name suffixes, so they must be unique and made of letters, digits or
// underscores. segmentLengthBelowTwo declares 1, less than the length field's own two bytes.
INSTANTIATE_TEST_SUITE_P(
    Streams, JpegEndOfImage,
    testing::Values(
        StreamCase{"whole", kStart + kApp0 + kScanHeader + kScanData + kEnd, true},
        StreamCase{"fillBytesBeforeMarkers",
                   kStart + "\xFF\xFF" + kApp0 + kScanHeader + kScanData + "\xFF" + kEnd, true},
        StreamCase{"standaloneMarkerBetweenSegments",
                   kStart + std::string("\xFF\x01", 2) + kApp0 + kScanHeader + kScanData + kEnd, true},
        StreamCase{"trailerAfterTheEnd", kStart + kApp0 + kScanHeader + kScanData + kEnd + "TRAILER\xFF",
                   true},
        StreamCase{"scanLongerThanOneRead", kStart + kApp0 + kScanHeader + longScanData() + kEnd, true},
        StreamCase{"empty", "", false},
        StreamCase{"noStartOfImage", kApp0 + kScanHeader + kScanData + kEnd, false},
        StreamCase{"cutInsideASegment", kStart + kApp0.substr(0, 5), false},
        StreamCase{"cutInsideTheScan", kStart + kApp0 + kScanHeader + kScanData.substr(0, 3), false},
        StreamCase{"cutInsideALongScan", kStart + kApp0 + kScanHeader + longScanData(), false},
        StreamCase{"cutBetweenMarkerAndCode", kStart + kApp0 + kScanHeader + kScanData + "\xFF", false},
        StreamCase{"segmentLengthBelowTwo", kStart + std::string("\xFF\xE0\x00\x01", 4) + kEnd, false},
        StreamCase{"garbageWhereAMarkerBelongs", kStart + std::string(1, '\0') + kApp0 + kEnd, false}),
    [](const testing::TestParamInfo<StreamCase>& testCase) { return std::string(testCase.param.name); });

TEST(JpegSegmentWalk, givesWhereSegmentsPayloadsAndRestartIntervalsLie)
{
    // Ten bytes: data at 0 to 2, a filled D0 marker at 3 to 5, data at 6, D1 at 7 and 8, data at
    // 9. The stuffed FF 00 must not be reported as a restart.
    const std::string intervals =
        std::string("\x12\xFF\x00", 3) + "\xFF\xFF\xD0" + "\x34" + "\xFF\xD1" + "\x56";
    const std::string bytes = kStart + kApp0 + kScanHeader + intervals + "\xFF" + kEnd + "TRAILER";
    JpegSegmentWalk walk(bytes);
    JpegSegment segment;
    ASSERT_TRUE(walk.next(segment));
    EXPECT_EQ(segment.marker, 0xD8);
    ASSERT_TRUE(walk.next(segment));
    EXPECT_EQ(segment.marker, 0xE0);
    // The payload begins after the two length bytes, leaving 2 of the segment's 6 bytes.
    EXPECT_EQ(bytes.substr(segment.payload, segment.end - segment.payload), "\xAA\xBB");
    ASSERT_TRUE(walk.next(segment));
    EXPECT_EQ(segment.marker, 0xDA);
    const std::size_t dataBegin = segment.end;
    EXPECT_EQ(dataBegin, kStart.size() + kApp0.size() + kScanHeader.size());

    std::vector<JpegRestart> restarts;
    std::size_t dataEnd = 0;
    ASSERT_TRUE(walk.scan(dataEnd, &restarts));
    // Each interval's data ends at the first 0xFF of its marker, fill bytes included.
    EXPECT_EQ(dataEnd, dataBegin + intervals.size());
    ASSERT_EQ(restarts.size(), 2u);
    EXPECT_EQ(restarts[0].at, dataBegin + 3);
    EXPECT_EQ(restarts[0].next, dataBegin + 6);
    EXPECT_EQ(restarts[0].number, 0);
    // The second interval resumes at offset 9 of the data, just past FF D1.
    EXPECT_EQ(bytes[restarts[1].next], '\x56');
    EXPECT_EQ(restarts[1].number, 1);

    ASSERT_TRUE(walk.next(segment));
    EXPECT_EQ(segment.marker, 0xD9);
    // The walk stops right behind the end marker, before the 7 bytes of "TRAILER".
    EXPECT_EQ(segment.end, bytes.size() - 7);
}

} // namespace
} // namespace ulv
