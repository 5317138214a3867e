#include "organizer/OrganizationPlanner.h"
#include "organizer/Logging.h"

#include "catalog/CaptureCandidates.h"
#include "catalog/CatalogErrors.h"
#include "catalog/PhotoDateCache.h"
#include "catalog/ReadPipeline.h"
#include "organizer/MoveChecks.h"
#include "platform/IcuDates.h"
#include "platform/Utf8.h"

#include <QString>

#include <linux/fs.h>
#include <linux/magic.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace ulv {

namespace {

// Not every kernel header names these.
constexpr std::int64_t kExfatMagic = 0x2011BAB0;
constexpr std::int64_t kCifsMagic = 0xFF534D42;
constexpr std::int64_t kSmb2Magic = 0xFE534D42;
constexpr std::int64_t kHfsMagic = 0x4244;
constexpr std::int64_t kHfsPlusMagic = 0x482b;
constexpr std::uint32_t kCaseFoldFlag = 0x40000000; // FS_CASEFOLD_FL

int daysInMonth(const AppCalendar& calendar, int year, int month)
{
    const Date first = calendar.date(year, month, 1);
    const Date next = calendar.date(year, month + 1, 1);
    return static_cast<int>((next.seconds - first.seconds) / 86400.0 + 0.5);
}

// "«a.jpg»", "«a.jpg» y «b.jpg»", "«a.jpg», «b.jpg» y «c.jpg»": every file left out for `reason`;
// none when there is none.
std::optional<std::pair<std::string, std::size_t>> namesLeftOut(const std::vector<SkippedImportItem>& skipped,
                                                                std::string_view reason)
{
    std::vector<std::string> names;
    for (const SkippedImportItem& item : skipped) {
        if (item.reason == reason) {
            names.push_back("«" + item.source.filename().string() + "»");
        }
    }
    if (names.empty()) {
        return std::nullopt;
    }
    std::string listed = names[0];
    for (std::size_t i = 1; i + 1 < names.size(); ++i) {
        listed += ", " + names[i];
    }
    if (names.size() > 1) {
        listed += " y " + names.back();
    }
    return std::pair(std::move(listed), names.size());
}

// The refusal of a drop in which no file could be read: it names every one, so the user need not
// find them one drop at a time. None when no file was left out as unreadable.
std::optional<std::string> unreadableFilesRefusal(const std::vector<SkippedImportItem>& skipped)
{
    const auto names = namesLeftOut(skipped, skip_reason::unreadable);
    if (!names) {
        return std::nullopt;
    }
    if (names->second == 1) {
        return "No se puede organizar " + names->first +
               ": no tiene una lectura válida. Permanece en el buzón.";
    }
    return "No se pueden organizar " + names->first +
           ": no tienen una lectura válida. Permanecen en el buzón.";
}

// The refusal of a plan whose only files unfinished operations hold: it names them, what holds them
// and where that operation is restored.
std::optional<std::string> heldFilesRefusal(const std::vector<SkippedImportItem>& skipped)
{
    struct Holder
    {
        std::string_view reason;
        std::string_view operation;
        std::string_view whatToDo;
    };
    constexpr Holder holders[] = {
        {skip_reason::heldByUnfinishedOperation, "una organización", "restáurala primero"},
        {skip_reason::heldByUnfinishedRestore, "una restauración", "vuelve a restaurarla primero"},
    };
    std::string refusal;
    for (const Holder& holder : holders) {
        const auto names = namesLeftOut(skipped, holder.reason);
        if (!names) {
            continue;
        }
        const bool one = names->second == 1;
        refusal += std::string(refusal.empty() ? "" : " ") +
                   (one ? "No se organizó " : "No se organizaron ") + names->first + ": " +
                   std::string(holder.operation) + " anterior que se interrumpió antes de terminar " +
                   (one ? "lo dejó pendiente" : "los dejó pendientes") +
                   ". Ábrela en Historial, donde aparece como «Requiere revisión», y " +
                   std::string(holder.whatToDo) + ".";
    }
    if (refusal.empty()) {
        return std::nullopt;
    }
    return refusal;
}

bool hasAsciiLetter(const std::string& name)
{
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

std::string swapAsciiCase(std::string name)
{
    for (auto& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

std::string foldedName(const std::string& name)
{
    return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toCaseFolded().toStdString();
}

bool sameFile(const FileStatus& a, const FileStatus& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// A candidate after the checks made before any file is read. Its path goes into the plan once it
// has been planned and is emptied here: a large inbox then holds each path once.
struct Candidate
{
    std::filesystem::path path;           // standardised, links resolved
    std::exception_ptr error;             // ends planning at this candidate
    std::optional<std::string_view> skip; // left out without being read
    std::optional<std::size_t> read;      // its place among the files read; absent for a repeat
};

// What reading one file gave: the record the item is made from, or why the file is left out.
struct FileReading
{
    std::optional<PhotoAsset> asset;
    std::optional<std::string_view> skip; // automatic arrangement only
    std::optional<Date> date;             // automatic arrangement: the capture date read
};

class Planner
{
public:
    Planner(Date target, DropPrecision precision, ImportDateMode mode, const ProgressCallback& progress,
            const CancellationToken& cancellation, const PlannerServices& services,
            const std::vector<HeldOriginal>& held)
        : m_target(target), m_precision(precision), m_mode(mode), m_progress(progress),
          m_cancellation(cancellation), m_files(*services.files),
          m_readAsset(services.readAsset ? services.readAsset : defaultAssetReader()),
          m_scanFolder(services.scanFolder),
          m_primeCaptureDates(captureDatePrimingFor(services.readAsset, services.primeCaptureDates))
    {
        for (const HeldOriginal& original : held) {
            m_held.emplace(original.source.native(), original);
        }
        if (!m_scanFolder) {
            m_scanFolder = [](const std::filesystem::path& folder, const CancellationToken& token) {
                return scanOriginals(folder, {}, token);
            };
        }
    }

    ImportPlan run(std::vector<std::filesystem::path> sources, const std::filesystem::path& root,
                   SharedFileAccess fileAccess)
    {
        ImportPlan plan;
        plan.id = Uuid::random();
        if (!fileAccess) {
            auto entries = sources;
            entries.push_back(root);
            fileAccess = makeFileAccess(entries);
        }
        plan.fileAccess = std::move(fileAccess);
        m_root = resolvedPath(root);
        if (isProtectedLocation(m_root)) {
            throw OrganizationError(std::string(kProtectedDestinationMessage));
        }
        plan.root = m_root;
        plan.target = m_target;
        plan.precision = m_precision;
        plan.dateMode = m_mode;

        std::vector<std::filesystem::path> candidates = gatherCandidates(std::move(sources));
        const int count = static_cast<int>(candidates.size());
        // The candidates read, by their place in `checked`.
        std::vector<std::size_t> toRead;
        std::vector<Candidate> checked = checkCandidates(std::move(candidates), toRead);
        plan.items.reserve(toRead.size());

        // The files are read on several threads (each full read decodes the whole picture), while the
        // capture dates of the next slice are read; the plan is made in candidate order. A candidate's
        // path is read there only before its result can be taken, so the loop below may move it away
        // once taken.
        ReadPipeline<FileReading>::Prepare primeSlice;
        if (m_primeCaptureDates) {
            primeSlice = [&](std::size_t first, std::size_t end, const CancellationToken& stop) {
                std::vector<std::filesystem::path> slice;
                slice.reserve(end - first);
                for (std::size_t k = first; k < end; ++k) {
                    slice.push_back(checked[toRead[k]].path);
                }
                m_primeCaptureDates(slice, stop);
            };
        }
        ReadPipeline<FileReading> reads(
            toRead.size(), kCaptureBatchSize, assetReadingThreads(), std::move(primeSlice),
            [&](std::size_t index) { return readFile(checked[toRead[index]].path); }, m_cancellation);

        for (int i = 0; i < count; ++i) {
            try {
                m_cancellation.throwIfCancelled();
                if (static_cast<std::size_t>(i) >= checked.size()) {
                    throw CancelledError(); // the checks stopped when the planning was cancelled
                }
                Candidate& candidate = checked[static_cast<std::size_t>(i)];
                if (candidate.error) {
                    std::rethrow_exception(candidate.error);
                }
                if (candidate.skip) {
                    skip(plan, std::move(candidate.path), *candidate.skip);
                } else if (candidate.read) {
                    FileReading reading = reads.take(*candidate.read);
                    planFile(std::move(candidate.path), std::move(reading), plan);
                }
            } catch (...) {
                report(i + 1, count);
                throw;
            }
            report(i + 1, count);
        }
        if (plan.items.empty()) {
            if (auto refusal = heldFilesRefusal(plan.skipped)) {
                throw OrganizationError(std::move(*refusal));
            }
        }
        if (plan.items.empty() && m_mode == ImportDateMode::assignedDate) {
            if (auto refusal = unreadableFilesRefusal(plan.skipped)) {
                throw OrganizationError(std::move(*refusal));
            }
        }
        if (plan.items.empty()) {
            throw OrganizationError(
                m_mode == ImportDateMode::captureMetadata
                    ? "Ningún archivo pendiente tiene una fecha de captura válida en sus "
                      "metadatos. Permanecen en el buzón; puedes arrastrarlos a una fecha "
                      "para asignársela."
                    : "No se encontraron fotografías o vídeos compatibles en lo que "
                      "arrastraste.");
        }
        return plan;
    }

private:
    std::vector<std::filesystem::path> gatherCandidates(std::vector<std::filesystem::path> sources)
    {
        std::vector<std::filesystem::path> candidates;
        candidates.reserve(sources.size());
        for (auto& source : sources) {
            const auto status = m_files.linkStatus(source);
            if (!status) {
                throw std::system_error(ENOENT, std::generic_category(), "lstat " + source.string());
            }
            if (status->isSymlink()) {
                continue;
            }
            if (status->isDirectory()) {
                const auto scan = m_scanFolder(source, m_cancellation);
                if (!scan.complete) {
                    throw OrganizationError("No se pudo leer completa la carpeta que arrastraste.");
                }
                for (const auto& asset : scan.assets) {
                    if (asset.state == AssetState::available) {
                        candidates.push_back(source / asset.relativePath);
                    }
                }
                continue;
            }
            candidates.push_back(std::move(source));
        }
        return candidates;
    }

    // Everything about the candidates that does not read them, in their order: their paths, repeats,
    // the places and files that end planning, and which files are read. Stops at the first candidate
    // that ends planning (nothing after it is read) or when planning is cancelled. `toRead` gets the
    // places of the candidates to read, in order.
    std::vector<Candidate> checkCandidates(std::vector<std::filesystem::path> candidates,
                                           std::vector<std::size_t>& toRead)
    {
        std::vector<Candidate> checked;
        checked.reserve(candidates.size());
        toRead.reserve(candidates.size());
        std::unordered_set<std::string> visited;
        for (auto& source : candidates) {
            if (m_cancellation.isCancelled()) {
                break;
            }
            Candidate& candidate = checked.emplace_back();
            try {
                candidate.path = resolvedPath(source);
                source = std::filesystem::path();
                if (isInsidePhotoLibrary(candidate.path)) {
                    throw CatalogError(CatalogError::Case::photosLibrary);
                }
                if (!visited.insert(candidate.path.native()).second) {
                    continue;
                }
                checkMovableSource(candidate.path, m_files);
                // The catalog's JSON text cannot hold such a name: the organisation would move the
                // file and then fail to record it.
                if (!isValidUtf8(candidate.path.filename().native())) {
                    if (m_mode == ImportDateMode::captureMetadata) {
                        candidate.skip = skip_reason::nameNotText;
                        continue;
                    }
                    throw OrganizationError("No se puede organizar «" +
                                            toValidUtf8(candidate.path.filename().native()) +
                                            "»: su nombre no es texto válido y no se podría guardar en el "
                                            "índice. Cámbiale el nombre y vuelve a arrastrarlo.");
                }
            } catch (...) {
                candidate.error = std::current_exception();
                break;
            }
            candidate.read = toRead.size();
            toRead.push_back(checked.size() - 1);
        }
        return checked;
    }

    // Reads one file as its date mode asks. Runs on the pipeline's reading threads.
    FileReading readFile(const std::filesystem::path& path) const
    {
        FileReading reading;
        if (m_mode == ImportDateMode::assignedDate) {
            reading.asset = m_readAsset(path, path.parent_path(), false);
            return reading;
        }
        const auto quick = m_readAsset(path, path.parent_path(), true);
        if (!quick || quick->state != AssetState::available) {
            reading.skip = skip_reason::unreadable;
        } else if (quick->original.dateMetadataVerified == false) {
            reading.skip = skip_reason::unverified;
        } else if (hasDateConflict(
                       quick->original.captureCandidates.value_or(std::vector<CaptureDateCandidate>{}))) {
            reading.skip = skip_reason::conflicting;
        } else if (const auto quickDate = captureDateOf(quick->original.captureText); !quickDate) {
            reading.skip = skip_reason::noDate;
        } else {
            auto full = m_readAsset(path, path.parent_path(), false);
            if (!full || full->state != AssetState::available ||
                captureDateOf(full->original.captureText) != quickDate) {
                reading.skip = skip_reason::changedWhileReading;
            } else {
                reading.asset = std::move(full);
                reading.date = quickDate;
            }
        }
        return reading;
    }

    void planFile(std::filesystem::path path, FileReading reading, ImportPlan& plan)
    {
        try {
            planReadFile(path, std::move(reading), plan);
        } catch (const std::system_error& error) {
            // The destination's path is longer than the system allows: this file cannot go there,
            // the others still can.
            if (error.code() != std::errc::filename_too_long) {
                throw;
            }
            skip(plan, std::move(path), skip_reason::nameTooLong);
        }
    }

    // Moves `path` into the plan, as an item or a file left out, or leaves it as it was when it throws.
    void planReadFile(std::filesystem::path& path, FileReading reading, ImportPlan& plan)
    {
        if (const auto heldBy = reading.asset ? holderOf(path, *reading.asset) : std::nullopt) {
            skip(plan, std::move(path),
                 *heldBy == UnfinishedOperation::restore ? skip_reason::heldByUnfinishedRestore
                                                         : skip_reason::heldByUnfinishedOperation);
            return;
        }
        if (m_mode == ImportDateMode::captureMetadata) {
            if (reading.skip) {
                skip(plan, std::move(path), *reading.skip);
            } else {
                plan.items.push_back(makeItem(path, *reading.asset, *reading.date));
            }
            return;
        }
        // As in the automatic arrangement, an unreadable file stays in the inbox and the others go.
        if (!reading.asset || reading.asset->state != AssetState::available) {
            skip(plan, std::move(path), skip_reason::unreadable);
            return;
        }
        const auto photoDate = captureDateOf(reading.asset->original.captureText);
        plan.items.push_back(
            makeItem(path, *reading.asset, dropTargetDate(photoDate, m_target, m_precision)));
    }

    // The unfinished operation that holds this very file (at its original's place, with its content).
    std::optional<UnfinishedOperation> holderOf(const std::filesystem::path& path,
                                                const PhotoAsset& asset) const
    {
        const auto [first, last] = m_held.equal_range(path.native());
        const auto found =
            std::find_if(first, last, [&](const auto& held) { return held.second.sha256 == asset.sha256; });
        if (found == last) {
            return std::nullopt;
        }
        return found->second.heldBy;
    }

    static void skip(ImportPlan& plan, std::filesystem::path path, std::string_view reason)
    {
        SkippedImportItem skipped;
        skipped.source = std::move(path);
        skipped.reason = std::string(reason);
        plan.skipped.push_back(std::move(skipped));
    }

    // Empties `path` (the item keeps its text) only once nothing can throw any more.
    ImportItem makeItem(std::filesystem::path& path, const PhotoAsset& asset, Date assigned)
    {
        ImportItem item;
        item.destination = destinationFor(path, assigned);
        item.source = path;
        item.originalHash = asset.sha256;
        item.originalDate = asset.original.captureText;
        item.assigned = assigned;
        item.timezone = asset.original.offset;
        item.sourceBytes = asset.bytes;
        item.dateSource = asset.original.captureDisplayText();
        path = std::filesystem::path();
        return item;
    }

    std::filesystem::path destinationFor(const std::filesystem::path& source, Date date)
    {
        // Written without the shared cache of date texts: a large inbox would fill it with a text for
        // every second a photo was taken.
        std::string folderText;
        PhotoDateCache::shared().appendDisplayDate(folderText, date, "yyyy/MM");
        const auto folder = resolvedPath(m_root / folderText);
        if (!isInsideFolder(folder, m_root)) {
            throw OrganizationError("La carpeta de destino apunta fuera de la ubicación elegida.");
        }
        const bool foldCase = foldsCase(folder);
        const auto keyOf = [&](const std::filesystem::path& candidate) {
            return foldCase ? folder.native() + "/" + foldedName(candidate.filename().string())
                            : candidate.native();
        };
        const auto name = source.filename();
        const auto stem = name.stem().string();
        const auto extension = name.extension().string();
        std::optional<FileStatus> sourceStatus;
        auto candidate = folder / fittedName(stem, "", extension);
        for (int k = 2;; ++k) {
            if (m_planned.count(keyOf(candidate)) == 0) {
                const auto existing = m_files.linkStatus(candidate);
                if (!existing || candidate == source) {
                    break;
                }
                // A case-insensitive folder finds the source itself under another spelling.
                if (foldCase) {
                    if (!sourceStatus) {
                        sourceStatus = m_files.linkStatus(source);
                    }
                    if (sourceStatus && sameFile(*existing, *sourceStatus)) {
                        candidate = source;
                        break;
                    }
                }
            }
            candidate = folder / fittedName(stem, "-" + std::to_string(k), extension);
        }
        m_planned.insert(keyOf(candidate));
        return candidate;
    }

    // stem + suffix + extension within the longest name a folder can hold, the stem shortened (never
    // inside a UTF-8 character) when the suffix would push it past that.
    static std::string fittedName(const std::string& stem, const std::string& suffix,
                                  const std::string& extension)
    {
        constexpr std::size_t kNameMax = NAME_MAX;
        std::size_t keep = stem.size();
        const std::size_t rest = suffix.size() + extension.size();
        if (keep + rest > kNameMax) {
            keep = kNameMax > rest ? kNameMax - rest : 0;
            while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) {
                --keep;
            }
        }
        return stem.substr(0, keep) + suffix + extension;
    }

    bool foldsCase(const std::filesystem::path& folder)
    {
        const auto found = m_caseFolding.find(folder);
        if (found != m_caseFolding.end()) {
            return found->second;
        }
        const bool folds = namesFoldCase(folder, m_files);
        m_caseFolding.emplace(folder, folds);
        return folds;
    }

    void report(int done, int total) const
    {
        if (m_progress) {
            m_progress(done, total);
        }
    }

    Date m_target;
    DropPrecision m_precision;
    ImportDateMode m_mode;
    const ProgressCallback& m_progress;
    CancellationToken m_cancellation;
    FileOperations& m_files;
    AssetReadFunction m_readAsset;
    FolderScanFunction m_scanFolder;
    CaptureDatePriming m_primeCaptureDates;
    std::filesystem::path m_root;
    std::unordered_set<std::string> m_planned;
    std::unordered_multimap<std::string, HeldOriginal> m_held; // by source path
    std::map<std::filesystem::path, bool> m_caseFolding;
};

} // namespace

Date dropTargetDate(std::optional<Date> photoDate, Date target, DropPrecision precision)
{
    const AppCalendar calendar = appCalendar();
    const DateComponents photo = calendar.components(photoDate.value_or(target));
    const DateComponents goal = calendar.components(target);
    int year = goal.year;
    int month = goal.month;
    int day = goal.day;
    int hour = photo.hour;
    int minute = photo.minute;
    const int second = photo.second;
    switch (precision) {
    case DropPrecision::year:
        month = photo.month;
        day = std::min(photo.day, daysInMonth(calendar, year, month));
        break;
    case DropPrecision::month:
        day = std::min(photo.day, daysInMonth(calendar, year, month));
        break;
    case DropPrecision::week: {
        const Date weekStart = calendar.startOf(CalendarUnit::weekOfYear, target);
        const int offset = (photo.weekday - AppCalendar::kFirstWeekday + 7) % 7;
        const DateComponents chosen =
            calendar.components(calendar.adding(CalendarUnit::day, offset, weekStart));
        year = chosen.year;
        month = chosen.month;
        day = chosen.day;
        break;
    }
    case DropPrecision::day:
        break;
    case DropPrecision::hour:
        hour = goal.hour;
        break;
    case DropPrecision::minute:
        hour = goal.hour;
        minute = goal.minute;
        break;
    }
    const Date result = calendar.date(year, month, day, hour, minute, second);
    const DateComponents check = calendar.components(result);
    if (check.year != year || check.month != month || check.day != day) {
        return target;
    }
    return result;
}

ImportPlan planOrganization(std::vector<std::filesystem::path> sources, const std::filesystem::path& root,
                            Date target, DropPrecision precision, SharedFileAccess fileAccess,
                            ImportDateMode dateMode, const ProgressCallback& progress,
                            const CancellationToken& cancellation, const PlannerServices& services,
                            const std::vector<HeldOriginal>& held)
{
    Planner planner(target, precision, dateMode, progress, cancellation, services, held);
    return planner.run(std::move(sources), root, std::move(fileAccess));
}

bool namesFoldCase(const std::filesystem::path& folder, FileOperations& files)
{
    const auto probe = nearestExistingAncestor(folder, files);
    try {
        for (const auto& entry : files.listDirectory(probe)) {
            if (!hasAsciiLetter(entry.name)) {
                continue;
            }
            const auto twin = swapAsciiCase(entry.name);
            if (twin == entry.name) {
                continue;
            }
            const auto original = files.linkStatus(probe / entry.name);
            const auto swapped = files.linkStatus(probe / twin);
            if (!original) {
                continue;
            }
            return swapped && sameFile(*original, *swapped);
        }
    } catch (const std::exception& error) {
        qCDebug(organizerLog, "Could not compare names in %s: %s", probe.c_str(), error.what());
    }
    const auto type = files.fileSystemType(probe);
    if (type && (*type == MSDOS_SUPER_MAGIC || *type == kExfatMagic || *type == kCifsMagic ||
                 *type == kSmb2Magic || *type == kHfsMagic || *type == kHfsPlusMagic)) {
        return true;
    }
    try {
        const auto flags = files.inodeFlags(probe);
        return flags && (*flags & kCaseFoldFlag) != 0;
    } catch (const std::exception& error) {
        qCDebug(organizerLog, "No folder flags for %s: %s", probe.c_str(), error.what());
        return false;
    }
}

} // namespace ulv
