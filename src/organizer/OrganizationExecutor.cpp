#include "organizer/OrganizationExecutor.h"
#include "organizer/Logging.h"

#include "catalog/AssetReader.h"
#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "catalog/OriginalsScan.h"
#include "catalog/PhotoDateCache.h"
#include "catalog/ReadPipeline.h"
#include "organizer/CaptureDateRewrite.h"
#include "organizer/FileSteps.h"
#include "organizer/JournalLog.h"
#include "organizer/JournalRestore.h"
#include "organizer/MoveChecks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <set>
#include <system_error>
#include <thread>

namespace ulv {

namespace {

using file_steps::Placement;

// Items whose staged copies are rewritten before their new dates are read back together: the
// capture-date reader's batch size.
constexpr std::size_t kVerificationBatch = 128;
// Records whose first state of the commit is made durable with one flush.
constexpr std::size_t kCommitGroup = 64;

std::string nameOf(const std::filesystem::path& path)
{
    return path.filename().string();
}

// Runs `task` for every index below `count` on up to one thread per processor core (the calling
// thread among them). After a failure no further index starts; the first failure in index order is
// thrown once every running task has ended.
template <typename Task> void runConcurrently(std::size_t count, const Task& task)
{
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count || failed.load()) {
                return;
            }
            try {
                task(i);
            } catch (...) {
                failures[i] = std::current_exception();
                failed = true;
            }
        }
    };
    {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < std::min(count, cores); ++t) {
            helpers.emplace_back(work);
        }
        work();
    }
    for (const auto& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// The tool reads back this many files in one run: a whole completion where it can, so that the tool
// starts once; bounded so that one answer and the reader's cache stay small.
constexpr std::size_t kReadBackRunSize = 4096;

class Execution
{
public:
    Execution(const ImportPlan& plan, const std::filesystem::path& dataDirectory,
              const ProgressCallback& progress, const CancellationToken& cancellation,
              const OrganizerServices& services)
        : m_plan(plan), m_dataDirectory(dataDirectory), m_progress(progress), m_cancellation(cancellation),
          m_files(*services.files),
          m_readAsset(services.readAsset ? services.readAsset : defaultAssetReader()),
          m_primeCaptureDates(captureDatePrimingFor(services.readAsset, services.primeCaptureDates)),
          m_rewrite(services.rewriteCaptureDate), m_makeBookmark(services.makeBookmark),
          m_folder(journalFolder(dataDirectory, plan.id)), m_places(m_files, plan.grantedRoots),
          m_log(m_files, m_folder)
    {
        if (!m_rewrite) {
            m_rewrite = [cancellation](const std::filesystem::path& file, Date date,
                                       const std::optional<std::string>& zone, bool isVideo) {
                CaptureDateRewriteConfig config;
                config.cancellation = cancellation;
                rewriteCaptureDate(file, date, zone, isVideo, config);
            };
        }
    }

    ChangeJournal run(const Catalog& catalog)
    {
        checkGrantedFolders();
        checkFreeSpace(m_plan.root, m_dataDirectory, m_plan.totalBytes(), m_files);
        checkPlanLocations(m_plan, m_dataDirectory, m_cancellation, m_files);
        setUp(catalog);
        try {
            prepare();
            commit();
            m_journal.state = std::string(journal_state::complete);
            m_log.setJournalState(journal_state::complete);
            m_log.fold(m_journal);
        } catch (const std::exception&) {
            const auto failure = std::current_exception();
            try {
                restoreChanges(m_journal, m_folder, m_plan.grantedRoots, m_files);
            } catch (const std::exception&) {
                throw OrganizationError(std::string(kRecoveryNeededPrefix) + m_folder.string() +
                                        ". No se borraron los respaldos.");
            }
            std::rethrow_exception(failure);
        }
        return m_journal;
    }

private:
    // Every source and destination lies in a folder granted with the plan, and those folders are
    // still the ones granted: an unplugged drive's empty mount point is never written into.
    void checkGrantedFolders()
    {
        const auto resolvedRoot = resolvedPath(m_plan.root);
        std::set<const GrantedFolder*> needed;
        for (const auto& item : m_plan.items) {
            const auto source = m_places.locate(item.source);
            if (!source) {
                throw OrganizationError("«" + nameOf(item.source) +
                                        "» no está en una carpeta autorizada para esta operación. Prepara "
                                        "de nuevo la vista previa.");
            }
            const auto destination = m_places.locate(item.destination);
            if (!destination ||
                !isInsideFolder(resolvedPath(item.destination.parent_path()) / "x", resolvedRoot)) {
                throw OrganizationError(std::string(kFolderLeadsOutsideMessage));
            }
            needed.insert(source->folder);
            needed.insert(destination->folder);
        }
        for (const GrantedFolder* folder : needed) {
            try {
                m_files.openGrantedFolder(*folder);
            } catch (const std::system_error&) {
                throw OrganizationError(unavailableFolderMessage(folder->path) + " No se movieron archivos.");
            }
        }
    }

    void setUp(const Catalog& catalog)
    {
        const auto changes = m_folder.parent_path();
        const bool changesExisted = m_files.linkStatus(changes).has_value();
        m_files.createDirectories(changes, 0700);
        // A journal folder is never reused: its manifest may be the only record of an earlier,
        // interrupted operation.
        if (m_files.linkStatus(m_folder)) {
            throw std::system_error(EEXIST, std::generic_category(), "mkdir " + m_folder.string());
        }
        m_files.createDirectories(m_folder / kOriginalsFolderName, 0700);
        m_files.createDirectories(m_folder / kStagedFolderName, 0700);
        const auto catalogCopy = m_folder / kCatalogBackupName;
        m_files.writeFileAtomically(catalogCopy, encodeCatalog(catalog, json::Layout::compact));

        m_journal.id = m_plan.id;
        m_journal.created = Date::now();
        m_journal.state = std::string(journal_state::preparing);
        m_journal.catalogBackup = catalogCopy;
        std::vector<std::string> bookmarks;
        for (const auto& root : m_plan.grantedRoots) {
            if (!m_makeBookmark) {
                break;
            }
            try {
                if (auto bookmark = m_makeBookmark(root.path)) {
                    bookmarks.push_back(std::move(*bookmark));
                }
            } catch (const std::exception& error) {
                // A root whose bookmark cannot be made is left out.
                qCWarning(organizerLog, "No bookmark for %s in the journal: %s", root.path.c_str(),
                          error.what());
            }
        }
        m_journal.accessBookmarks = std::move(bookmarks);
        m_journal.madeFolders = missingDestinationFolders();
        m_log.start(m_journal);
        // The journal folder's own entry must survive a power loss as well as its manifest.
        m_files.syncDirectory(changes);
        if (!changesExisted) {
            m_files.syncDirectory(changes.parent_path());
        }
    }

    // The folders below the granted folders that the commit will have to make, outermost first.
    std::vector<std::filesystem::path> missingDestinationFolders() const
    {
        std::vector<std::filesystem::path> missing;
        for (const auto& item : m_plan.items) {
            if (item.destination == item.source) {
                continue;
            }
            const auto below = m_places.locate(item.destination)->below.parent_path();
            std::vector<std::filesystem::path> chain;
            auto folder = item.destination.parent_path();
            for (auto part = below.begin(); part != below.end(); ++part) {
                chain.push_back(folder);
                folder = folder.parent_path();
            }
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                if (std::ranges::find(missing, *it) != missing.end()) {
                    continue;
                }
                try {
                    if (!m_files.linkStatus(*it)) {
                        missing.push_back(*it);
                    }
                } catch (const std::system_error& error) {
                    // Unknown is taken as the user's: the restore will leave it.
                    qCDebug(organizerLog, "Cannot tell whether %s exists: %s", it->c_str(), error.what());
                }
            }
        }
        return missing;
    }

    void prepare()
    {
        const int total = static_cast<int>(2 * m_plan.items.size());
        const bool assigned = m_plan.dateMode == ImportDateMode::assignedDate;
        for (std::size_t first = 0; first < m_plan.items.size(); first += kVerificationBatch) {
            const std::size_t last = std::min(m_plan.items.size(), first + kVerificationBatch);
            std::vector<std::filesystem::path> staged;
            for (std::size_t i = first; i < last; ++i) {
                staged.push_back(stageItem(m_plan.items[i]));
            }
            std::vector<std::optional<PhotoAsset>> rewritten(staged.size());
            if (assigned) {
                rewriteStagedCopies(first, staged);
                // The new dates of a whole batch are read back in one ExifTool run instead of one each,
                // and the copies are read (checksum, decoding check) at once.
                if (m_primeCaptureDates) {
                    m_primeCaptureDates(staged, m_cancellation);
                }
                runConcurrently(staged.size(), [&](std::size_t k) {
                    rewritten[k] = m_readAsset(staged[k], staged[k].parent_path(), false);
                });
            }
            for (std::size_t i = first; i < last; ++i) {
                const ImportItem& item = m_plan.items[i];
                const auto& copy = staged[i - first];
                ChangeRecord record;
                record.id = item.id;
                record.source = item.source;
                record.destination = item.destination;
                record.backup = m_folder / kOriginalsFolderName / copy.filename();
                record.beforeHash = item.originalHash;
                record.afterHash =
                    assigned ? verifyRewrittenCopy(item, copy, rewritten[i - first]) : item.originalHash;
                record.oldCapture = item.originalDate;
                record.assigned = item.assigned;
                record.state = std::string(record_state::staged);
                m_journal.records.push_back(record);
                // Flushed with the commit's first state: until then no original is touched.
                m_log.addRecord(record);
                report(static_cast<int>(i) + 1, total);
            }
        }
        // The backups are durable before any original is touched. The staged copies are not flushed:
        // only this run's commit uses them, and it copies them (flushed) to their places; after a
        // crash the restore works from the backups alone.
        m_files.syncDirectory(m_folder / kOriginalsFolderName);
    }

    // The verified backup and the verified staged copy of one item. Returns the staged copy's path.
    std::filesystem::path stageItem(const ImportItem& item)
    {
        m_cancellation.throwIfCancelled();
        const auto name = file_steps::copyName(item.id, item.source);
        const auto backup = m_folder / kOriginalsFolderName / name;
        const auto staged = m_folder / kStagedFolderName / name;
        m_files.copyFile(item.source, backup);
        // A backup with the preview's checksum proves the source unchanged too; otherwise the
        // source tells which of the two is at fault.
        if (m_files.sha256(backup) != item.originalHash) {
            if (m_files.sha256(item.source) != item.originalHash) {
                throw OrganizationError("«" + nameOf(item.source) +
                                        "» cambió después de la vista previa. Actualiza la operación.");
            }
            throw OrganizationError("El respaldo no pasó la verificación.");
        }
        m_files.copyFile(backup, staged);
        // Verified before ExifTool runs too: a rewritten copy is only ever compared with itself
        // later, so a damaged copy must be caught here.
        if (m_files.sha256(staged) != item.originalHash) {
            throw OrganizationError(m_plan.dateMode == ImportDateMode::captureMetadata
                                        ? "No se pudo verificar la conservación de los metadatos originales."
                                        : "La copia preparada no pasó la verificación.");
        }
        return staged;
    }

    // Each staged copy of the batch from item `first` on gets its assigned date, the ExifTool runs
    // (one per file) going on at once.
    void rewriteStagedCopies(std::size_t first, const std::vector<std::filesystem::path>& staged)
    {
        runConcurrently(staged.size(), [&](std::size_t k) {
            m_cancellation.throwIfCancelled();
            const ImportItem& item = m_plan.items[first + k];
            const auto original = m_readAsset(item.source, item.source.parent_path(), false);
            if (!original) {
                throw OrganizationError("No se pudo verificar el original.");
            }
            m_rewrite(staged[k], item.assigned, item.timezone, original->kind == "video");
        });
    }

    // The rewritten copy, as read back, must carry exactly the assigned date. Returns its SHA-256.
    std::string verifyRewrittenCopy(const ImportItem& item, const std::filesystem::path& staged,
                                    const std::optional<PhotoAsset>& rewritten)
    {
        const auto expected =
            PhotoDateCache::shared().formatDisplayDate(item.assigned, "yyyy:MM:dd HH:mm:ss");
        if (!rewritten || rewritten->state != AssetState::available || !rewritten->original.captureText ||
            *rewritten->original.captureText != expected) {
            throw OrganizationError("No se pudo verificar la nueva fecha en «" + nameOf(item.source) +
                                    "». No se movieron los originales.");
        }
        // The reader's full read already hashed the staged copy.
        return rewritten->sha256.empty() ? m_files.sha256(staged) : rewritten->sha256;
    }

    // The records are committed in groups. A record's first state of the commit ("copying", or
    // "replacing" for an original replaced at its own place) lets the restore undo it whatever its
    // files look like, also before anything of it was done; so the states of a whole group are made
    // durable with one flush before the group's first change, instead of one flush per file.
    void commit()
    {
        m_journal.state = std::string(journal_state::committing);
        m_log.setJournalState(journal_state::committing);
        const std::size_t count = m_journal.records.size();
        for (std::size_t first = 0; first < count; first += kCommitGroup) {
            const std::size_t last = std::min(count, first + kCommitGroup);
            for (std::size_t j = first; j < last; ++j) {
                checkBeforeCommit(m_journal.records[j]);
            }
            for (std::size_t j = first; j < last; ++j) {
                ChangeRecord& record = m_journal.records[j];
                if (!isUntouched(record)) {
                    setState(record, record.destination == record.source ? record_state::replacing
                                                                         : record_state::copying);
                }
            }
            m_log.flush();
            for (std::size_t j = first; j < last; ++j) {
                commitRecord(m_journal.records[j]);
                report(static_cast<int>(count + j + 1), static_cast<int>(2 * count));
            }
        }
    }

    // A file that already sits at its place with its own date is left as it is.
    bool isUntouched(const ChangeRecord& record) const
    {
        return record.destination == record.source && m_plan.dateMode == ImportDateMode::captureMetadata;
    }

    // Before anything is made for the record: its original is unchanged, so that a changed original
    // stops the operation while its place is still the original's alone, and its destination is free
    // (its folders are made).
    void checkBeforeCommit(const ChangeRecord& record) const
    {
        m_cancellation.throwIfCancelled();
        const bool inPlace = record.destination == record.source;
        if (!isUntouched(record) &&
            m_files.sha256At(openFolder(record.source, false), nameOf(record.source)) != record.beforeHash) {
            throw OrganizationError("Un original cambió durante la preparación. Se detuvo la operación.");
        }
        const OpenFolder destination = openFolder(record.destination, !inPlace);
        if (!inPlace && m_files.statusAt(destination, nameOf(record.destination))) {
            throw destinationTaken();
        }
    }

    void commitRecord(ChangeRecord& record)
    {
        m_cancellation.throwIfCancelled();
        const auto sourceName = nameOf(record.source);
        const auto destinationName = nameOf(record.destination);
        const auto staged = stagedPathOf(m_folder, record);
        if (isUntouched(record)) {
            // The file already sits at its place with its own date.
        } else if (record.destination == record.source) {
            try {
                file_steps::placeVerifiedCopy(m_files, staged, openFolder(record.destination, false),
                                              destinationName, record.id, record.afterHash,
                                              Placement::replaceExisting,
                                              "La copia de destino no pasó la verificación.",
                                              record.beforeHash, changedDuringTheMove());
            } catch (const file_steps::ChangedFileError&) {
                // The file found there stays as it is, and nothing of this record was done.
                setState(record, record_state::restored);
                throw;
            }
        } else {
            FileIdentity placed;
            const OpenFolder destination = openFolder(record.destination, false);
            try {
                placed = file_steps::placeVerifiedCopy(m_files, staged, destination, destinationName,
                                                       record.id, record.afterHash, Placement::publishNew,
                                                       "La copia de destino no pasó la verificación.");
            } catch (const std::system_error& error) {
                if (error.code().value() == EEXIST && error.code().category() == std::generic_category()) {
                    throw destinationTaken();
                }
                throw;
            }
            setState(record, record_state::destinationCreated);
            // The copy must be found where the journal says before its original goes: walked to
            // afresh, in case a folder on the way was swapped meanwhile.
            std::optional<FileStatus> found;
            try {
                found = m_files.statusAt(openFolder(record.destination, false), destinationName);
            } catch (const OrganizationError&) {
                // A link where a folder was: the copy is not where the journal says.
            }
            if (!found || FileIdentity{found->device, found->inode} != placed) {
                // It went into the folder as it was opened, wherever that is now: taken back out
                // through that folder, so that the photo is not left in two places.
                file_steps::removeVerifiedFile(m_files, destination, destinationName, record.id,
                                               record.afterHash, std::string(kFolderLeadsOutsideMessage));
                m_files.syncFolder(destination);
                setState(record, record_state::restored);
                throw OrganizationError(std::string(kFolderLeadsOutsideMessage));
            }
            const OpenFolder source = openFolder(record.source, false);
            try {
                file_steps::removeVerifiedFile(m_files, source, sourceName, record.id, record.beforeHash,
                                               changedDuringTheMove());
            } catch (const file_steps::ChangedFileError&) {
                // The file found at the source stays; the organised copy of the one that was there
                // goes, so that the restore finds this record undone.
                file_steps::removeVerifiedFile(m_files, destination, destinationName, record.id,
                                               record.afterHash, changedDuringTheMove());
                m_files.syncFolder(destination);
                setState(record, record_state::restored);
                throw;
            }
            m_files.syncFolder(source);
        }
        setState(record, record_state::committed);
    }

    // The folder of a file in a granted folder, reached without following a link; a link or a file
    // where a folder should be means the folder leads elsewhere now.
    OpenFolder openFolder(const std::filesystem::path& file, bool create) const
    {
        try {
            return m_places.folderOf(file, create);
        } catch (const std::system_error& error) {
            if (file_steps::isFolderInTheWay(error)) {
                throw OrganizationError(std::string(kFolderLeadsOutsideMessage));
            }
            throw;
        }
    }

    // The file found at the source stays as it is, and the operation stops.
    static std::string changedDuringTheMove() { return "El archivo de origen cambió durante el movimiento."; }

    static OrganizationError destinationTaken()
    {
        return OrganizationError("El destino ya existe. Se detuvo la operación sin sobrescribirlo.");
    }

    // Journalled; flushed by the caller where a change of the user's files needs it.
    void setState(ChangeRecord& record, std::string_view state)
    {
        record.state = std::string(state);
        m_log.setRecordState(record.id, state);
    }

    void report(int done, int total) const
    {
        if (m_progress) {
            m_progress(done, total);
        }
    }

    const ImportPlan& m_plan;
    std::filesystem::path m_dataDirectory;
    const ProgressCallback& m_progress;
    CancellationToken m_cancellation;
    FileOperations& m_files;
    AssetReadFunction m_readAsset;
    CaptureDatePriming m_primeCaptureDates;
    CaptureDateRewriter m_rewrite;
    BookmarkMaker m_makeBookmark;
    std::filesystem::path m_folder;
    file_steps::GrantedPlaces m_places;
    JournalLog m_log;
    ChangeJournal m_journal;
};

} // namespace

CaptureDatePriming defaultCaptureDatePriming()
{
    return [](const std::vector<std::filesystem::path>& files, const CancellationToken& cancellation) {
        try {
            CaptureMetadataReader::shared().readCaptureDates(files, cancellation);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            // Each copy is then read on its own, which reports its own failure.
            qCDebug(organizerLog, "Reading the capture dates together failed: %s", error.what());
        }
    };
}

CaptureDatePriming captureDatePrimingFor(const AssetReadFunction& readAsset, CaptureDatePriming priming)
{
    if (!priming && !readAsset) {
        return defaultCaptureDatePriming();
    }
    return priming;
}

std::size_t assetReadingThreads()
{
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

std::vector<std::optional<PhotoAsset>> readFilesInBatches(const std::vector<std::filesystem::path>& files,
                                                          const std::filesystem::path& root,
                                                          const OrganizerServices& services)
{
    std::vector<std::optional<PhotoAsset>> assets;
    assets.reserve(files.size());
    if (!services.readAsset) {
        // The real reader: the files are hashed and decoded while the tool reads their capture
        // dates, which are added to each record once its run has ended.
        const CaptureDatePriming prime =
            captureDatePrimingFor(services.readAsset, services.primeCaptureDates);
        ReadPipeline<std::optional<PhotoAsset>> reads(
            files.size(), kReadBackRunSize, assetReadingThreads(),
            [&](std::size_t first, std::size_t end, const CancellationToken& stop) {
                prime({files.begin() + static_cast<std::ptrdiff_t>(first),
                       files.begin() + static_cast<std::ptrdiff_t>(end)},
                      stop);
            },
            [&](std::size_t index) { return readAssetApartFromCaptureDates(files[index], root, false); },
            CancellationToken(), ReadPipelineOptions{.readAhead = true});
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::optional<PhotoAsset> asset = reads.take(i);
            if (asset) {
                addCaptureDates(*asset, files[i]);
            }
            assets.push_back(std::move(asset));
        }
        return assets;
    }
    const CaptureDatePriming prime = captureDatePrimingFor(services.readAsset, services.primeCaptureDates);
    ReadPipeline<std::optional<PhotoAsset>>::Prepare primeSlice;
    if (prime) {
        primeSlice = [&](std::size_t first, std::size_t end, const CancellationToken& stop) {
            prime(std::vector<std::filesystem::path>(files.begin() + static_cast<std::ptrdiff_t>(first),
                                                     files.begin() + static_cast<std::ptrdiff_t>(end)),
                  stop);
        };
    }
    ReadPipeline<std::optional<PhotoAsset>> reads(
        files.size(), kScanCaptureRunSize, assetReadingThreads(), std::move(primeSlice),
        [&](std::size_t index) { return services.readAsset(files[index], root, false); },
        CancellationToken());
    for (std::size_t i = 0; i < files.size(); ++i) {
        assets.push_back(reads.take(i));
    }
    return assets;
}

std::vector<std::optional<PhotoAsset>> readMovedFiles(const std::vector<ChangeRecord>& records,
                                                      const std::filesystem::path& root,
                                                      const OrganizerServices& services)
{
    std::vector<std::filesystem::path> destinations;
    destinations.reserve(records.size());
    for (const ChangeRecord& record : records) {
        destinations.push_back(record.destination);
    }
    return readFilesInBatches(destinations, root, services);
}

AssetReadFunction defaultAssetReader()
{
    return [](const std::filesystem::path& file, const std::filesystem::path& root, bool quick) {
        return readAsset(file, root, nullptr, quick);
    };
}

ChangeJournal executeOrganization(const ImportPlan& plan, const std::filesystem::path& dataDirectory,
                                  const Catalog& catalog, const ProgressCallback& progress,
                                  const CancellationToken& cancellation, const OrganizerServices& services)
{
    Execution execution(plan, dataDirectory, progress, cancellation, services);
    return execution.run(catalog);
}

} // namespace ulv
