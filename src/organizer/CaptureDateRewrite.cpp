/*
 * Writes a new capture date into a photo or video by running ExifTool under Perl. The argument
 * list is built first, and a video without a usable zone is refused there, before any process
 * starts. The process then gets a time limit that grows with the file's size, and its outcome
 * becomes either a normal return or an exception. Dates are handled as wall-clock time, with the
 * zone kept apart as text and turned into seconds where UTC is needed.
 */
#include "organizer/CaptureDateRewrite.h"

#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "platform/Utf8.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace ulv {

namespace {

// Counted in characters, not bytes.
constexpr std::size_t kOutputCharacters = 240;

std::string format(Date date, std::string_view pattern)
{
    return PhotoDateCache::shared().formatDisplayDate(date, pattern);
}

// ASCII digits only, whatever the locale.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Cuts at a character's boundary, so the message stays valid UTF-8. Text that is not valid gives
// an empty string, as the lengths below could not be relied on.
std::string firstCharacters(const std::string& text, std::size_t count)
{
    if (!isValidUtf8(text)) {
        return "";
    }
    std::size_t position = 0;
    for (std::size_t taken = 0; position < text.size() && taken < count; ++taken) {
        const auto lead = static_cast<unsigned char>(text[position]);
        // The lead byte tells the character's length: 0xC3, which begins "é", means two bytes.
        position += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    }
    return text.substr(0, position);
}

// "+hh:mm" or "-hh:mm" of an offset in seconds east of UTC.
std::string zoneText(int offsetSeconds)
{
    // The sign is set aside first, so that division works on a positive number: -12600 gives 210
    // minutes and "-03:30".
    const int minutes = std::abs(offsetSeconds) / 60;
    std::array<char, 16> text{}; // room for any int, though an offset has at most two digits of hours
    std::snprintf(text.data(), text.size(), "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text.data();
}

// The text shown to the user. It says the backup is kept, but none is made here: the caller must
// have one before rewriting.
std::string failureMessage(const std::filesystem::path& file, const std::string& output)
{
    return "ExifTool no pudo actualizar «" + file.filename().string() + "». Se conserva el respaldo. " +
           firstCharacters(output, kOutputCharacters);
}

} // namespace

// Seconds east of UTC: "+05:30" gives 19800 and "-03:00" gives -10800. Other forms, such as "Z" or
// "+0530", give nothing.
std::optional<int> parseZoneOffset(std::string_view zone)
{
    std::string text(zone);
    constexpr std::string_view kMinusSign = "\xE2\x88\x92"; // U+2212
    // The typographic minus takes three bytes in UTF-8 and would fail the length test below.
    for (auto at = text.find(kMinusSign); at != std::string::npos; at = text.find(kMinusSign)) {
        text.replace(at, kMinusSign.size(), "-");
    }
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || !isDigit(text[1]) || !isDigit(text[2]) ||
        text[3] != ':' || !isDigit(text[4]) || !isDigit(text[5])) {
        return std::nullopt;
    }
    const int hours = (text[1] - '0') * 10 + (text[2] - '0');
    const int minutes = (text[4] - '0') * 10 + (text[5] - '0');
    // UTC+14 is the furthest zone in use.
    if (hours > 14 || minutes > 59) {
        return std::nullopt;
    }
    const int seconds = hours * 3600 + minutes * 60;
    return text[0] == '-' ? -seconds : seconds;
}

std::vector<std::string> captureDateRewriteArguments(const std::filesystem::path& script,
                                                     const std::filesystem::path& file, Date date,
                                                     const std::optional<std::string>& zone, bool isVideo)
{
    // The script comes first because the program run is Perl. The empty -config keeps ExifTool
    // from loading a user's configuration and has to be its first option; -overwrite_original
    // leaves no copy of the old file, and -P keeps the modification time.
    std::vector<std::string> args = {script.string(), "-config", "", "-overwrite_original", "-P"};
    const auto wallClock = format(date, "yyyy:MM:dd HH:mm:ss");
    if (isVideo) {
        // QuickTime keeps its creation dates in UTC, which cannot be worked out from the wall
        // clock without an offset.
        const auto offset = zone ? parseZoneOffset(*zone) : std::nullopt;
        if (!offset) {
            throw OrganizationError(std::string(kVideoWithoutZoneMessage));
        }
        // 18:00 at +02:00 is stored as 16:00; near midnight the day changes too.
        const auto utc = format(Date{date.seconds - *offset}, "yyyy:MM:dd HH:mm:ss");
        args.push_back("-QuickTime:CreationDate=" + wallClock + *zone);
        args.push_back("-QuickTime:CreateDate=" + utc);
        args.push_back("-TrackCreateDate=" + utc);
        args.push_back("-MediaCreateDate=" + utc);
    } else {
        // The same moment goes into EXIF, XMP and IPTC, so that programs reading different blocks
        // agree.
        args.push_back("-EXIF:DateTimeOriginal=" + wallClock);
        args.push_back("-EXIF:CreateDate=" + wallClock);
        args.push_back("-XMP-exif:DateTimeOriginal=" + wallClock);
        args.push_back("-XMP-photoshop:DateCreated=" + wallClock);
        args.push_back("-XMP-xmp:CreateDate=" + wallClock);
        // IPTC holds the date and the time in two separate fields.
        args.push_back("-IPTC:DateCreated=" + format(date, "yyyy:MM:dd"));
        // ExifTool completes an IPTC time without zone with the computer's, which other programs then
        // take for the photo's: the photo's own zone goes with it when it is known.
        const auto offset = zone ? parseZoneOffset(*zone) : std::nullopt;
        args.push_back("-IPTC:TimeCreated=" + format(date, "HH:mm:ss") + (offset ? zoneText(*offset) : ""));
    }
    // Ends the options, so a file name starting with a dash is still taken as a file.
    args.push_back("--");
    args.push_back(file.string());
    return args;
}

// Returns only when ExifTool exits with 0. Cancellation, a failed start and a failed rewrite each
// throw their own exception type.
void rewriteCaptureDate(const std::filesystem::path& file, Date date, const std::optional<std::string>& zone,
                        bool isVideo, const CaptureDateRewriteConfig& config)
{
    const auto script = config.scriptPath.empty() ? exifToolURL() : config.scriptPath;
    ProcessRequest request;
    request.program = config.perlPath.string();
    request.args = captureDateRewriteArguments(script, file, date, zone, isVideo);
    // ExifTool's complaints go to standard error, and the failure message quotes them.
    request.captureStandardError = true;
    request.cancellation = config.cancellation;
    struct stat st
    {};
    // Whole megabytes, rounded down: 2,500,000 bytes count as 2. When the size cannot be read, the
    // base limit alone applies.
    const auto megabytes = ::stat(file.c_str(), &st) == 0 ? st.st_size / 1000000 : 0;
    request.timeLimit = config.timeLimitBase + config.timeLimitPerMegabyte * megabytes;

    const auto result = config.runner(request);
    const auto output = result.standardOutput + result.standardError;
    switch (result.outcome) {
    case ProcessOutcome::failedToStart:
        // A start failure concerns the program and not the photo, so it carries the system's error
        // code instead of the message about the file.
        throw std::system_error(result.startError, std::generic_category(), "posix_spawn " + request.program);
    case ProcessOutcome::cancelled:
        throw CancelledError();
    case ProcessOutcome::exited:
        if (result.exitStatus == 0) {
            return;
        }
        throw OrganizationError(failureMessage(file, output));
    case ProcessOutcome::signalled:
    // A process killed or out of time is reported like one that exited with an error.
    case ProcessOutcome::timedOut:
        throw OrganizationError(failureMessage(file, output));
    }
    // Reached only if the outcome is none of the cases above; it must not pass for success.
    throw OrganizationError(failureMessage(file, output));
}

} // namespace ulv
