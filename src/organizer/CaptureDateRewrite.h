#pragma once

// Writes an assigned capture date into the staged copy of a file with ExifTool, one run per file.
// The original is never touched here: only the copy in the journal's "Staged" folder is rewritten.
//
// Threads: rewriteCaptureDate blocks its caller until ExifTool ends; it runs on the organisation
// worker, one file at a time. parseZoneOffset is pure.

#include "platform/Cancellation.h"
#include "platform/ChildProcess.h"
#include "platform/Date.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

inline constexpr std::string_view kVideoWithoutZoneMessage =
    "Este vídeo no tiene zona horaria verificable. Organízalo por separado después de establecer una "
    "fecha con zona.";

// Seconds east of UTC of "+hh:mm" or "-hh:mm" (U+2212 counts as "-"); hours at most 14, minutes at
// most 59. None for any other text.
std::optional<int> parseZoneOffset(std::string_view zone);

struct CaptureDateRewriteConfig
{
    ProcessRunner runner = defaultProcessRunner();
    std::filesystem::path perlPath = "/usr/bin/perl";
    std::filesystem::path scriptPath; // empty: exifToolURL()
    // A hung ExifTool would hold the organisation forever: it is killed after the base time plus
    // the per-megabyte time for the file's size (rewriting a large movie copies all of it).
    std::chrono::milliseconds timeLimitBase{60000};
    std::chrono::milliseconds timeLimitPerMegabyte{500};
    // Stopping the organisation kills a running ExifTool; the staged copy is then discarded.
    std::optional<CancellationToken> cancellation;
};

// The arguments after the Perl program: script, "-config", "", "-overwrite_original", "-P", the tag
// assignments (seven for images, four for videos), "--", the file. An image's IPTC time carries the
// zone when parseZoneOffset accepts it. Throws OrganizationError with kVideoWithoutZoneMessage for a
// video whose zone is absent or not accepted by parseZoneOffset.
std::vector<std::string> captureDateRewriteArguments(const std::filesystem::path& script,
                                                     const std::filesystem::path& file, Date date,
                                                     const std::optional<std::string>& zone, bool isVideo);

// Runs ExifTool on the file. Throws OrganizationError (tool missing, video without zone, non-zero
// exit with the first 240 characters of its output, killed after its time limit), std::system_error
// when Perl cannot start, CancelledError when stopped.
void rewriteCaptureDate(const std::filesystem::path& file, Date date, const std::optional<std::string>& zone,
                        bool isVideo, const CaptureDateRewriteConfig& config = CaptureDateRewriteConfig());

} // namespace ulv
