#include "studio/StudioPreview.h"

#include "media/PhotoRenderer.h"
#include "media/StudioEngine.h"
#include "store/PhotoStore.h"
#include "studio/StudioBatch.h"
#include "studio/StudioSheetModel.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

namespace ulv::studio {

namespace {

constexpr int kBeforePixels = 960;

// The comparisons' own thread. A render waits for the shared renderer's "Antes" picture and for the
// studio engine, whose image conversions Qt splits over its global pool: on that pool it would hold
// the thread they wait for (the only one with one processor). A render may outlive its sheet (the
// store keeps it), so the thread lives as long as the program.
QThreadPool& comparisonThread()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}
constexpr const char* kPreviewFailure = "No se pudo preparar la comparación: ";

// A render its preview no longer waits for. The store keeps it until it has ended and waits for it
// only when the store itself goes, so nothing the render uses is destroyed under it.
class LeftRender : public QObject
{
public:
    LeftRender(QFuture<void> render, QObject* store) : QObject(store), m_render(std::move(render))
    {
        connect(&m_watcher, &QFutureWatcher<void>::finished, this, &QObject::deleteLater);
        m_watcher.setFuture(m_render);
    }
    ~LeftRender() override { m_render.waitForFinished(); }

private:
    QFuture<void> m_render;
    QFutureWatcher<void> m_watcher;
};

} // namespace

ComparisonPictures renderComparison(const ComparisonRequest& request, StudioEngine& engine,
                                    const CancellationToken& cancel)
{
    const std::string revision =
        std::to_string(static_cast<long long>(std::floor(request.photo.modified.toUnix())));
    QFuture<QImage> before = PhotoRenderer::shared().thumbnail(
        request.file, revision, request.photo.personal.edits, false, kBeforePixels);
    Adjustments edits = request.photo.personal.edits;
    if (request.reference && request.referenceFile) {
        edits = prepareStudioEdits(request.photo, *request.reference, request.file, *request.referenceFile,
                                   request.look, engine, cancel);
    }
    cancel.throwIfCancelled();
    const std::string jpeg = engine.renderOutput(request.file, edits, request.settings, cancel);
    ComparisonPictures pictures;
    pictures.before = before.result();
    pictures.after =
        QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()));
    return pictures;
}

StudioPreview::StudioPreview(StudioSheetModel& sheet, StudioEngine& engine, QObject* parent)
    : StudioPreview(
          sheet,
          [&engine](const ComparisonRequest& request, const CancellationToken& cancel) {
              return renderComparison(request, engine, cancel);
          },
          parent)
{}

StudioPreview::StudioPreview(StudioSheetModel& sheet, Render render, QObject* parent)
    : QObject(parent), m_sheet(sheet), m_render(std::move(render))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPreviewPause);
    connect(&m_pause, &QTimer::timeout, this, &StudioPreview::render);
    connect(&m_watcher, &QFutureWatcher<Result>::finished, this, &StudioPreview::finish);
    connect(&sheet, &StudioSheetModel::changed, this, &StudioPreview::refresh);
    connect(&sheet.store(), &PhotoStore::catalogChanged, this, &StudioPreview::refresh);
    connect(&sheet.store(), &PhotoStore::selectedChanged, this, &StudioPreview::refresh);
}

StudioPreview::~StudioPreview()
{
    m_cancel.cancel();
    if (m_watcher.isRunning()) {
        new LeftRender(QFuture<void>(m_watcher.future()), &m_sheet.store());
    }
}

void StudioPreview::refresh()
{
    const std::string key = m_sheet.previewKey();
    if (m_started && key == m_key) {
        return;
    }
    m_started = true;
    m_key = key;
    // A new key ends the previous render; its result is dropped when it comes.
    m_cancel.cancel();
    m_pause.stop();
    m_waiting = false;
    if (m_sheet.busy()) {
        return;
    }
    const auto photo = m_sheet.previewPhoto();
    if (!photo || !m_sheet.store().fileURL(*photo)) {
        return;
    }
    m_before = QImage();
    m_after = QImage();
    m_error.clear();
    emit changed();
    m_pause.start();
}

void StudioPreview::render()
{
    ++m_requests;
    if (m_watcher.isRunning()) {
        // The cancelled render ends at its next check; this one starts when it has.
        m_waiting = true;
        return;
    }
    start();
}

void StudioPreview::start()
{
    const auto photo = m_sheet.previewPhoto();
    const auto file = photo ? m_sheet.store().fileURL(*photo) : std::nullopt;
    if (!file) {
        return;
    }
    ComparisonRequest request;
    request.photo = *photo;
    request.file = *file;
    request.reference = m_sheet.referencePhoto();
    request.referenceFile = request.reference ? m_sheet.store().fileURL(*request.reference) : std::nullopt;
    request.look = m_sheet.look();
    const QSize size = previewSize(m_sheet.width(), m_sheet.height());
    request.settings = {size.width(), size.height(), m_sheet.cropToFill(), false};
    m_cancel = CancellationToken();
    m_watcher.setFuture(
        QtConcurrent::run(&comparisonThread(), [render = m_render, request, cancel = m_cancel]() -> Result {
            Result result;
            try {
                result.pictures = render(request, cancel);
            } catch (const CancelledError&) {
                result.cancelled = true;
            } catch (...) {
                result.error = kPreviewFailure + exportErrorMessage(std::current_exception());
            }
            result.cancelled = result.cancelled || cancel.isCancelled();
            return result;
        }));
}

void StudioPreview::finish()
{
    if (std::exchange(m_waiting, false)) {
        // What just ended was cancelled for a newer key, whose render starts now.
        start();
        return;
    }
    const Result result = m_watcher.result();
    if (result.cancelled) {
        return;
    }
    if (result.error.empty()) {
        m_before = result.pictures.before;
        m_after = result.pictures.after;
        ++m_renders;
    } else {
        m_error = result.error;
    }
    emit changed();
}

} // namespace ulv::studio

#include "moc_StudioPreview.cpp"
