#pragma once

// A restored copy written as a new JPEG file the user named: the photo restored at full size with a
// copy of the recipe, as the store's image job. The file is written atomically, after the last
// cancellation check, and never over a file of the catalog: the photo's own original and every other
// original are refused as destinations, also through a symbolic link or under another letter case.
// A successful export also saves the recipe.
//
// Main thread; the restore runs on the restoration engine's service.

#include "catalog/CatalogRecords.h"
#include "platform/Cancellation.h"
#include "restoration/RestorationEngine.h"

#include <QFutureWatcher>
#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ulv {
class FeatureLibrary;
class PhotoStore;
} // namespace ulv

namespace ulv::restoration {

inline constexpr const char* kExportJobTitle = "Restaurando fotografía";
inline constexpr const char* kExportBusyRefusal =
    "Termina o detén el procesamiento actual antes de exportar.";
inline constexpr const char* kOwnOriginalRefusal = "Elige otro nombre para conservar el original.";
inline constexpr const char* kOtherOriginalRefusal =
    "Ese archivo es un original de tu biblioteca. Elige otro nombre para conservarlo.";
inline constexpr const char* kExportCancelled = "Exportación cancelada. El original se conserva.";

// Why a destination is refused for a copy of `photo`: it is that photo's original or another file of
// the catalog (after resolving links; names compared without regard to case, and an existing file by
// identity). None when it may be written.
std::optional<std::string> destinationRefusal(const PhotoStore& store, const PhotoAsset& photo,
                                              const std::filesystem::path& destination);

// "Copia restaurada guardada · <file name>".
std::string exportedMessage(const std::filesystem::path& destination);

class RestorationExport : public QObject
{
public:
    // The message line's text and whether the copy was written.
    using Finished = std::function<void(const std::string& message, bool succeeded)>;

    // Nothing is started (and nullptr returned) when another image job runs, the photo has no file or
    // the destination is refused: `refused` then holds the message to show (empty: show nothing).
    // With `enlarge`, the restored copy is enlarged through the super-resolution backend before it
    // is written (enlargeRestoredCopy).
    static RestorationExport* start(PhotoStore& store, FeatureLibrary& features, const PhotoAsset& photo,
                                    RestorationRecipe recipe, std::filesystem::path destination,
                                    Finished finished, std::string* refused = nullptr, bool enlarge = false);

    // Cancels the restore and waits for it.
    ~RestorationExport() override;

    const CancellationToken& token() const { return m_token; }

private:
    RestorationExport(PhotoStore& store, FeatureLibrary& features, PhotoAsset photo, RestorationRecipe recipe,
                      std::filesystem::path destination, Finished finished, bool enlarge);
    void run(std::filesystem::path original);
    void complete();

    PhotoStore& m_store;
    FeatureLibrary& m_features;
    PhotoAsset m_photo;
    RestorationRecipe m_recipe;
    std::filesystem::path m_destination;
    bool m_enlarge;
    CancellationToken m_token;
    Finished m_finished;
    QFutureWatcher<RestorationOutput> m_watcher;
};

} // namespace ulv::restoration
