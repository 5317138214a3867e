#pragma once

// A restored copy written as a new JPEG file the user named: the photo restored at full size with a
// copy of the recipe, as the store's image job. The file is written atomically, after the last
// cancellation check, through its folder opened when the export starts, and never over an original
// (store/ExportDestination.h): checked when the export starts and again right before the copy takes
// its name. A successful export also saves the recipe, a copy whose folder could not be flushed
// after it took its name included: it is there. Before the copy is written, what killed exports left
// in the destination's folder goes (removeStalePreparedFiles).
//
// Main thread; the restore runs on the restoration engine's service.

#include "catalog/CatalogRecords.h"
#include "platform/Cancellation.h"
#include "restoration/RestorationEngine.h"
#include "store/ExportDestination.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ulv {
class FeatureLibrary;
class PhotoStore;
class StudioEngine;
} // namespace ulv

namespace ulv::restoration {

inline constexpr const char* kExportJobTitle = "Restaurando fotografía";
inline constexpr const char* kExportBusyRefusal =
    "Termina o detén el procesamiento actual antes de exportar.";
inline constexpr const char* kExportCancelled = "Exportación cancelada. El original se conserva.";

// "Copia restaurada guardada · <file name>".
std::string exportedMessage(const std::filesystem::path& destination);

class RestorationExport : public QObject
{
public:
    // The message line's text and whether the copy was written.
    using Finished = std::function<void(const std::string& message, bool succeeded)>;

    // Nothing is started (and nullptr returned) when another image job runs, the photo has no file,
    // the destination's folder cannot be opened or the destination is an original: `refused` then
    // holds the message to show (empty: show nothing).
    // With `enlargeWith`, the restored copy is enlarged by that engine's super-resolution before it
    // is written (enlargeRestoredCopy); the engine outlives the export. The destination's folder is
    // flushed through `files`.
    static RestorationExport* start(PhotoStore& store, FeatureLibrary& features, const PhotoAsset& photo,
                                    RestorationRecipe recipe, std::filesystem::path destination,
                                    Finished finished, std::string* refused = nullptr,
                                    StudioEngine* enlargeWith = nullptr,
                                    FileOperations& files = realFileOperations());

    // Cancels the restore and waits for it.
    ~RestorationExport() override;

    const CancellationToken& token() const { return m_token; }

private:
    RestorationExport(PhotoStore& store, FeatureLibrary& features, PhotoAsset photo, RestorationRecipe recipe,
                      ExportFile destination, Finished finished, StudioEngine* enlargeWith,
                      FileOperations& files);
    void run(std::filesystem::path original);
    void complete();

    PhotoStore& m_store;
    FeatureLibrary& m_features;
    PhotoAsset m_photo;
    std::filesystem::path m_original; // the photo's file, as run() reads it
    RestorationRecipe m_recipe;
    ExportFile m_destination;
    StudioEngine* m_enlargeWith;
    FileOperations& m_files;
    CancellationToken m_token;
    Finished m_finished;
    // What follows the restore runs here: the enlargement waits for the studio engine, which another
    // caller may hold while Qt splits its image conversions over the global pool, so on that pool it
    // would hold the thread they wait for (the only one with one processor).
    QThreadPool m_thread;
    QFutureWatcher<RestorationOutput> m_watcher;
};

} // namespace ulv::restoration
