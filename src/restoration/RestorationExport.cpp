#include "restoration/RestorationExport.h"

#include "catalog/CatalogErrors.h"
#include "platform/AtomicFile.h"
#include "restoration/Logging.h"
#include "restoration/RestorationEnlargement.h"
#include "restoration/RestorationRecipes.h"
#include "store/ErrorText.h"
#include "store/FeatureLibrary.h"
#include "store/PhotoStore.h"

#include <QString>

#include <cerrno>
#include <system_error>

namespace ulv::restoration {

namespace {

std::filesystem::path resolved(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path result = std::filesystem::weakly_canonical(path, error);
    return error ? path.lexically_normal() : result;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

std::string folded(const std::filesystem::path& name)
{
    return QString::fromStdString(name.string()).toCaseFolded().toStdString();
}

} // namespace

std::optional<std::string> destinationRefusal(const PhotoStore& store, const PhotoAsset& photo,
                                              const std::filesystem::path& destination)
{
    const std::filesystem::path target = resolved(destination);
    const std::string targetName = folded(target.filename());
    // Only files of the same name (in any case) can be the same file; the others are not resolved.
    for (const PhotoAsset& asset : store.catalog().assets) {
        if (folded(std::filesystem::path(asset.relativePath).filename()) != targetName) {
            continue;
        }
        const std::optional<std::filesystem::path> file = store.fileURL(asset);
        if (!file) {
            continue;
        }
        const std::filesystem::path original = resolved(*file);
        // An existing file is compared by identity, and a name that differs only in case is refused
        // too: in a folder that ignores case, the new file's rename would replace the original.
        const bool clash = original == target || sameFile(original, target) ||
                           (folded(original.filename()) == targetName &&
                            sameFile(original.parent_path(), target.parent_path()));
        if (clash) {
            return asset.id == photo.id ? kOwnOriginalRefusal : kOtherOriginalRefusal;
        }
    }
    return std::nullopt;
}

std::string exportedMessage(const std::filesystem::path& destination)
{
    return "Copia restaurada guardada · " + destination.filename().string();
}

RestorationExport* RestorationExport::start(PhotoStore& store, FeatureLibrary& features,
                                            const PhotoAsset& photo, RestorationRecipe recipe,
                                            std::filesystem::path destination, Finished finished,
                                            std::string* refused, bool enlarge)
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
    if (auto refusal = destinationRefusal(store, photo, destination)) {
        return refuse(std::move(*refusal));
    }
    auto* job = new RestorationExport(store, features, photo, std::move(recipe), std::move(destination),
                                      std::move(finished), enlarge);
    job->run(*original);
    return job;
}

RestorationExport::RestorationExport(PhotoStore& store, FeatureLibrary& features, PhotoAsset photo,
                                     RestorationRecipe recipe, std::filesystem::path destination,
                                     Finished finished, bool enlarge)
    : QObject(&store), m_store(store), m_features(features), m_photo(std::move(photo)),
      m_recipe(std::move(recipe)), m_destination(std::move(destination)), m_enlarge(enlarge),
      m_finished(std::move(finished))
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
    m_store.setProcessingImages(true);
    m_store.setImageTaskTitle(kExportJobTitle);
    m_store.setImageTask(m_token);
    connect(&m_watcher, &QFutureWatcher<RestorationOutput>::finished, this, &RestorationExport::complete);
    QFuture<RestorationOutput> output = RestorationEngine::shared().restore(
        std::move(original), m_photo.personal.edits, m_recipe, false, m_token);
    if (m_enlarge) {
        // The enlargement can take minutes: it runs on a pool thread, never the window's.
        output = output.then(QtFuture::Launch::Async, [token = m_token](RestorationOutput restored) {
            const std::string enlarged =
                enlargeRestoredCopy(std::string_view(restored.data.constData(), restored.data.size()),
                                    cv::Size(restored.restored.width(), restored.restored.height()), token);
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
        // The catalog may have changed while the photo was restored.
        if (auto refusal = destinationRefusal(m_store, m_photo, m_destination)) {
            throw OrganizationError(*refusal);
        }
        writeFileAtomically(m_destination, std::string_view(output.data.constData(), output.data.size()),
                            0644);
        succeeded = true;
        message = exportedMessage(m_destination);
        if (const std::string saved = saveRecipe(m_features, m_photo.id, m_recipe); saved != kSavedMessage) {
            message += ". " + saved;
        }
    } catch (const CancelledError&) {
        message = kExportCancelled;
    } catch (const std::system_error& error) {
        // A file size limit stops the write as a full disk does, and means the same to the user.
        message =
            error.code() == std::errc::file_too_large
                ? describeError(std::system_error(ENOSPC, std::generic_category(), m_destination.string()))
                : describeError(error);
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
