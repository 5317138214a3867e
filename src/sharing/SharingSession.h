#pragma once

// The sharing sheet's state without its widgets: which of the selected photos is shown, the options,
// the zones marked on each photo, the live preview, the preparation of the copies as the store's
// image job, and the share menu's actions on the prepared copies. Everything is forgotten when the
// sheet closes, except a preparation that is running: it belongs to the store's image-job slot and
// ends there.
//
// Main thread. Previews render on the share engine and arrive later; a preview of something no
// longer shown is dropped.

#include "sharing/ShareCopies.h"
#include "sharing/ShareEngine.h"
#include "sharing/ShareServices.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace ulv {
class PhotoStore;
}

namespace ulv::sharing {

inline constexpr const char* kPrepareJobTitle = "Preparando copias para compartir";
inline constexpr const char* kPrepareBusyRefusal =
    "Termina o detén el procesamiento actual antes de preparar copias.";
inline constexpr const char* kFacesUnavailable =
    "Los rostros no se pueden encontrar automáticamente en este equipo. Marca las caras con «Ocultar zona».";
// The smallest zone, as a share of the picture's width and height.
inline constexpr double kSmallestZone = 0.005;

class SharingSession : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        PrivateShareEngine* engine = nullptr; // the shared engine when null
        std::unique_ptr<ProgramLauncher> launcher;
        QClipboard* clipboard = nullptr; // the application's when null
        std::vector<std::filesystem::path> applicationFolders;
    };

    SharingSession(PhotoStore& store, Services services, QObject* parent = nullptr);
    ~SharingSession() override;

    // The selected photos that can be shared, in catalog order: no videos, only available files.
    std::vector<PhotoAsset> candidates() const;
    std::optional<PhotoAsset> currentPhoto() const;
    int index() const { return m_index; }
    void setIndex(int index);

    const PhotoShareOptions& options() const { return m_options; }
    void setOptions(const PhotoShareOptions& options);

    const std::vector<ImageRegion>& zonesOf(const Uuid& photo) const;
    bool marking() const { return m_marking; }
    void setMarking(bool marking);
    // A drag on the preview area (its own coordinates, origin top left) from `start` to `end`. Adds a
    // zone when the drag starts on the picture and is large enough; marking turns off in any case.
    bool addMarkedRegion(QPointF start, QPointF end, QSizeF area);
    void clearMarks();

    const std::optional<ShareRender>& preview() const { return m_preview; }
    // A preview render is on its way.
    bool previewPending() const { return m_previewPending; }
    const std::vector<std::filesystem::path>& urls() const { return m_urls; }
    // The folder of the last preparation (empty before one).
    std::filesystem::path folder() const;
    bool busy() const { return m_busy; }
    const std::optional<QString>& message() const { return m_message; }
    bool messageIsFailure() const { return m_messageFailed; }

    // "<N> fotografías · se preparan copias" (N the candidates: a selection of videos only reads 0),
    // "<P> / <N>", the faces line.
    QString countText() const;
    QString positionText() const;
    QString facesText() const;
    // Where the prepared copies are, while there are some; empty otherwise.
    QString folderText() const;

    void prepareShareCopies();
    // The share menu. A copy whose photo was re-saved or edited since it was prepared is made again
    // first, as the store's image job, and the copies are handed over when that ends.
    void openCopiesFolder();
    void copyToClipboard();
    void emailCopies();
    void sendToWhatsApp();

    // Where the preview picture stands in an area of that size (fitted, centred).
    QRectF pictureRect(QSizeF area) const;

signals:
    // Anything the sheet shows changed.
    void changed();

private:
    // What the preview shows: the current photo (its file and edits), the options and its zones.
    struct PreviewIdentity
    {
        std::optional<Uuid> photo;
        std::optional<std::filesystem::path> file;
        Adjustments edits;
        PhotoShareOptions options;
        std::vector<ImageRegion> zones;

        friend bool operator==(const PreviewIdentity&, const PreviewIdentity&) = default;
    };

    // Renders the preview again and drops the prepared copies, which no longer match it. The store's
    // signals (a rescan every few seconds replaces the catalog with an equal one) do so only when
    // what the preview shows has changed; the user's own changes always do.
    void schedulePreview(bool whateverChanged = true);
    // The look for faces of the latest preview of the photo that looked for them: its copy hides
    // the faces it found when it shows the very same (the engine tells), and looks again otherwise.
    std::optional<PreviewLook> previewLookOf(const Uuid& photo) const;
    void setMessage(const QString& text, bool failed = false);
    void finishPreparation(const ShareCopiesOutcome& outcome);
    void dropCopies();
    // Runs `action` on copies that match their photos, making the stale ones again first.
    void handOver(std::function<void()> action);
    void finishRenewal(const ShareCopiesOutcome& outcome, const std::vector<ShareItem>& items,
                       const std::function<void()>& action);
    // Runs `action` only when the copies are still, in the folder held open, the files written
    // there; otherwise says what changed and drops them.
    void handOverChecked(const std::function<void()>& action);
    void openPreparedFolder();
    void copyPreparedToClipboard();
    void emailPrepared();
    void sendPreparedToWhatsApp();
    QClipboard& clipboard() const;

    PhotoStore& m_store;
    PrivateShareEngine& m_engine;
    Services m_services;
    PhotoShareOptions m_options;
    std::unordered_map<Uuid, std::vector<ImageRegion>> m_zones;
    int m_index = 0;
    bool m_marking = false;
    std::optional<ShareRender> m_preview;
    std::optional<PreviewIdentity> m_previewIdentity;
    bool m_previewPending = false;
    std::unordered_map<Uuid, PreviewLook> m_previewLooks;
    std::uint64_t m_previewGeneration = 0;
    CancellationToken m_previewCancel;
    std::vector<std::filesystem::path> m_urls;
    // What each copy of m_urls was made from: the photo, its file as it was read, its edits.
    std::vector<ShareItem> m_preparedItems;
    std::vector<std::optional<FileStatus>> m_preparedSources;
    // Each copy of m_urls as it was left in the folder.
    std::vector<FileStatus> m_copies;
    // Held open while its copies are offered: a renewed copy goes into this very folder.
    std::shared_ptr<const OpenFolder> m_folder;
    bool m_busy = false;
    std::optional<QString> m_message;
    bool m_messageFailed = false;
};

} // namespace ulv::sharing
