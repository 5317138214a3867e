#include "restoration/RestorationExport.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PrivateTemporary.h"
#include "platform/JobSteps.h"
#include "restoration/Logging.h"
#include "restoration/RestorationEnlargement.h"
#include "restoration/RestorationRecipes.h"
#include "store/ErrorText.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <cerrno>
#include <system_error>

namespace ulv::restoration {

std::string exportedMessage(const std::filesystem::path& destination)
{
    return "Copia restaurada guardada · " + destination.filename().string();
}

RestorationExport* RestorationExport::start(PhotoStore& store, FeatureLibrary& features,
                                            const PhotoAsset& photo, RestorationRecipe recipe,
                                            std::filesystem::path destination, Finished finished,
                                            std::string* refused, StudioEngine* enlargeWith,
                                            FileOperations& files)
{
    const auto refuse = [refused](std::string text) -> RestorationExport* {
        if (refused) {
            *refused = std::move(text);
        }
        return nullptr;
    };
    if (store.processingImages()) {
        return refuse(kExportBusyRefusal);
    }
    const std::optional<std::filesystem::path> original = store.fileURL(photo);
    if (!original) {
        return refuse({});
    }
    std::optional<ExportFile> file;
    try {
        file = ExportFile::open(destination);
        if (auto refusal = file->refusal(store, FileExport::restoredCopy, photo.id)) {
            return refuse(std::move(*refusal));
        }
    } catch (const std::system_error& error) {
        return refuse(describeError(error));
    }
    auto* job = new RestorationExport(store, features, photo, std::move(recipe), std::move(*file),
                                      std::move(finished), enlargeWith, files);
    job->run(*original);
    return job;
}

RestorationExport::RestorationExport(PhotoStore& store, FeatureLibrary& features, PhotoAsset photo,
                                     RestorationRecipe recipe, ExportFile destination, Finished finished,
                                     StudioEngine* enlargeWith, FileOperations& files)
    : QObject(&store), m_store(store), m_features(features), m_photo(std::move(photo)),
      m_recipe(std::move(recipe)), m_destination(std::move(destination)), m_enlargeWith(enlargeWith),
      m_files(files), m_finished(std::move(finished))
{}

RestorationExport::~RestorationExport()
{
    m_token.cancel();
    try {
        m_watcher.waitForFinished();
    } catch (const std::exception& failure) {
        // Waiting hands back the restore's failure, which complete() has already reported.
        qCDebug(restorationLog) << "Restauración terminada con error:" << failure.what();
    }
}

void RestorationExport::run(std::filesystem::path original)
{
    m_original = original;
    m_store.setProcessingImages(true);
    m_store.setImageTaskTitle(kExportJobTitle);
    m_store.setImageTask(m_token);
    connect(&m_watcher, &QFutureWatcher<RestorationOutput>::finished, this, &RestorationExport::complete);
    QFuture<RestorationOutput> output = RestorationEngine::shared().restore(
        std::move(original), m_photo.personal.edits, m_recipe, false, m_token);
    // What a killed export left beside its place goes before the copy is written, on the job's
    // thread: it lists the folder. The watcher this ends in is waited for before the job goes.
    m_thread.setMaxThreadCount(1);
    output = output.then(&m_thread, [&folder = m_destination.folder()](RestorationOutput restored) {
        removeStalePreparedFiles(folder);
        return restored;
    });
    if (m_enlargeWith) {
        // The enlargement can take minutes: it runs on the job's thread, never the window's.
        output =
            output.then(&m_thread, [engine = m_enlargeWith, token = m_token](RestorationOutput restored) {
                const std::string enlarged = enlargeRestoredCopy(
                    std::string_view(restored.data.constData(), restored.data.size()),
                    cv::Size(restored.restored.width(), restored.restored.height()), *engine, token);
                restored.data = QByteArray(enlarged.data(), static_cast<qsizetype>(enlarged.size()));
                return restored;
            });
    }
    m_watcher.setFuture(output);
}

void RestorationExport::complete()
{
    std::string message;
    bool succeeded = false;
    try {
        const RestorationOutput output = takeResult(m_watcher.future());
        m_token.throwIfCancelled();
        // The catalog may have changed while the photo was restored, and a cancel may have come while
        // the copy was written: either leaves it unnamed.
        const WriteOutcome outcome = m_destination.write(
            std::string_view(output.data.constData(), output.data.size()), 0644,
            [this] {
                tellJobStep(JobStep::output);
                m_token.throwIfCancelled();
                return m_destination.refusal(m_store, FileExport::restoredCopy, m_photo.id);
            },
            m_files);
        // The copy is in place even when its folder could not be flushed: its recipe is saved.
        succeeded = true;
        message = unconfirmedWriteMessage(outcome, m_destination.path())
                      .value_or(exportedMessage(m_destination.path()));
        // A cancel from now on is too late to undo the copy, and its recipe goes with it.
        tellJobStep(JobStep::output);
        if (const std::string saved = saveRecipe(m_features, m_photo.id, m_recipe); saved != kSavedMessage) {
            message += (message.ends_with('.') ? " " : ". ") + saved;
        }
    } catch (const CancelledError&) {
        message = kExportCancelled;
    } catch (const std::system_error& error) {
        // A file size limit stops the write as a full disk does, and means the same to the user.
        message = error.code() == std::errc::file_too_large
                      ? describeError(
                            std::system_error(ENOSPC, std::generic_category(), m_destination.path().string()))
                      : describeError(error);
    } catch (const CatalogError& unread) {
        // The restore says only that it had no picture: the photo is named, as it is found now.
        message = unread.errorCase() == CatalogError::Case::format ? unreadablePhotoText(m_original)
                                                                   : describeError(unread);
    } catch (const std::exception& error) {
        message = describeError(error);
    }
    m_store.setProcessingImages(false);
    m_store.setImageTask(std::nullopt);
    if (m_finished) {
        m_finished(message, succeeded);
    }
    deleteLater();
}

} // namespace ulv::restoration
