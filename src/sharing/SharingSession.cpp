/*
 * Keeps what a sharing sheet shows and turns the selected photos into copies that other programs
 * can receive. A change of photo, options or zones goes through schedulePreview, which drops the
 * prepared copies and asks the engine for a new picture. Copying runs in the background as a
 * ShareCopiesJob, which occupies the store's image-job slot and reports back through a guarded
 * pointer. The share actions pass through handOver, which renews stale copies, and then
 * handOverChecked, which looks at the files again before the action runs. While m_busy is set, the
 * setters for photo, options and zones do nothing.
 */
#include "sharing/SharingSession.h"

#include "store/CountedNoun.h"
#include "store/ErrorText.h"
#include "store/PhotoStore.h"

#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ulv::sharing {

namespace {

// One preparation as the store's image job. It lives as a child of the store, so closing the sheet
// does not stop it; the sheet hears of its end only while it is still open.
class ShareCopiesJob : public QObject
{
public:
    using Work = std::function<ShareCopiesOutcome(const CancellationToken&)>;
    using Finished = std::function<void(const ShareCopiesOutcome&)>;

    // Takes the store's slot before the work starts and gives the store the same token the work
    // receives. The caller has to see that the slot is free, since nothing here checks it.
    ShareCopiesJob(PhotoStore& store, Work work, Finished finished)
        : QObject(&store), m_store(store), m_finished(std::move(finished))
    {
        m_store.setProcessingImages(true);
        m_store.setImageTaskTitle(kPrepareJobTitle);
        m_store.setImageTask(m_token);
        auto* watcher = new QFutureWatcher<ShareCopiesOutcome>(this);
        connect(watcher, &QFutureWatcherBase::finished, this,
                [this, watcher] { complete(watcher->result()); });
        // The work waits for the share engine, whose image conversions are split over Qt's global
        // pool: on that pool it would hold the very thread they wait for (the only one with one
        // processor). It has a thread of its own.
        m_thread.setMaxThreadCount(1);
        m_work =
            QtConcurrent::run(&m_thread, [work = std::move(work), token = m_token] { return work(token); });
        // The future is set only after the finished signal is connected, so even work that ends at
        // once is reported.
        watcher->setFuture(m_work);
    }

    // The work reads nothing of this object, but the store must not outlive the slot it raised.
    ~ShareCopiesJob() override
    {
        // Cancelling comes first, otherwise the wait would last as long as all the remaining
        // copies. After a normal end the work is already over and the wait returns at once.
        m_token.cancel();
        m_work.waitForFinished();
    }

private:
    void complete(const ShareCopiesOutcome& outcome)
    {
        // The slot is given back before the callback runs, so whatever the callback starts or
        // redraws finds the store free again.
        m_store.setProcessingImages(false);
        m_store.setImageTask(std::nullopt);
        if (m_finished) {
            m_finished(outcome);
        }
        // This runs inside a signal of the watcher, which is a child of this object; deleting the
        // job directly would destroy the watcher while it is still emitting.
        deleteLater();
    }

    PhotoStore& m_store;
    CancellationToken m_token;
    Finished m_finished;
    QThreadPool m_thread;
    QFuture<ShareCopiesOutcome> m_work;
};

} // namespace

SharingSession::SharingSession(PhotoStore& store, Services services, QObject* parent)
    : QObject(parent), m_store(store),
      m_engine(services.engine != nullptr ? *services.engine : PrivateShareEngine::shared()),
      m_services(std::move(services))
{
    if (!m_services.launcher) {
        m_services.launcher = makeSystemLauncher();
    }
    // The store's signals pass false, so a catalog or selection change that leaves the shown photo
    // as it was keeps the preview and the prepared copies.
    connect(&store, &PhotoStore::selectedChanged, this, [this] { schedulePreview(false); });
    connect(&store, &PhotoStore::catalogChanged, this, [this] { schedulePreview(false); });
    connect(&store, &PhotoStore::processingImagesChanged, this, &SharingSession::changed);
    schedulePreview();
}

SharingSession::~SharingSession()
{
    // Only the preview is stopped. A running preparation belongs to the store and carries on, and
    // its callback finds the guarded pointer null.
    m_previewCancel.cancel();
}

// Worked out anew at each call, so m_index is a position in a list that can shrink or shift when
// the selection or the catalog changes. With nothing selected the catalog is not walked at all.
std::vector<PhotoAsset> SharingSession::candidates() const
{
    std::vector<PhotoAsset> found;
    const auto& selected = m_store.selected();
    if (selected.empty()) {
        return found;
    }
    for (const PhotoAsset& asset : m_store.catalog().assets) {
        if (asset.kind != "video" && asset.state == AssetState::available && selected.contains(asset.id)) {
            found.push_back(asset);
        }
    }
    return found;
}

// Gives nothing when there are no candidates or m_index lies outside them; the callers rely on
// this instead of checking the index themselves.
std::optional<PhotoAsset> SharingSession::currentPhoto() const
{
    std::vector<PhotoAsset> all = candidates();
    if (m_index < 0 || m_index >= static_cast<int>(all.size())) {
        return std::nullopt;
    }
    return std::move(all[static_cast<std::size_t>(m_index)]);
}

void SharingSession::setIndex(int index)
{
    const int last = static_cast<int>(candidates().size()) - 1;
    // The order of min and max matters for an empty list: last is then -1, min gives -1 and max
    // brings it back to 0. With 3 candidates, an index of 7 becomes 2.
    index = std::max(0, std::min(index, last));
    if (index != m_index && !m_busy) {
        m_index = index;
        // The old picture goes at once, because it shows another photo. A change of options keeps
        // it on view until the new render arrives.
        m_preview.reset();
        schedulePreview();
    }
}

void SharingSession::setOptions(const PhotoShareOptions& options)
{
    if (!(options == m_options) && !m_busy) {
        m_options = options;
        schedulePreview();
    }
}

const std::vector<ImageRegion>& SharingSession::zonesOf(const Uuid& photo) const
{
    // One shared empty list lets the method return a reference for a photo without zones, without
    // adding an entry to m_zones.
    static const std::vector<ImageRegion> none;
    const auto found = m_zones.find(photo);
    return found == m_zones.end() ? none : found->second;
}

void SharingSession::setMarking(bool marking)
{
    if (marking != m_marking) {
        // Marking can only be turned on with a photo to mark. The signal goes out even when the
        // request is refused, so a view can put its button right.
        m_marking = marking && currentPhoto().has_value();
        emit changed();
    }
}

QRectF SharingSession::pictureRect(QSizeF area) const
{
    if (!m_preview || m_preview->image.isNull() || area.isEmpty()) {
        return {};
    }
    const double iw = m_preview->image.width();
    const double ih = m_preview->image.height();
    // The smaller of the two scales makes the whole picture fit. A 1200 x 1000 image in a 600 x
    // 400 area gets min(0.4, 0.5) = 0.4, so it is drawn 480 x 400, with its left edge at 60 and
    // its top at 0.
    const double k = std::min(area.height() / ih, area.width() / iw);
    return {(area.width() - k * iw) / 2, (area.height() - k * ih) / 2, k * iw, k * ih};
}

bool SharingSession::addMarkedRegion(QPointF start, QPointF end, QSizeF area)
{
    const bool wasMarking = m_marking;
    m_marking = false;
    const std::optional<PhotoAsset> photo = currentPhoto();
    const QRectF picture = pictureRect(area);
    bool added = false;
    // Only the start has to lie on the picture; the drag may end outside it. A non-empty picture
    // also proves that m_preview is set, which the use of its layout below depends on.
    if (wasMarking && photo && !picture.isEmpty() && picture.contains(start) && !m_busy) {
        // The zone is kept in shares of the picture, with y measured from the bottom edge, while
        // the drag has its origin at the top. On a picture 400 high with its top at 0, a drag from
        // y 100 to y 200 gives y = 1 - 200/400 = 0.5 and a height of 0.25.
        const ImageRegion onCanvas{Uuid::random(),
                                   (std::min(start.x(), end.x()) - picture.left()) / picture.width(),
                                   1.0 - (std::max(start.y(), end.y()) - picture.top()) / picture.height(),
                                   std::abs(start.x() - end.x()) / picture.width(),
                                   std::abs(start.y() - end.y()) / picture.height()};
        if (onCanvas.width > kSmallestZone && onCanvas.height > kSmallestZone) {
            // The drag was made on the shared canvas, so the layout of the shown preview is needed
            // to carry it over to the photo. Without a resulting region nothing is stored.
            if (const std::optional<ImageRegion> zone = regionOnPhoto(onCanvas, m_preview->layout)) {
                m_zones[photo->id].push_back(*zone);
                added = true;
            }
        }
    }
    if (added) {
        // Both branches emit changed, here through schedulePreview, because marking was turned off
        // in either case.
        schedulePreview();
    } else {
        emit changed();
    }
    return added;
}

// Empties the zones of the current photo only; those of the other photos stay. The preview is
// rendered again and the copies are dropped even if there was nothing to clear.
void SharingSession::clearMarks()
{
    if (const std::optional<PhotoAsset> photo = currentPhoto(); photo && !m_busy) {
        m_zones[photo->id].clear();
        schedulePreview();
    }
}

QString SharingSession::countText() const
{
    return QString::fromStdString(countedNoun(candidates().size(), "fotografía", "fotografías") +
                                  " · se preparan copias");
}

std::filesystem::path SharingSession::folder() const
{
    return m_folder ? m_folder->path() : std::filesystem::path();
}

QString SharingSession::folderText() const
{
    // Goes by m_urls and not by the folder, because dropCopies leaves m_folder set: the folder can
    // still be known when no copy in it is offered.
    return m_urls.empty()
               ? QString()
               : QStringLiteral("Carpeta de las copias: %1").arg(QString::fromStdString(folder().string()));
}

QString SharingSession::positionText() const
{
    const auto count = static_cast<int>(candidates().size());
    // m_index is 0 also when there is no candidate, so that case is handled apart to read "0 / 0"
    // and not "1 / 0".
    return QStringLiteral("%1 / %2").arg(count == 0 ? 0 : m_index + 1).arg(count);
}

QString SharingSession::facesText() const
{
    if (m_preview && m_preview->facesUnavailable) {
        return QString::fromUtf8(kFacesUnavailable);
    }
    return QString::fromStdString(
        countedNoun(m_preview ? m_preview->detectedFaces : 0, "rostro detectado", "rostros detectados") +
        " en esta vista. Revisa el resultado y marca manualmente lo que falte.");
}

void SharingSession::schedulePreview(bool whateverChanged)
{
    const int count = static_cast<int>(candidates().size());
    // Candidates can vanish while the sheet is open. With the index at 4 and 3 photos left it
    // moves to 2, and with none left to 0.
    if (m_index >= count) {
        m_index = std::max(0, count - 1);
    }
    const std::optional<PhotoAsset> photo = currentPhoto();
    const std::optional<std::filesystem::path> file = photo ? m_store.fileURL(*photo) : std::nullopt;
    // Holds copies of everything the render depends on, so that a later signal can be compared by
    // value with what was last asked for.
    PreviewIdentity identity{photo ? std::optional<Uuid>(photo->id) : std::nullopt, file,
                             photo ? photo->personal.edits : Adjustments{}, m_options,
                             photo ? zonesOf(photo->id) : std::vector<ImageRegion>{}};
    if (!whateverChanged && identity == m_previewIdentity) {
        return;
    }
    m_previewIdentity = std::move(identity);
    // Copies made before no longer match what is shown.
    dropCopies();
    // The running render is told to stop and the next one gets a fresh token, since the old one
    // stays cancelled.
    m_previewCancel.cancel();
    m_previewCancel = CancellationToken();
    const std::uint64_t generation = ++m_previewGeneration;
    // No photo, or a photo without a file: nothing to render, so an older picture must not stay on
    // view. The generation has already moved on, which also discards a render still on its way.
    if (!file) {
        m_preview.reset();
        m_previewPending = false;
        emit changed();
        return;
    }
    m_previewPending = true;
    auto* watcher = new QFutureWatcher<ShareRenderResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, id = photo->id] {
        watcher->deleteLater();
        // Cancelling does not prevent a finished signal that is already due. A result of an older
        // generation is left unread, so it cannot replace the newer picture or clear its pending
        // mark.
        if (generation != m_previewGeneration) {
            return;
        }
        m_previewPending = false;
        try {
            m_preview = watcher->result().take();
            // Kept by photo, so the look is still there for the copies after the user has moved on
            // to other photos.
            if (m_preview->look) {
                m_previewLooks[id] = *m_preview->look;
            }
        } catch (const CancelledError&) {
            return;
        } catch (const std::exception& error) {
            setMessage(QString::fromStdString(describeError(error)), true);
        }
        emit changed();
    });
    watcher->setFuture(m_engine.render({*file, photo->personal.edits, m_options, zonesOf(photo->id), true},
                                       m_previewCancel));
    emit changed();
}

std::optional<PreviewLook> SharingSession::previewLookOf(const Uuid& photo) const
{
    const auto found = m_previewLooks.find(photo);
    return found == m_previewLooks.end() ? std::nullopt : std::optional<PreviewLook>(found->second);
}

void SharingSession::setMessage(const QString& text, bool failed)
{
    m_message = text;
    m_messageFailed = failed;
    emit changed();
}

void SharingSession::prepareShareCopies()
{
    if (m_busy) {
        return;
    }
    // The store's slot may be held by other image work that this session did not start, which
    // m_busy does not tell.
    if (m_store.processingImages()) {
        setMessage(QString::fromUtf8(kPrepareBusyRefusal), true);
        return;
    }
    std::vector<ShareItem> items;
    for (const PhotoAsset& photo : candidates()) {
        // A candidate without a file is left out, so there can be fewer copies than candidates.
        if (const std::optional<std::filesystem::path> file = m_store.fileURL(photo)) {
            items.push_back({photo.id, *file, photo.relativePath, photo.personal.edits, zonesOf(photo.id),
                             previewLookOf(photo.id)});
        }
    }
    m_busy = true;
    // Earlier copies are withdrawn before the new ones are written, so they cannot be shared while
    // the job runs.
    dropCopies();
    m_message.reset();
    m_marking = false;
    // Has to be copied here, because the items are moved into the job below. handOver later
    // compares the photos with this list.
    m_preparedItems = items;
    const QPointer<SharingSession> self(this);
    // No pointer is kept: the job is a child of the store and deletes itself at its end. The work
    // has its own items and options, but refers to the engine, which must outlive it.
    new ShareCopiesJob(
        m_store,
        [items = std::move(items), options = m_options, &engine = m_engine](const CancellationToken& token) {
            return writeShareCopies(items, options, engine, token);
        },
        [self](const ShareCopiesOutcome& outcome) {
            if (self) {
                self->finishPreparation(outcome);
            }
        });
    emit changed();
}

// Runs when the job has ended. On success m_urls, the sources and the copies are filled together,
// since they are read in parallel by position; on failure all of them are emptied.
void SharingSession::finishPreparation(const ShareCopiesOutcome& outcome)
{
    m_busy = false;
    m_folder = outcome.folder;
    if (outcome.complete) {
        m_urls = outcome.written;
        m_preparedSources = outcome.sources;
        m_copies = outcome.copies;
        setMessage(QString::fromStdString(
            countedNoun(outcome.written.size(), "copia preparada", "copias preparadas") +
            ". Elige Compartir o WhatsApp."));
    } else {
        dropCopies();
        setMessage(QString::fromStdString(outcome.error), true);
    }
}

void SharingSession::dropCopies()
{
    m_urls.clear();
    m_preparedItems.clear();
    m_preparedSources.clear();
    m_copies.clear();
}

void SharingSession::handOver(std::function<void()> action)
{
    if (m_busy) {
        return;
    }
    // Each copy against its photo as the catalog and the disk have it now: a photo re-saved, moved or
    // edited since its copy was made is copied again before anything leaves the program.
    std::vector<ShareItem> items = m_preparedItems;
    // One pass over the catalog, however many copies.
    std::unordered_map<Uuid, std::size_t> indexOf;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Maps each photo to its position in items, which is also the position of its copy in
        // m_urls.
        indexOf.emplace(items[i].photo, i);
    }
    for (const PhotoAsset& photo : m_store.catalog().assets) {
        const auto found = indexOf.find(photo.id);
        if (found == indexOf.end()) {
            continue;
        }
        // A photo that has left the catalog or has no file keeps the path it was prepared from,
        // and that path is then checked on disk below.
        if (const std::optional<std::filesystem::path> file = m_store.fileURL(photo)) {
            ShareItem& item = items[found->second];
            item.file = *file;
            item.edits = photo.personal.edits;
            item.previewLook = previewLookOf(photo.id);
        }
    }
    std::vector<std::size_t> stale;
    for (std::size_t i = 0; i < m_urls.size() && i < items.size(); ++i) {
        const ShareItem& item = items[i];
        const ShareItem& before = m_preparedItems[i];
        // Zones and options are not compared, because changing them has already dropped the copies
        // through schedulePreview. The file on disk is looked at last, only when path and edits
        // are equal.
        if (item.file != before.file || !(item.edits == before.edits) ||
            !unchangedSince(m_preparedSources.at(i), item.file)) {
            stale.push_back(i);
        }
    }
    if (stale.empty()) {
        // Also the way taken when there are no copies at all; the action then has to deal with an
        // empty m_urls.
        handOverChecked(action);
        return;
    }
    if (m_store.processingImages()) {
        setMessage(QString::fromUtf8(kPrepareBusyRefusal), true);
        return;
    }
    m_busy = true;
    m_message.reset();
    ShareCopiesOutcome prepared{m_folder, m_urls, m_preparedSources, m_copies, true, {}};
    const QPointer<SharingSession> self(this);
    new ShareCopiesJob(
        m_store,
        [prepared = std::move(prepared), items, stale = std::move(stale), options = m_options,
         &engine = m_engine](const CancellationToken& token) {
            return rewriteShareCopies(prepared, items, stale, options, engine, token);
        },
        [self, items, action = std::move(action)](const ShareCopiesOutcome& outcome) {
            // The action holds a bare pointer to the session, so it may only run after this check.
            if (self) {
                self->finishRenewal(outcome, items, action);
            }
        });
    emit changed();
}

// The second half of handOver, run when the stale copies have been made again. m_urls is not taken
// from the outcome, so a renewed copy has to keep its name.
void SharingSession::finishRenewal(const ShareCopiesOutcome& outcome, const std::vector<ShareItem>& items,
                                   const std::function<void()>& action)
{
    m_busy = false;
    if (!outcome.complete) {
        // Some copies may still show what their photos were: none of them is offered.
        dropCopies();
        setMessage(QString::fromStdString(outcome.error), true);
        return;
    }
    m_preparedItems = items;
    m_preparedSources = outcome.sources;
    m_copies = outcome.copies;
    emit changed();
    handOverChecked(action);
}

// The last step before an action. With no copies there is nothing to verify and the action runs,
// so that it can say so itself.
void SharingSession::handOverChecked(const std::function<void()>& action)
{
    if (const std::optional<std::string> refusal =
            m_urls.empty() ? std::nullopt
                           : handOverRefusal({m_folder, m_urls, m_preparedSources, m_copies, true, {}})) {
        // Whatever now stands at the copies' names is not what was prepared: nothing leaves.
        dropCopies();
        setMessage(QString::fromStdString(*refusal), true);
        return;
    }
    action();
}

QClipboard& SharingSession::clipboard() const
{
    return m_services.clipboard != nullptr ? *m_services.clipboard : *QGuiApplication::clipboard();
}

void SharingSession::openCopiesFolder()
{
    handOver([this] { openPreparedFolder(); });
}

void SharingSession::openPreparedFolder()
{
    if (m_urls.empty()) {
        setMessage(QString::fromUtf8(kNoCopies), true);
        return;
    }
    // The feedback comes through a callback that may outlive the sheet, hence the guarded pointer.
    const QPointer<SharingSession> self(this);
    openFolder(folder(), *m_services.launcher, [self](const ShareFeedback& feedback) {
        if (self) {
            self->setMessage(feedback.text, feedback.failed);
        }
    });
}

void SharingSession::copyToClipboard()
{
    handOver([this] { copyPreparedToClipboard(); });
}

void SharingSession::copyPreparedToClipboard()
{
    if (m_urls.empty()) {
        setMessage(QString::fromUtf8(kNoCopies), true);
        return;
    }
    putFilesOnClipboard(m_urls, clipboard());
    setMessage(QString::fromUtf8(kClipboardDone));
}

void SharingSession::emailCopies()
{
    handOver([this] { emailPrepared(); });
}

void SharingSession::emailPrepared()
{
    const QPointer<SharingSession> self(this);
    // The namespace is needed: inside the class, the plain name would find the member function of
    // the same name.
    sharing::emailCopies(m_urls, *m_services.launcher, [self](const ShareFeedback& feedback) {
        if (self) {
            self->setMessage(feedback.text, feedback.failed);
        }
    });
}

void SharingSession::sendToWhatsApp()
{
    handOver([this] { sendPreparedToWhatsApp(); });
}

void SharingSession::sendPreparedToWhatsApp()
{
    // An empty list in the services stands for the default folders, not for none.
    const std::vector<std::filesystem::path> folders =
        m_services.applicationFolders.empty() ? applicationFolders() : m_services.applicationFolders;
    const ShareFeedback feedback =
        sharing::sendToWhatsApp(m_urls, clipboard(), *m_services.launcher, folders);
    setMessage(feedback.text, feedback.failed);
}

} // namespace ulv::sharing

#include "moc_SharingSession.cpp"
