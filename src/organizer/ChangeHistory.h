#pragma once

// What the change history needs beyond the journals themselves: which later operation must be
// restored first, which journals were interrupted by a crash, and how an organisation and the
// restore of one are written into the catalog.
//
// Threads: pure functions of their arguments (the catalog functions resolve the library folder's
// symbolic links once); any thread.

#include "catalog/CatalogRecords.h"
#include "organizer/OrganizerRecords.h"
#include "platform/Date.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ulv {

// The newest journal of `journals` (newest first, as loadJournals gives them) that was created
// strictly after `journal`, is not restored, and moved a file from or to one of its places (paths
// compared lexically, without resolving links). Such an operation must be restored first. The places
// of a record of `journal` that its restore passes over are not its: a record still "staged" the
// operation stopped before and never touched, and one a restore cut short already put back
// ("restored", "destination-kept") is done, so a later operation may have moved that file since.
// Every record of the later journal counts, whatever its state.
std::optional<ChangeJournal> laterConflictingJournal(const ChangeJournal& journal,
                                                     const std::vector<ChangeJournal>& journals);

// A journal that a crash or power loss left "preparing", "committing" or "restoring": its files may
// be half moved, and only a restore (run again) puts them back. (A restore that stopped and said why
// is "restore-stopped", not interrupted.)
bool isInterrupted(const ChangeJournal& journal);

// What holds an original: an organisation cut short, or a restore that was cut short or stopped
// (the journal "restoring" or "restore-stopped"), which the user runs again.
enum class UnfinishedOperation
{
    organization,
    restore,
};

// An original that an unfinished operation (interrupted, or whose restore stopped) has not put back:
// its record is neither restored nor left "staged", so the photo may sit both at the record's source
// and at its destination. Only that operation's restore can tell which copy stays; the file found at
// `source` with this content is not organised again meanwhile.
struct HeldOriginal
{
    std::filesystem::path source; // as the journal stores it
    std::string sha256;           // the original's, before the operation
    UnfinishedOperation heldBy = UnfinishedOperation::organization;
};
std::vector<HeldOriginal> originalsHeldByUnfinishedJournals(const std::vector<ChangeJournal>& journals);

// What a restore that kept changed files tells the user: for each "destination-kept" record (the
// first three, then how many more), which organised file stays and why, and where its original went
// back ("al buzón" for the inbox folder). None when no file was kept.
std::optional<std::string> keptFilesMessage(const ChangeJournal& journal, const std::filesystem::path& root,
                                            const std::optional<std::filesystem::path>& inbox);

// The catalog after a restore: starting from `current`, for each record in journal order the photo
// as the catalog knew it after the operation (at the record's destination) and as the copy taken
// before it knew it (at the source) are removed, and the freshly read file at the source, when
// `fresh` has it (keyed by path text), takes the former id, the user's personal data and the date
// assignment of before. The personal data kept are those of the photo after the operation only when
// that photo's date assignment names this journal (the user kept working on it); otherwise, as after
// an interrupted operation whose photos the catalog never recorded, those of before. A file kept at
// its destination ("destination-kept") stays one photo: every record at its place gives way to its
// fresh record (from `fresh` by the destination's path text), with the id and personal data of the
// photo the operation put there (a new id when its original took that one back). The photos removed
// that do not come back leave every story, and a proposed Moment left without photos goes (also from
// its Events); otherwise stories, ignored proposals, schema and root path stay as in `current`.
// Records still "staged" are passed over: the operation never touched their files, and their photos
// (which a later operation may have moved) stay as the catalog has them. So are the records an
// earlier run of this restore, cut short, had put back (`putBackEarlier`, ids as recordsPutBack
// gives them before the run): the scans since have read their files where they went back, and a
// later operation may have moved those photos again; only a photo this operation placed at the
// destination of one it "restored", whose file that run took away, leaves the catalog. `updated` is
// `now`.
Catalog mergeRestoredCatalog(const Catalog& current, const Catalog& before, const ChangeJournal& journal,
                             const std::unordered_map<std::string, PhotoAsset>& fresh,
                             const std::filesystem::path& root, Date now,
                             const std::unordered_set<Uuid>& putBackEarlier = {});

// The records of the journal that a restore already put back ("restored", "destination-kept"), by id:
// taken before a restore runs (again), so that its catalog merge knows what an earlier run did.
std::unordered_set<Uuid> recordsPutBack(const ChangeJournal& journal);

// Writes a completed organisation into the catalog: `moved` holds the new record of each journal
// record's destination, in journal order. A photo the catalog held at the record's source keeps its
// place in the list, its id and its personal data; any other is appended. Every moved photo gets
// the date assignment of its record (`changedAt`, the journal's id). `updated` is not changed.
void applyOrganization(Catalog& catalog, const ChangeJournal& journal, std::vector<PhotoAsset> moved,
                       const std::filesystem::path& root, Date changedAt);

} // namespace ulv
