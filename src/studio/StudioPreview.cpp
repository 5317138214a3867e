#include "studio/StudioPreview.h"

#include "media/PhotoRenderer.h"
#include "store/PhotoStore.h"
#include "studio/StudioBatch.h"
#include "studio/StudioSheetModel.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace ulv::studio {

namespace {

constexpr int kBeforePixels = 960;
constexpr const char* kPreviewFailure = "No se pudo preparar la comparación: ";

} // namespace

StudioPreview::StudioPreview(StudioSheetModel& sheet, StudioEngine& engine, QObject* parent)
    : QObject(parent), m_sheet(sheet), m_engine(engine)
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
    m_watcher.waitForFinished();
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
    const auto photo = m_sheet.previewPhoto();
    const auto file = photo ? m_sheet.store().fileURL(*photo) : std::nullopt;
    if (!file) {
        return;
    }
    const auto reference = m_sheet.referencePhoto();
    const auto referenceFile = reference ? m_sheet.store().fileURL(*reference) : std::nullopt;
    const LookSettings look = m_sheet.look();
    const QSize size = previewSize(m_sheet.width(), m_sheet.height());
    const StudioOutputSettings settings{size.width(), size.height(), m_sheet.cropToFill(), false};
    m_cancel = CancellationToken();
    const std::string revision = std::to_string(static_cast<long long>(std::floor(photo->modified.toUnix())));
    if (m_watcher.isRunning()) {
        // The cancelled render ends at its next check; the new one starts when it has.
        m_watcher.waitForFinished();
    }
    StudioEngine& engine = m_engine;
    m_watcher.setFuture(QtConcurrent::run([=, &engine, cancel = m_cancel]() -> Result {
        Result result;
        try {
            QFuture<QImage> before = PhotoRenderer::shared().thumbnail(*file, revision, photo->personal.edits,
                                                                       false, kBeforePixels);
            Adjustments edits = photo->personal.edits;
            if (reference && referenceFile) {
                edits = prepareStudioEdits(*photo, *reference, *file, *referenceFile, look, engine, cancel);
            }
            cancel.throwIfCancelled();
            const std::string jpeg = engine.renderOutput(*file, edits, settings, cancel);
            result.before = before.result();
            result.after =
                QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()), static_cast<int>(jpeg.size()));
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
    const Result result = m_watcher.result();
    if (result.cancelled) {
        return;
    }
    if (result.error.empty()) {
        m_before = result.before;
        m_after = result.after;
        ++m_renders;
    } else {
        m_error = result.error;
    }
    emit changed();
}

} // namespace ulv::studio
