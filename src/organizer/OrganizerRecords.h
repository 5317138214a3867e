#pragma once

// The records of the organisation engine: the precision of a drop, a prepared plan with its items
// and skipped files, and the journal of an executed organisation with one record per file. Plain
// values (a plan's file access is the one shared part). The journal is stored as "manifest.json" in
// its folder "Changes/<id>" of the account's data directory.
//
// Threads: values move freely between threads. writeManifest and loadJournals run on the
// organisation, restore and history workers, never on the main thread.

#include "catalog/CatalogRecords.h"
#include "platform/Base64.h" // accessBookmarks are Base64 in JSON
#include "platform/Date.h"
#include "platform/FileOperations.h"
#include "platform/IcuDates.h"
#include "platform/Json.h"
#include "platform/PathText.h"
#include "platform/ScopedFileAccess.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulv {

enum class DropPrecision
{
    year,
    month,
    week,
    day,
    hour,
    minute,
};

const char* rawValue(DropPrecision precision);
// Exactly one of the six raw texts; anything else (other letter case included) gives none.
std::optional<DropPrecision> dropPrecisionFromRaw(std::string_view text);
CalendarUnit calendarComponent(DropPrecision precision);

enum class ImportDateMode
{
    assignedDate,    // files dropped on a period get a date derived from it
    captureMetadata, // automatic arrangement: every file keeps its own capture date
};

struct ImportItem
{
    Uuid id = Uuid::random(); // also names the backup and the staged copy, and its ChangeRecord
    // Held as text: a plan can list 100,000 files.
    PathText source;
    PathText destination;     // equal to source when the file already sits at its place
    std::string originalHash; // SHA-256 of the source at planning time
    std::optional<std::string> originalDate;
    Date assigned;
    std::optional<std::string> timezone; // "+02:00"
    std::int64_t sourceBytes = 0;
    std::optional<std::string> dateSource;

    friend bool operator==(const ImportItem&, const ImportItem&) = default;
};

struct SkippedImportItem
{
    Uuid id = Uuid::random();
    std::filesystem::path source;
    std::string reason;

    friend bool operator==(const SkippedImportItem&, const SkippedImportItem&) = default;
};

struct ImportPlan
{
    Uuid id = Uuid::random(); // also the id of its journal and the name of the journal folder
    std::filesystem::path root;
    Date target;
    DropPrecision precision = DropPrecision::day;
    std::vector<ImportItem> items;
    SharedFileAccess fileAccess; // shared by every copy of the plan
    ImportDateMode dateMode = ImportDateMode::assignedDate;
    std::vector<SkippedImportItem> skipped;
    // Inbox folder (when set), library folder, then the folders of dropped files outside both, each
    // with the identity it had when the plan was made.
    std::vector<GrantedFolder> grantedRoots;
    std::optional<std::string> personalGroupName;

    // Sum of the items' sourceBytes.
    std::int64_t totalBytes() const;
};

// Journal and record states as they are stored.
namespace journal_state {
inline constexpr std::string_view preparing = "preparing";
inline constexpr std::string_view committing = "committing";
inline constexpr std::string_view complete = "complete";
// Files are being put back: some may already be, some not yet. Left so only by a restore that was
// cut short (a crash, a power cut): the history offers to run it again.
inline constexpr std::string_view restoring = "restoring";
// A restore stopped at a file it would not overwrite (or at an error) and said why: the records it
// put back are "restored", the others are as they were. Running it again goes on from there.
inline constexpr std::string_view restoreStopped = "restore-stopped";
inline constexpr std::string_view restored = "restored";
} // namespace journal_state

namespace record_state {
inline constexpr std::string_view staged = "staged";
inline constexpr std::string_view replacing = "replacing";
inline constexpr std::string_view copying = "copying";
inline constexpr std::string_view destinationCreated = "destination-created";
inline constexpr std::string_view committed = "committed";
inline constexpr std::string_view restored = "restored";
// Undone by a restore as far as it may go: the original is back at its place, and the organised file,
// which changed after the organisation, stays at its destination untouched.
inline constexpr std::string_view destinationKept = "destination-kept";
} // namespace record_state

struct ChangeRecord
{
    Uuid id;
    std::filesystem::path source;
    std::filesystem::path destination;
    std::filesystem::path backup;
    std::string beforeHash;
    std::string afterHash;
    std::optional<std::string> oldCapture;
    Date assigned;
    std::string state; // plain text: an unknown state still loads

    friend bool operator==(const ChangeRecord&, const ChangeRecord&) = default;
};

// Whether a restore passes the record over, as the first run or any run again: the operation never
// began it ("staged"), or a restore already put its original back ("restored", "destination-kept").
// Its files are no longer the operation's to put back.
bool isPassedOverByRestore(const ChangeRecord& record);

struct ChangeJournal
{
    Uuid id;
    Date created;
    std::string state;
    std::vector<ChangeRecord> records;
    std::optional<std::filesystem::path> catalogBackup;
    std::optional<std::vector<std::string>> accessBookmarks; // raw bytes; Base64 in JSON
    // The destination folders that did not exist when the operation started, outermost first: the
    // restore takes away those it leaves empty. Older journals have none.
    std::vector<std::filesystem::path> madeFolders;

    // "3 archivos · 5 dic 2026 14:05": the number of records (whatever their state) and the creation
    // time in the user's current time zone (ChangeHistory.cpp).
    std::string label() const;

    friend bool operator==(const ChangeJournal&, const ChangeJournal&) = default;
};

// File URLs as the journal stores them: "file://" and the absolute path, every byte outside the
// characters a URL path may carry written as %XX (so names that are not UTF-8 survive too).
std::string fileUrlText(const std::filesystem::path& absolutePath);
// The path of a "file://" URL ("file://localhost/" accepted); none for any other text, a relative
// path, a query or fragment, a bad escape or an encoded NUL.
std::optional<std::filesystem::path> pathFromFileUrl(std::string_view text);

// JSON coding (keys sorted; absent optional fields left out; strict decoding).
void encode(json::JsonWriter& out, const ImportItem& item);
void encode(json::JsonWriter& out, const ChangeRecord& record);
void encode(json::JsonWriter& out, const ChangeJournal& journal);
ImportItem decodeImportItem(const json::Value& value);
ChangeRecord decodeChangeRecord(const json::Value& value);
ChangeJournal decodeChangeJournal(const json::Value& value);

std::string encodeJournal(const ChangeJournal& journal); // pretty, sorted keys
// Throws json::JsonDecodeError.
ChangeJournal decodeJournalText(std::string_view text);

inline constexpr std::string_view kChangesFolderName = "Changes";
inline constexpr std::string_view kManifestName = "manifest.json";
inline constexpr std::string_view kCatalogBackupName = "catalog-before.json";
inline constexpr std::string_view kOriginalsFolderName = "Originals";
inline constexpr std::string_view kStagedFolderName = "Staged";

// dataDirectory/Changes/<id upper-case>.
std::filesystem::path journalFolder(const std::filesystem::path& dataDirectory, const Uuid& id);

// Writes the journal as manifest.json in its folder, atomically and flushed (file and folder).
// Throws the coding or file error; the previous manifest then stays as it was.
void writeManifest(const ChangeJournal& journal, const std::filesystem::path& folder,
                   FileOperations& files = realFileOperations());

// Every readable journal under dataDirectory/Changes, with the lines of its log applied
// (JournalLog.h), newest `created` first (stable: equal times keep the listing order). Never fails:
// unreadable or undecodable entries make no journal, and so does a folder whose name is not its journal's id
// (a copied or planted manifest).
std::vector<ChangeJournal> loadJournals(const std::filesystem::path& dataDirectory,
                                        FileOperations& files = realFileOperations());

} // namespace ulv
