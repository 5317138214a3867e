#pragma once

// The records of one library's catalog. Every record is a plain value: copying a catalog copies all
// of it. Field order follows the index file's documentation; JSON coding lives in CatalogCoding.h.

#include "catalog/CaptureDateCandidate.h"
#include "platform/Date.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ulv {

// Per-channel gain and bias (red, green, blue) made by the studio's colour match. Lists of any other
// length decode but the renderer ignores them.
struct ColorTransform
{
    std::vector<double> gain;
    std::vector<double> bias;

    bool isUsable() const { return gain.size() == 3 && bias.size() == 3; }
    friend bool operator==(const ColorTransform&, const ColorTransform&) = default;
};

struct Adjustments
{
    std::int64_t quarterTurns = 0;
    double exposure = 0;
    double contrast = 1;
    double saturation = 1;
    double warmth = 0;
    double highlights = 1;
    double shadows = 0;
    double sharpness = 0;
    double noise = 0;
    bool cropSquare = false;
    std::optional<ColorTransform> colorMatch;

    bool isIdentity() const { return *this == Adjustments{}; }
    friend bool operator==(const Adjustments&, const Adjustments&) = default;
};

struct DateAssignment
{
    std::optional<std::string> previousCapture;
    Date assigned;
    Date changedAt;
    Uuid backupBatch; // the change journal that holds the original's backup

    friend bool operator==(const DateAssignment&, const DateAssignment&) = default;
};

struct PersonalInfo
{
    std::string title;
    std::string notes;
    std::string place;
    std::vector<std::string> tags;
    std::vector<std::string> people;
    bool favorite = false;
    bool hidden = false;
    Adjustments edits;
    std::optional<DateAssignment> dateAssignment;

    friend bool operator==(const PersonalInfo&, const PersonalInfo&) = default;
};

struct OriginalMetadata
{
    std::optional<std::string> captureText; // "yyyy:MM:dd HH:mm:ss", wall-clock time of capture
    std::optional<std::string> offset;
    std::optional<std::string> dateSource;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> lens;
    std::optional<double> aperture;
    std::optional<double> shutter;
    std::optional<double> iso;
    std::optional<double> focal;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t orientation = 1;
    std::optional<double> duration;
    std::optional<Date> fileCreated;
    std::optional<std::vector<CaptureDateCandidate>> captureCandidates;
    std::optional<bool> dateMetadataVerified; // absent reads as true

    // Where the capture date came from, for display ("Sin fecha de captura" without one).
    std::string captureDisplayText() const;
    friend bool operator==(const OriginalMetadata&, const OriginalMetadata&) = default;
};

enum class AssetState
{
    available,
    missing,
    damaged,
    unsupported,
};

enum class StoryKind
{
    moment,
    event,
    album,
};

const char* rawText(AssetState state);
const char* rawText(StoryKind kind);
std::optional<AssetState> assetStateFromRaw(std::string_view text);
std::optional<StoryKind> storyKindFromRaw(std::string_view text);

// "Momento", "Evento", "Álbum".
std::string_view kindTitle(StoryKind kind);
// "momento", "evento", "álbum".
std::string_view kindTitleLowercase(StoryKind kind);
// The symbol of the kind: "square.stack.3d.up", "book.closed", "rectangle.stack".
std::string_view kindSymbol(StoryKind kind);

struct PhotoAsset
{
    Uuid id = Uuid::random();
    std::string relativePath; // components joined by "/", no leading "/"
    std::string fileIdentity; // "<volume>:<file number>" in decimal
    std::string sha256;       // 64 lower-case hex digits, or empty
    std::int64_t bytes = 0;
    Date modified = Date::distantPast();
    std::string kind; // "video", "RAW" or the upper-case extension
    AssetState state = AssetState::available;
    OriginalMetadata original;
    PersonalInfo personal;
    std::optional<std::int64_t> metadataVersion;
    std::optional<std::string> changeStamp; // "<ctime seconds>:<ctime nanoseconds>"

    // The personal title when set, otherwise the file name.
    std::string displayName() const;
    friend bool operator==(const PhotoAsset&, const PhotoAsset&) = default;
};

struct Story
{
    Uuid id = Uuid::random();
    StoryKind kind = StoryKind::moment;
    std::string title;
    std::string notes;
    std::string place;
    std::optional<Date> start;
    std::optional<Date> end;
    std::vector<Uuid> photos;
    std::vector<Uuid> moments; // an Event's Moments
    std::optional<Uuid> coverID;
    bool proposed = false;

    // The photos' ids, upper-case text, sorted and joined by ":".
    std::string proposalKey() const;
    friend bool operator==(const Story&, const Story&) = default;
};

// The whole content of a library's index.json. No equality: compare its parts.
struct Catalog
{
    static constexpr std::int64_t kSchema = 1;

    std::int64_t schema = kSchema;
    std::string rootPath;
    std::vector<PhotoAsset> assets;
    std::vector<Story> stories;
    std::vector<std::string> ignoredProposals;
    Date updated = Date::now();

    // Index file (CatalogIndex.cpp). load throws CatalogError; save throws std::system_error or
    // JsonEncodeError and never leaves a truncated index.json.
    static Catalog load(const std::filesystem::path& indexFile);
    void save(const std::filesystem::path& indexFile) const;

    // Scan merge (OriginalsScan.cpp): keeps ids and personal data of recognised files.
    static std::vector<PhotoAsset> mergeScan(const std::vector<PhotoAsset>& existing,
                                             std::vector<PhotoAsset> scanned, bool complete);

    // Stories and search (StorySearch.cpp).
    std::unordered_set<Uuid> storyPhotoIDs(const Story& story) const;
    std::vector<PhotoAsset> photosOutsideStoryRange(const std::unordered_set<Uuid>& photoIDs,
                                                    const Story& story) const;
    bool matchesSearch(const PhotoAsset& photo, std::string_view query,
                       std::optional<std::string_view> storyTitles = std::nullopt) const;

    // Moment proposals (MomentProposals.cpp): appends new proposed Moments.
    void proposeMoments();
};

} // namespace ulv
