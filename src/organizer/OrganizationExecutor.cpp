#include "organizer/OrganizationExecutor.h"

#include "catalog/AssetReader.h"
#include "catalog/CaptureMetadataReader.h"
#include "catalog/CatalogCoding.h"
#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "organizer/CaptureDateRewrite.h"
#include "organizer/FileSteps.h"
#include "organizer/JournalRestore.h"
#include "organizer/MoveChecks.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace ulv {

namespace {

using file_steps::Placement;

// Items whose staged copies are rewritten before their new dates are read back together: the
// capture-date reader's batch size.
constexpr std::size_t kVerificationBatch = 128;

std::string nameOf(const std::filesystem::path& path)
{
    return path.filename().string();
}

class Execution
{
public:
    Execution(const ImportPlan& plan, const std::filesystem::path& dataDirectory,
              const ProgressCallback& progress, const CancellationToken& cancellation,
              const OrganizerServices& services)
        : m_plan(plan), m_dataDirectory(dataDirectory), m_progress(progress), m_cancellation(cancellation),
          m_files(*services.files),
          m_readAsset(services.readAsset ? services.readAsset : defaultAssetReader()),
          m_primeCaptureDates(services.primeCaptureDates), m_rewrite(services.rewriteCaptureDate),
          m_makeBookmark(services.makeBookmark), m_folder(journalFolder(dataDirectory, plan.id)),
          m_resolvedRoot(resolvedPath(plan.root))
    {
        if (!m_primeCaptureDates && !services.readAsset) {
            m_primeCaptureDates = defaultCaptureDatePriming();
        }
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
        checkFreeSpace(m_plan.root, m_dataDirectory, m_plan.totalBytes(), m_files);
        checkPlanLocations(m_plan, m_dataDirectory, m_cancellation, m_files);
        setUp(catalog);
        try {
            prepare();
            commit();
            m_journal.state = std::string(journal_state::complete);
            writeManifest(m_journal, m_folder, m_files);
        } catch (const std::exception&) {
            const auto failure = std::current_exception();
            try {
                restoreChanges(m_journal, m_folder, allowedRoots(), m_files);
            } catch (const std::exception&) {
                throw OrganizationError(std::string(kRecoveryNeededPrefix) + m_folder.string() +
                                        ". No se borraron los respaldos.");
            }
            std::rethrow_exception(failure);
        }
        return m_journal;
    }

private:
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
                if (auto bookmark = m_makeBookmark(root)) {
                    bookmarks.push_back(std::move(*bookmark));
                }
            } catch (const std::exception&) {
                // A root whose bookmark cannot be made is left out.
            }
        }
        m_journal.accessBookmarks = std::move(bookmarks);
        writeManifest(m_journal, m_folder, m_files);
        // The journal folder's own entry must survive a power loss as well as its manifest.
        m_files.syncDirectory(changes);
        if (!changesExisted) {
            m_files.syncDirectory(changes.parent_path());
        }
    }

    void prepare()
    {
        const int total = static_cast<int>(2 * m_plan.items.size());
        for (std::size_t first = 0; first < m_plan.items.size(); first += kVerificationBatch) {
            const std::size_t last = std::min(m_plan.items.size(), first + kVerificationBatch);
            std::vector<std::filesystem::path> staged;
            for (std::size_t i = first; i < last; ++i) {
                staged.push_back(stageItem(m_plan.items[i]));
            }
            // The new dates of a whole batch are read back in one ExifTool run instead of one each.
            if (m_plan.dateMode == ImportDateMode::assignedDate && m_primeCaptureDates) {
                m_primeCaptureDates(staged, m_cancellation);
            }
            for (std::size_t i = first; i < last; ++i) {
                const ImportItem& item = m_plan.items[i];
                const auto& copy = staged[i - first];
                const std::string afterHash = m_plan.dateMode == ImportDateMode::assignedDate
                                                  ? verifyRewrittenCopy(item, copy)
                                                  : item.originalHash;
                ChangeRecord record;
                record.id = item.id;
                record.source = item.source;
                record.destination = item.destination;
                record.backup = m_folder / kOriginalsFolderName / copy.filename();
                record.beforeHash = item.originalHash;
                record.afterHash = afterHash;
                record.oldCapture = item.originalDate;
                record.assigned = item.assigned;
                record.state = std::string(record_state::staged);
                m_journal.records.push_back(record);
                writeManifest(m_journal, m_folder, m_files);
                report(static_cast<int>(i) + 1, total);
            }
        }
        // Backups and staged copies are durable before any original is removed.
        m_files.syncDirectory(m_folder / kOriginalsFolderName);
        m_files.syncDirectory(m_folder / kStagedFolderName);
    }

    // The verified backup and the verified staged copy of one item, the copy rewritten with its
    // assigned date. Returns the staged copy's path.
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
        if (m_plan.dateMode == ImportDateMode::assignedDate) {
            const auto original = m_readAsset(item.source, item.source.parent_path(), false);
            if (!original) {
                throw OrganizationError("No se pudo verificar el original.");
            }
            m_rewrite(staged, item.assigned, item.timezone, original->kind == "video");
            // ExifTool writes a new file and renames it without flushing.
            m_files.syncFile(staged);
        }
        return staged;
    }

    // Reads the rewritten copy back: it must carry exactly the assigned date. Returns its SHA-256.
    std::string verifyRewrittenCopy(const ImportItem& item, const std::filesystem::path& staged)
    {
        const auto rewritten = m_readAsset(staged, staged.parent_path(), false);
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

    void commit()
    {
        m_journal.state = std::string(journal_state::committing);
        writeManifest(m_journal, m_folder, m_files);
        const int count = static_cast<int>(m_journal.records.size());
        for (int j = 0; j < count; ++j) {
            ChangeRecord& record = m_journal.records[static_cast<std::size_t>(j)];
            m_cancellation.throwIfCancelled();
            const bool inPlace = record.destination == record.source;
            const bool untouched = inPlace && m_plan.dateMode == ImportDateMode::captureMetadata;
            // Checked before anything is made for the record, so that a changed original stops the
            // operation while its place is still the original's alone.
            if (!untouched && m_files.sha256(record.source) != record.beforeHash) {
                throw OrganizationError("Un original cambió durante la preparación. Se detuvo la operación.");
            }
            if (!inPlace && m_files.linkStatus(record.destination)) {
                throw destinationTaken();
            }
            const auto destinationFolder = record.destination.parent_path();
            // The folders may have changed since planning (a year folder replaced by a link): nothing
            // is made or written through a link that leads out of the library.
            if (!isInsideFolder(resolvedPath(destinationFolder) / "x", m_resolvedRoot)) {
                throw OrganizationError("La carpeta de destino apunta fuera de la ubicación elegida.");
            }
            file_steps::createDurableFolders(m_files, destinationFolder);
            const auto staged = stagedPathOf(m_folder, record);
            if (untouched) {
                // The file already sits at its place with its own date.
            } else if (inPlace) {
                setState(record, record_state::replacing);
                file_steps::placeVerifiedCopy(m_files, staged, record.destination, record.id,
                                              record.afterHash, Placement::replaceExisting,
                                              "La copia de destino no pasó la verificación.");
            } else {
                setState(record, record_state::copying);
                try {
                    file_steps::placeVerifiedCopy(m_files, staged, record.destination, record.id,
                                                  record.afterHash, Placement::publishNew,
                                                  "La copia de destino no pasó la verificación.");
                } catch (const std::system_error& error) {
                    if (error.code().value() == EEXIST &&
                        error.code().category() == std::generic_category()) {
                        throw destinationTaken();
                    }
                    throw;
                }
                setState(record, record_state::destinationCreated);
                if (m_files.sha256(record.source) != record.beforeHash) {
                    throw OrganizationError("El archivo de origen cambió durante el movimiento.");
                }
                m_files.removeFile(record.source);
                m_files.syncDirectory(record.source.parent_path());
            }
            setState(record, record_state::committed);
            report(count + j + 1, 2 * count);
        }
    }

    static OrganizationError destinationTaken()
    {
        return OrganizationError("El destino ya existe. Se detuvo la operación sin sobrescribirlo.");
    }

    void setState(ChangeRecord& record, std::string_view state)
    {
        record.state = std::string(state);
        writeManifest(m_journal, m_folder, m_files);
    }

    void report(int done, int total) const
    {
        if (m_progress) {
            m_progress(done, total);
        }
    }

    std::vector<std::filesystem::path> allowedRoots() const
    {
        std::vector<std::filesystem::path> roots = {m_plan.root};
        for (const auto& item : m_plan.items) {
            roots.push_back(item.source.parent_path());
        }
        return roots;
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
    std::filesystem::path m_resolvedRoot;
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
        } catch (const std::exception&) {
            // Each copy is then read on its own, which reports its own failure.
        }
    };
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
