/*
 * Holds the choices made in the studio sheet and turns them into jobs. Setters store a value and
 * emit changed, while the getters for photos, texts and permissions work their answer out again on
 * each call. The long actions share one pattern: check and copy the inputs on the main thread,
 * start a StudioJob, and only if it started set progress, message and busy; the finished callback
 * clears busy. The worker reaches the sheet only through posted steps, which test a QPointer
 * because the job can outlive the sheet. Reports go through m_batch, whose signal drives the
 * progress value.
 */
#include "studio/StudioSheetModel.h"

#include "catalog/CatalogCoding.h"
#include "platform/IcuDates.h"
#include "platform/Json.h"
#include "store/CountedNoun.h"
#include "store/ExportDestination.h"
#include "store/PhotoStore.h"
#include "store/TimelinePeriod.h"
#include "studio/StudioBatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace ulv::studio {

namespace {

constexpr int kPreviewLongSide = 960;
constexpr const char* kPhotoLeftCatalog = "La fotografía ya no está en la biblioteca; no se cambió nada.";

// The one test of what a batch may contain: both sources of batchPhotos and the reference search
// go through it.
bool isEligible(const PhotoAsset& photo)
{
    return photo.kind != "video" && photo.state == AssetState::available && !photo.personal.hidden;
}

std::string lastComponent(const std::string& relativePath)
{
    // A path without a slash is returned whole.
    const auto slash = relativePath.rfind('/');
    return slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
}

std::string countText(int value)
{
    return std::to_string(value);
}

// "Exportando retrato.jpg (2 de 5)…" while an item of the report is being made.
std::optional<std::string> exportingText(const StudioBatchReport& report)
{
    for (std::size_t k = 0; k < report.items.size(); ++k) {
        if (report.items[k].state == kStateProcessing) {
            return "Exportando " + report.items[k].name + " (" + countText(static_cast<int>(k + 1)) + " de " +
                   countText(static_cast<int>(report.items.size())) + ")…";
        }
    }
    return std::nullopt;
}

// The newest tile count of the photo being enlarged. At most one update waits for the window's
// thread at a time, so tiles finishing faster than the window draws never pile up there.
struct TileStatus
{
    // Guards the fields below, which the worker writes and the window's thread reads.
    std::mutex mutex;
    std::string name;
    int done = 0;
    int total = 0;
    // True from the moment an update is posted until the window's thread reads it.
    bool waiting = false;
};

} // namespace

QSize previewSize(int width, int height)
{
    // 6000 x 4000 gives a scale of 0.16 and so 960 x 640; 800 x 600 keeps its size because the
    // scale is capped at 1. The 64 in this maximum keeps the divisor positive for zero or negative
    // sides. The floor of 64 on each side changes very long shapes: 9600 x 100 gives 960 x 64, not
    // 960 x 10.
    const int longest = std::max({width, height, 64});
    const double scale = std::min(static_cast<double>(kPreviewLongSide) / longest, 1.0);
    return {std::max(static_cast<int>(scale * width), 64), std::max(static_cast<int>(scale * height), 64)};
}

std::string strengthText(double strength)
{
    // The fraction is cut, not rounded: 0.558 reads as 55 %.
    return std::to_string(static_cast<long long>(std::trunc(strength * 100))) + " %";
}

StudioSheetModel::StudioSheetModel(PhotoStore& store, StudioEngine& engine, QObject* parent)
    : QObject(parent), m_store(store), m_engine(engine)
{
    // Every report set on m_batch, by either kind of run, reaches followReport through this one
    // connection.
    connect(&m_batch, &StudioProgressModel::reportChanged, this, &StudioSheetModel::followReport);
}

StudioSheetModel::~StudioSheetModel()
{
    if (m_job) {
        m_job->cancel();
    }
}

// ---- State ------------------------------------------------------------------------------------

#define ULV_STUDIO_SETTER(name, field, type)                                                                 \
    void StudioSheetModel::name(type value)                                                                  \
    {                                                                                                        \
        field = std::move(value);                                                                            \
        emit changed();                                                                                      \
    }

// These setters store the value unchecked and emit changed even when it is the same as before; the
// output size is judged later by sizeIsValid.
ULV_STUDIO_SETTER(setSelectedOnly, m_selectedOnly, bool)
ULV_STUDIO_SETTER(setReferenceSearch, m_referenceSearch, std::string)
ULV_STUDIO_SETTER(setReferenceID, m_referenceID, std::optional<Uuid>)
ULV_STUDIO_SETTER(setPreviewID, m_previewID, std::optional<Uuid>)
ULV_STUDIO_SETTER(setCopyAdjustments, m_look.copyAdjustments, bool)
ULV_STUDIO_SETTER(setMatchPalette, m_look.matchPalette, bool)
ULV_STUDIO_SETTER(setStrength, m_look.strength, double)
ULV_STUDIO_SETTER(setWidth, m_width, int)
ULV_STUDIO_SETTER(setHeight, m_height, int)
ULV_STUDIO_SETTER(setCropToFill, m_cropToFill, bool)
ULV_STUDIO_SETTER(setSuperResolution, m_superResolution, bool)
ULV_STUDIO_SETTER(setMessage, m_message, std::string)

#undef ULV_STUDIO_SETTER

void StudioSheetModel::setOutputSize(int width, int height)
{
    // Both sides are stored before the single signal, so no listener sees the new width with the
    // old height.
    m_width = width;
    m_height = height;
    emit changed();
}

void StudioSheetModel::setBusy(bool busy)
{
    // The busy flag is part of previewKey, so this signal also makes the comparison look at its
    // key again when a run starts.
    m_busy = busy;
    emit changed();
}

// ---- Derived ----------------------------------------------------------------------------------

std::vector<PhotoAsset> StudioSheetModel::currentViewPhotos() const
{
    std::vector<PhotoAsset> photos;
    // A period chosen in the timeline is looked up in the whole catalog; without one, or at
    // another destination, the store's visible photos count.
    if (m_store.destination() == Destination::time && m_store.timelinePeriod()) {
        photos = photosInPeriod(m_store.catalog().assets, m_store.timelinePeriod());
    } else {
        for (const PhotoAsset* photo : m_store.visiblePhotos()) {
            photos.push_back(*photo);
        }
    }
    std::erase_if(photos, [](const PhotoAsset& photo) { return !isEligible(photo); });
    return photos;
}

std::vector<PhotoAsset> StudioSheetModel::batchPhotos() const
{
    const auto& selected = m_store.selected();
    // With nothing selected the whole view is taken even in selection mode; subtitle tests the
    // same condition so that its wording agrees.
    if (!m_selectedOnly || selected.empty()) {
        return currentViewPhotos();
    }
    std::vector<PhotoAsset> photos;
    // Walking the catalog gives the batch the catalog's order whatever the order of selection, and
    // it includes selected photos that the current view does not show.
    for (const PhotoAsset& photo : m_store.catalog().assets) {
        if (selected.contains(photo.id) && isEligible(photo)) {
            photos.push_back(photo);
        }
    }
    return photos;
}

// Looked up by id on each call, so the copy carries the reference's present edits, and a reference
// that left the catalog gives nothing.
std::optional<PhotoAsset> StudioSheetModel::referencePhoto() const
{
    if (!m_referenceID) {
        return std::nullopt;
    }
    for (const PhotoAsset& photo : m_store.catalog().assets) {
        if (photo.id == *m_referenceID) {
            return photo;
        }
    }
    return std::nullopt;
}

std::optional<PhotoAsset> StudioSheetModel::previewPhoto() const
{
    const std::vector<PhotoAsset> batch = batchPhotos();
    if (batch.empty()) {
        return std::nullopt;
    }
    // An id that is not in the batch is kept but passed over for the first photo, so the choice
    // comes back if its photo returns to the batch.
    if (m_previewID) {
        for (const PhotoAsset& photo : batch) {
            if (photo.id == *m_previewID) {
                return photo;
            }
        }
    }
    return batch.front();
}

bool StudioSheetModel::matchesReferenceSearch(const PhotoAsset& photo) const
{
    if (!isEligible(photo)) {
        return false;
    }
    if (m_referenceSearch.empty()) {
        return true;
    }
    // Name and search text are folded the same way, and the match may stand anywhere in the name.
    return foldForSearch(photo.displayName()).find(foldForSearch(m_referenceSearch)) != std::string::npos;
}

std::vector<PhotoAsset> StudioSheetModel::referenceCandidates() const
{
    std::vector<PhotoAsset> candidates;
    for (const PhotoAsset& photo : m_store.catalog().assets) {
        // Tested before each photo, so the walk ends once the list is full instead of folding the
        // names of the rest of the catalog.
        if (static_cast<int>(candidates.size()) == kMaxReferenceCandidates) {
            break;
        }
        if (matchesReferenceSearch(photo)) {
            candidates.push_back(photo);
        }
    }
    // The chosen reference goes first when the search or the limit left it out, so the list still
    // contains the current choice. The result can then hold one photo more than
    // kMaxReferenceCandidates.
    if (const auto reference = referencePhoto()) {
        const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                        [&](const PhotoAsset& photo) { return photo.id == reference->id; });
        if (!listed) {
            candidates.insert(candidates.begin(), *reference);
        }
    }
    return candidates;
}

std::optional<PhotoAsset> StudioSheetModel::referenceMatch() const
{
    // An empty search matches every eligible photo; without this test pickReferenceMatch would
    // replace the reference with the first of them.
    if (m_referenceSearch.empty()) {
        return std::nullopt;
    }
    for (const PhotoAsset& photo : m_store.catalog().assets) {
        if (matchesReferenceSearch(photo)) {
            return photo;
        }
    }
    return std::nullopt;
}

bool StudioSheetModel::sizeIsValid() const
{
    return isValidOutputSize(m_width, m_height);
}

StudioOutputSettings StudioSheetModel::outputSettings() const
{
    return {m_width, m_height, m_cropToFill, m_superResolution};
}

std::string StudioSheetModel::selectionSegmentTitle() const
{
    return "Seleccionadas (" + countText(static_cast<int>(m_store.selected().size())) + ")";
}

bool StudioSheetModel::selectionSegmentEnabled() const
{
    return !m_store.selected().empty();
}

std::string StudioSheetModel::subtitle() const
{
    const bool selection = m_selectedOnly && !m_store.selected().empty();
    // Counts eligible photos only, so with a video among the selected it is lower than the number
    // in selectionSegmentTitle.
    const auto count = static_cast<std::int64_t>(batchPhotos().size());
    return "Estudio · " +
           (selection
                ? countedNoun(count, "fotografía seleccionada", "fotografías seleccionadas")
                : countedNoun(count, "fotografía de la vista actual", "fotografías de la vista actual"));
}

std::string StudioSheetModel::framingNote() const
{
    return m_cropToFill
               ? "Se recorta el borde necesario para llenar el tamaño elegido."
               : "Se conserva toda la fotografía y se añade un margen claro cuando cambie la proporción.";
}

std::string StudioSheetModel::scalingNote() const
{
    return m_superResolution ? "El motor local procesa detalle al factor que admite este equipo antes de "
                               "ajustar al tamaño final."
                             : "Reescalado Lanczos con procesamiento local; aumentar píxeles no garantiza "
                               "recuperar detalle perdido.";
}

std::string StudioSheetModel::superResolutionLabel() const
{
    std::string label = "Súper resolución local";
    // An engine without a backend reports a scale of 0, and the label then carries no factor.
    if (m_engineStatus && m_engineStatus->scale >= 1) {
        label += " " + std::to_string(m_engineStatus->scale) + "×";
    }
    return label;
}

// This and showsEnginePreparation divide the engines that support super-resolution: a ready model
// enables the option, one not ready offers the preparation. Both are false without a status or
// without support.
bool StudioSheetModel::superResolutionEnabled() const
{
    return m_engineStatus && m_engineStatus->superResolution && m_engineStatus->modelReady;
}

bool StudioSheetModel::showsEnginePreparation() const
{
    return m_engineStatus && m_engineStatus->superResolution && !m_engineStatus->modelReady;
}

bool StudioSheetModel::canApply() const
{
    return !m_busy && referencePhoto() && !batchPhotos().empty() &&
           (m_look.copyAdjustments || m_look.matchPalette);
}

bool StudioSheetModel::canExport() const
{
    return !m_busy && sizeIsValid() && !batchPhotos().empty();
}

// StudioPreview compares this text with the last one to decide whether to render, so a new setting
// that alters the picture has to be added here or changing it renders nothing. The edits are
// written out as JSON because they can change while the id stays the same. The busy flag makes the
// key differ when a run starts and again when it ends. Super-resolution is absent because the
// comparison does not use it.
std::string StudioSheetModel::previewKey() const
{
    const auto photo = previewPhoto();
    json::JsonWriter edits(json::Layout::compact);
    encode(edits, photo ? photo->personal.edits : Adjustments{});
    const auto text = [](const std::optional<Uuid>& id) { return id ? id->toString() : std::string(); };
    return text(photo ? std::optional<Uuid>(photo->id) : std::nullopt) + "|" + text(m_referenceID) + "|" +
           std::to_string(m_look.strength) + "|" + (m_look.copyAdjustments ? "1" : "0") + "|" +
           (m_look.matchPalette ? "1" : "0") + "|" + std::to_string(m_width) + "|" +
           std::to_string(m_height) + "|" + (m_cropToFill ? "1" : "0") + "|" + std::string(edits.view()) +
           "|" + (m_busy ? "1" : "0");
}

// ---- Actions ----------------------------------------------------------------------------------

void StudioSheetModel::loadInitialState()
{
    // Set before batchPhotos is called below, which reads it.
    m_selectedOnly = !m_store.selected().empty();
    m_engineStatus = m_engine.engineStatus();
    const std::vector<PhotoAsset> batch = batchPhotos();
    m_referenceID = batch.empty() ? std::nullopt : std::optional<Uuid>(batch.front().id);
    m_previewID = m_referenceID;
    emit changed();
}

bool StudioSheetModel::startJob(std::string title, StudioJob::Work work, StudioJob::Finished finished)
{
    // A refusal returns false with the reason as the message, and the callers must then leave
    // without setting busy, since no finished callback would come to clear it.
    m_job = StudioJob::start(m_store, std::move(title), std::move(work), std::move(finished));
    if (!m_job) {
        setMessage(kStudioBusyRefusal);
        return false;
    }
    return true;
}

void StudioSheetModel::pickReferenceMatch()
{
    // An empty reference compares unequal to any id, so the match is also taken when none was
    // chosen.
    if (const auto match = referenceMatch(); match && match->id != m_referenceID) {
        setReferenceID(match->id);
    }
}

// Prepares new edits for each photo on the worker and writes them to the catalog in posted steps,
// so the catalog is changed on the main thread only. The photos, the reference and the look are
// copied first; choices changed in the sheet during the run do not reach it.
void StudioSheetModel::applyLook()
{
    const auto reference = referencePhoto();
    if (!reference || m_busy) {
        return;
    }
    const auto referenceFile = m_store.fileURL(*reference);
    if (!referenceFile) {
        return;
    }
    struct Target
    {
        PhotoAsset photo;
        std::optional<std::filesystem::path> file;
    };
    std::vector<Target> targets;
    StudioBatchReport report;
    for (PhotoAsset& photo : batchPhotos()) {
        report.items.push_back(
            {photo.id, lastComponent(photo.relativePath), kStatePending, std::nullopt, std::nullopt});
        // fileURL has to run before the photo is moved into its target. One item and one target
        // are added for each photo, so index k means the same photo in both lists.
        auto file = m_store.fileURL(photo);
        targets.push_back({std::move(photo), std::move(file)});
    }
    const LookSettings look = m_look;
    const std::size_t total = targets.size();
    PhotoStore& store = m_store;
    StudioEngine& engine = m_engine;
    const QPointer<StudioSheetModel> sheet(this);
    // The item k of the sheet's report (while the sheet and this run's report are still shown).
    const auto withItem = [sheet, id = report.id](std::size_t k,
                                                  const std::function<void(StudioBatchItem&)>& change) {
        if (sheet && sheet->m_batch.report() && sheet->m_batch.report()->id == id) {
            // The model hands its report out as const, so the change is made on a copy and set
            // back, which also emits reportChanged.
            StudioBatchReport copy = *sheet->m_batch.report();
            change(copy.items[k]);
            sheet->m_batch.setReport(std::move(copy));
        }
    };
    // Touched only by posted steps and the finished callback, all on the main thread, so plain
    // integers are enough. Shared so that the tally goes on when the sheet is gone.
    auto counts = std::make_shared<std::pair<int, int>>(0, 0); // completed, failed
    // Counts by position, so a photo skipped for want of a file moves the bar too: if the first of
    // four is skipped, completing the second gives 2/4, where followReport, counting finished
    // items, gives 1/4. The steps call it after withItem, so its value is the one that stands.
    const auto progressAfter = [sheet, total](std::size_t k) {
        if (sheet) {
            sheet->m_progress = static_cast<double>(k + 1) / static_cast<double>(total);
            emit sheet->changed();
        }
    };
    StudioJob::Work work = [=, &store, &engine](const CancellationToken& cancel,
                                                const StudioJob::Post& post) {
        for (std::size_t k = 0; k < targets.size(); ++k) {
            if (cancel.isCancelled()) {
                return;
            }
            const Target& target = targets[k];
            // Nothing is posted for a photo without a file; its item stays pending until the
            // finished callback turns it into a cancelled one.
            if (!target.file) {
                continue;
            }
            post([=] { withItem(k, [](StudioBatchItem& item) { item.state = kStateProcessing; }); });
            Adjustments edits;
            try {
                edits = prepareStudioEdits(target.photo, *reference, *target.file, *referenceFile, look,
                                           engine, cancel);
            } catch (const CancelledError&) {
                // The item is left as being processed; the finished callback marks it as
                // cancelled.
                return;
            } catch (...) {
                const std::string error = exportErrorMessage(std::current_exception());
                post([=] {
                    ++counts->second;
                    withItem(k, [&](StudioBatchItem& item) {
                        item.state = kStateFailed;
                        item.error = error;
                    });
                    progressAfter(k);
                });
                // One photo's failure does not end the run.
                continue;
            }
            // Tested again so that a stop during the preparation leaves this photo's edits as they
            // were.
            if (cancel.isCancelled()) {
                return;
            }
            // Once posted, this step runs even if a cancel follows, and its photo then counts as
            // completed or failed, not as cancelled.
            post([=, &store] {
                bool written = false;
                store.editCatalog([&](Catalog& catalog) {
                    for (PhotoAsset& photo : catalog.assets) {
                        // Found again by id, because target.photo is a copy from the start of the
                        // run and the catalog may have changed since.
                        if (photo.id == target.photo.id) {
                            photo.personal.edits = edits;
                            written = true;
                        }
                    }
                });
                if (written) {
                    store.markChanged();
                    ++counts->first;
                } else {
                    ++counts->second;
                }
                // A photo that left the catalog meanwhile got nothing: it is no completed item.
                withItem(k, [&](StudioBatchItem& item) {
                    item.state = written ? kStateCompleted : kStateFailed;
                    if (!written) {
                        item.error = kPhotoLeftCatalog;
                    }
                });
                progressAfter(k);
            });
        }
    };
    StudioJob::Finished finished = [sheet, counts, &store, id = report.id](std::exception_ptr) {
        // Comes before the test of the sheet: the edits written so far are kept, and saved, also
        // after a stop or when the sheet has been closed.
        store.saveNow();
        if (!sheet) {
            return;
        }
        int cancelled = 0;
        if (sheet->m_batch.report() && sheet->m_batch.report()->id == id) {
            StudioBatchReport copy = *sheet->m_batch.report();
            // Whatever never reached a final state ends as cancelled, so that no item of a
            // finished run still reads as waiting or in progress.
            for (StudioBatchItem& item : copy.items) {
                if (item.state == kStatePending || item.state == kStateProcessing) {
                    item.state = kStateCancelled;
                }
            }
            cancelled = copy.cancelled();
            sheet->m_batch.setReport(std::move(copy));
        }
        // Cleared directly, because setMessage just below emits the one signal that covers both.
        sheet->m_busy = false;
        sheet->setMessage("Aspecto: " + countText(counts->first) + " completadas · " +
                          countText(counts->second) + " con error · " + countText(cancelled) +
                          " canceladas. Los ajustes siguen siendo reversibles.");
    };
    if (!startJob("Aplicando el aspecto del Estudio", std::move(work), std::move(finished))) {
        return;
    }
    // Set only after the start, so a refusal leaves the former report and progress in place. Steps
    // the worker posts meanwhile are queued for this thread and run after this function has
    // returned, by which time they find the report.
    m_batch.setReport(std::move(report));
    m_progress = 0;
    // Assigned without setMessage: setBusy emits once for the message, the progress and the flag.
    m_message = "Aplicando el aspecto…";
    setBusy(true);
}

void StudioSheetModel::exportBatch()
{
    if (m_busy || !m_chooseFolder) {
        return;
    }
    if (const auto folder = m_chooseFolder(kExportPanelMessage)) {
        exportBatchTo(*folder);
    }
}

void StudioSheetModel::exportBatchTo(const std::filesystem::path& folder)
{
    if (m_busy) {
        return;
    }
    if (const auto refusal = folderRefusal(m_store, folder)) {
        setMessage(*refusal);
        return;
    }
    // The run checks the folder again as it opens it: the path may lead elsewhere by then.
    const std::vector<HeldOriginalsFolder> originals = originalsFolders(m_store);
    const StudioOutputSettings settings = outputSettings();
    std::vector<StudioBatchInput> inputs;
    // A photo without a file is left out of the inputs and so has no item in the report, unlike in
    // applyLook. The edits are copied here, so later changes to the photo do not reach its export.
    for (const PhotoAsset& photo : batchPhotos()) {
        if (auto file = m_store.fileURL(photo)) {
            inputs.push_back({photo.id, std::move(*file), photo.personal.edits});
        }
    }
    // startJob makes the same refusal, but only after begin below would have cleared the report on
    // show.
    if (m_store.processingImages()) {
        setMessage(kStudioBusyRefusal);
        return;
    }
    // From here on, copies still queued from an earlier export carry another generation, and
    // publish drops them.
    const Uuid generation = m_batch.begin();
    const QPointer<StudioSheetModel> sheet(this);
    StudioEngine& engine = m_engine;
    // Filled by the worker and read by the finished callback after the work has ended, so it needs
    // no lock. It stays empty when the run throws.
    auto result = std::make_shared<std::optional<StudioBatchReport>>();
    auto tiles = std::make_shared<TileStatus>();
    // Set on the worker once a copy is in the folder: a run that fails before says nothing was written.
    auto wroteCopies = std::make_shared<std::atomic<bool>>(false);
    // Copied so that the worker does not read a member of a sheet that may be gone.
    const FolderTaken folderTaken = m_folderTaken;
    StudioJob::Work work = [=, &engine](const CancellationToken& cancel, const StudioJob::Post& post) {
        const auto tileFinished = [&](const std::string& name, int done, int total) {
            {
                const std::lock_guard lock(tiles->mutex);
                tiles->name = name;
                tiles->done = done;
                tiles->total = total;
                // The exchange marks an update as queued and tells whether one already was. If so,
                // that one will read the numbers just stored: tiles 3, 4 and 5 finishing before
                // the window's thread gets to it give a single message, showing 5.
                if (std::exchange(tiles->waiting, true)) {
                    return;
                }
            }
            post([sheet, tiles] {
                std::string text;
                {
                    const std::lock_guard lock(tiles->mutex);
                    // Cleared under the same lock as the read, so a tile that finishes afterwards
                    // posts a new update and the last count is not lost.
                    tiles->waiting = false;
                    text = "Ampliando " + tiles->name + ": " + countText(tiles->done) + " de " +
                           countText(tiles->total) + " partes";
                }
                // The text belongs to a run in progress and must not cover the message of one that
                // has ended.
                if (sheet && sheet->m_busy) {
                    sheet->setMessage(std::move(text));
                }
            });
        };
        *result = runStudioBatch(
            inputs, folder, originals, settings,
            [&](const StudioBatchReport& copy) {
                if (copy.completed() > 0) {
                    wroteCopies->store(true);
                }
                // The run publishes only after its checks took the folder.
                if (copy.sequence == 1 && folderTaken) {
                    post([folderTaken, folder] { folderTaken(folder); });
                }
                post([sheet, copy, generation] {
                    if (!sheet) {
                        return;
                    }
                    sheet->m_batch.publish(copy, generation);
                    // Gives no text for a copy in which no photo is being processed, and the
                    // message on show then stays.
                    if (auto text = exportingText(copy); text && sheet->m_batch.generation() == generation) {
                        sheet->setMessage(std::move(*text));
                    }
                });
            },
            cancel,
            [&](const StudioBatchInput& input, const CancellationToken& token) {
                const std::string name = input.source.filename().string();
                return engine.renderOutput(input.source, input.edits, settings, token,
                                           [&](int done, int total) { tileFinished(name, done, total); });
            });
    };
    StudioJob::Finished finished = [sheet, result, generation, folder,
                                    wroteCopies](std::exception_ptr failure) {
        if (!sheet) {
            return;
        }
        sheet->m_busy = false;
        // Without a report the message depends on wroteCopies: either copies are in the folder and
        // a later step failed, or the run ended before a first completed copy was published.
        if (failure || !*result) {
            sheet->setMessage((wroteCopies->load()
                                   ? "Se conservaron las copias terminadas. No se pudo guardar el informe: "
                                   : "No se escribió ningún archivo. ") +
                              exportErrorMessage(failure));
            return;
        }
        const StudioBatchReport& report = **result;
        sheet->m_batch.publish(report, generation);
        // Cancelled items count here, unlike in followReport, so a stopped run still ends with a
        // full bar: 3 completed, 1 failed and 6 cancelled of 10 give 1.0 instead of 0.4. The lower
        // bound of 1 on the divisor covers a run without photos.
        const int done = report.completed() + report.failed() + report.cancelled();
        sheet->m_progress =
            static_cast<double>(done) / std::max<double>(static_cast<double>(report.items.size()), 1);
        sheet->setMessage(countedNoun(report.completed(), "copia", "copias") + " · " +
                          countText(report.failed()) + " con error · " +
                          countedNoun(report.cancelled(), "cancelada", "canceladas") +
                          ". Informe guardado en " + folder.string());
    };
    if (!startJob("Exportando lote del Estudio", std::move(work), std::move(finished))) {
        return;
    }
    m_progress = 0;
    m_message = "Preparando exportaciones…";
    setBusy(true);
}

void StudioSheetModel::prepareEngine()
{
    if (m_busy) {
        return;
    }
    StudioEngine& engine = m_engine;
    const QPointer<StudioSheetModel> sheet(this);
    // Written by the worker and read after it has ended, so it needs no lock; both callbacks share
    // its ownership.
    auto status = std::make_shared<std::optional<NativeEngineStatus>>();
    StudioJob::Work work = [&engine, status](const CancellationToken&, const StudioJob::Post&) {
        // If this throws, the status is not read again and the finished callback gets the failure.
        engine.prepareModel();
        *status = engine.engineStatus();
    };
    StudioJob::Finished finished = [sheet, status](std::exception_ptr failure) {
        if (!sheet) {
            return;
        }
        sheet->m_busy = false;
        // The status known before the attempt stays, so the sheet can go on offering the
        // preparation.
        if (failure) {
            sheet->setMessage(exportErrorMessage(failure));
            return;
        }
        sheet->m_engineStatus = *status;
        // The engine's own line already reads the new status; the message line would repeat it.
        sheet->setMessage(*status ? std::string() : std::string("Motor listo"));
    };
    if (!startJob("Preparando el motor local", std::move(work), std::move(finished))) {
        return;
    }
    m_message = "Preparando el motor local…";
    setBusy(true);
}

void StudioSheetModel::stop()
{
    // Only asks for the end. Busy stays set until the finished callback runs, once the work has
    // noticed the request and returned.
    if (m_job) {
        m_job->cancel();
    }
}

void StudioSheetModel::followReport()
{
    const auto& report = m_batch.report();
    const std::optional<int> completed = report ? std::optional<int>(report->completed()) : std::nullopt;
    // Each change of an item's state emits reportChanged, but only a new number of completed items
    // passes. A failure therefore moves this value together with the next completion: 2 completed
    // and 1 failed of 4 give 0.75. No report differs from a report with none completed, so the
    // first report of a new export passes and sets the bar to its start.
    if (completed == m_lastCompleted) {
        return;
    }
    m_lastCompleted = completed;
    if (report) {
        m_progress = static_cast<double>(report->completed() + report->failed()) /
                     std::max<double>(static_cast<double>(report->items.size()), 1);
        emit changed();
    }
}

} // namespace ulv::studio

#include "moc_StudioSheetModel.cpp"
