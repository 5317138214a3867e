#pragma once

// The studio sheet without its widgets: the state the sheet shows (scope, reference, look, output
// size, engine status, work state), the values derived from the store each time they are read
// (the batch, the reference and its candidates, the texts), and the three actions (apply the look,
// export the batch, prepare the engine) with "Detener lote". The widgets only draw this model and
// forward input; tests drive it on a real store.
//
// Main thread only. The actions run as the store's image job (StudioJob); while one runs, busy()
// holds and the controls are off.

#include "media/Upscaling.h"
#include "studio/ColorMatching.h"
#include "studio/StudioJob.h"
#include "studio/StudioProgressModel.h"

#include <QObject>
#include <QPointer>
#include <QSize>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulv {
class PhotoStore;
} // namespace ulv

namespace ulv::studio {

inline constexpr int kMaxReferenceCandidates = 100;
inline constexpr int kMaxComparedPhotos = 100;
inline constexpr const char* kExportPanelMessage =
    "Elige una carpeta de exportación fuera de tus originales.";
inline constexpr const char* kSizePresetTitles[3] = {"4K", "Cuadrado", "Vertical"};
inline constexpr int kSizePresets[3][2] = {{3840, 2160}, {3000, 3000}, {2160, 3840}};

// The comparison's output size: the output's aspect, its longer side at most 960, each side at
// least 64.
QSize previewSize(int width, int height);
// "65 %": the integer part of strength x 100.
std::string strengthText(double strength);

class StudioSheetModel : public QObject
{
    Q_OBJECT

public:
    // Asks for the export folder; nothing when the user cancels.
    using FolderChooser = std::function<std::optional<std::filesystem::path>(const std::string& message)>;

    StudioSheetModel(PhotoStore& store, StudioEngine& engine, QObject* parent = nullptr);
    // Cancels the running action; its job frees the store's slot when its work has ended.
    ~StudioSheetModel() override;

    PhotoStore& store() const { return m_store; }
    StudioProgressModel& batch() { return m_batch; }
    const StudioProgressModel& batch() const { return m_batch; }
    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // Told of a folder once an export took it (the run's checks passed), so a folder it refused is
    // never remembered as the next dialog's starting place. Main thread, also after the sheet is gone.
    using FolderTaken = std::function<void(const std::filesystem::path& folder)>;
    void setFolderTaken(FolderTaken taken) { m_folderTaken = std::move(taken); }

    // ---- State -----------------------------------------------------------------------------

    bool selectedOnly() const { return m_selectedOnly; }
    void setSelectedOnly(bool selectedOnly);
    const std::string& referenceSearch() const { return m_referenceSearch; }
    void setReferenceSearch(std::string search);
    const std::optional<Uuid>& referenceID() const { return m_referenceID; }
    void setReferenceID(std::optional<Uuid> id);
    const std::optional<Uuid>& previewID() const { return m_previewID; }
    void setPreviewID(std::optional<Uuid> id);
    const LookSettings& look() const { return m_look; }
    void setCopyAdjustments(bool copy);
    void setMatchPalette(bool match);
    void setStrength(double strength);
    int width() const { return m_width; }
    int height() const { return m_height; }
    void setWidth(int width);
    void setHeight(int height);
    void setOutputSize(int width, int height);
    bool cropToFill() const { return m_cropToFill; }
    void setCropToFill(bool crop);
    bool superResolution() const { return m_superResolution; }
    void setSuperResolution(bool on);
    const std::optional<NativeEngineStatus>& engine() const { return m_engineStatus; }
    bool busy() const { return m_busy; }
    double progress() const { return m_progress; }
    const std::string& message() const { return m_message; }

    // ---- Derived from the store --------------------------------------------------------------

    // "Vista o periodo actual": the period's photos on the timeline with a period, else the photos
    // the window shows; never videos, hidden photos or photos that are not available.
    std::vector<PhotoAsset> currentViewPhotos() const;
    // The selection's photos in catalog order when the scope is the selection and it is not empty,
    // else the current view's.
    std::vector<PhotoAsset> batchPhotos() const;
    std::optional<PhotoAsset> referencePhoto() const;
    std::optional<PhotoAsset> previewPhoto() const;
    // Up to 100 matching photos in catalog order, the chosen reference first when it is not among them.
    std::vector<PhotoAsset> referenceCandidates() const;
    // The first photo in catalog order that the search text finds; none for an empty search.
    std::optional<PhotoAsset> referenceMatch() const;
    bool matchesReferenceSearch(const PhotoAsset& photo) const;
    bool sizeIsValid() const;
    StudioOutputSettings outputSettings() const;

    std::string selectionSegmentTitle() const;
    bool selectionSegmentEnabled() const;
    std::string subtitle() const;
    std::string framingNote() const;
    std::string scalingNote() const;
    std::string superResolutionLabel() const;
    bool superResolutionEnabled() const;
    bool showsEnginePreparation() const;
    bool canApply() const;
    bool canExport() const;
    // Equal for equal inputs of the comparison, different after any change of them.
    std::string previewKey() const;

    // ---- Actions -----------------------------------------------------------------------------

    // Once per showing: the scope from the selection, the engine's status, the first batch photo as
    // reference and compared photo.
    void loadInitialState();
    // Return in the reference search: the match becomes the reference (nothing changes without one).
    void pickReferenceMatch();
    void applyLook();
    void exportBatch();
    // The export into a folder already chosen (the folder check and the run of exportBatch).
    void exportBatchTo(const std::filesystem::path& folder);
    void prepareEngine();
    // "Detener lote": cancels the running action, which ends as it specifies.
    void stop();

signals:
    // Any state above changed (the store's changes come through its own signals).
    void changed();

private:
    // Starts `work` as the store's image job; false (with the refusal as message) while the slot is
    // taken.
    bool startJob(std::string title, StudioJob::Work work, StudioJob::Finished finished);
    void setBusy(bool busy);
    void setMessage(std::string message);
    void followReport();

    PhotoStore& m_store;
    StudioEngine& m_engine;
    StudioProgressModel m_batch;
    FolderChooser m_chooseFolder;
    FolderTaken m_folderTaken;

    bool m_selectedOnly = true;
    std::string m_referenceSearch;
    std::optional<Uuid> m_previewID;
    std::optional<Uuid> m_referenceID;
    LookSettings m_look;
    int m_width = 3840;
    int m_height = 2160;
    bool m_cropToFill = false;
    bool m_superResolution = false;
    std::optional<NativeEngineStatus> m_engineStatus;
    bool m_busy = false;
    double m_progress = 0;
    std::string m_message;
    std::optional<int> m_lastCompleted;
    QPointer<StudioJob> m_job;
};

} // namespace ulv::studio
