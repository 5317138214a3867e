/*
 * Carries one JPEG copy from the save dialog to the written file. The static entry point asks the
 * chooser for a destination, opens it and applies the refusal rule, and creates the export object
 * once the place is accepted. That object is a child of the store: it hands the render to the
 * renderer's service, then writes the bytes from a handler on its own thread. The same refusal
 * rule runs again at the write, since the library can change during the render. Failures end as
 * text in the store's error, and the object deletes itself after announcing that it has finished.
 */
#include "detail/views/CopyExport.h"

#include "catalog/CatalogErrors.h"
#include "design/FileDialogFolder.h"
#include "design/FileDialogMessage.h"
#include "detail/PhotoDetailModel.h"
#include "media/PhotoRenderer.h"
#include "platform/ScopedFileAccess.h"
#include "store/ErrorText.h"
#include "store/ExportDestination.h"
#include "store/PhotoStore.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QPointer>

namespace ulv {

namespace {

// Asks through a modal file dialog, so the call returns once the user has answered.
class DialogChooser : public CopyDestinationChooser
{
public:
    explicit DialogChooser(QWidget* parent) : m_parent(parent) {}

    std::optional<std::filesystem::path> chooseCopyDestination(const std::filesystem::path& folder,
                                                               const std::string& proposedName,
                                                               const std::string& message) override
    {
        // The dialog hangs from the whole window, not from the panel; with the parent gone it
        // opens without one.
        QFileDialog dialog(m_parent ? m_parent->window() : nullptr, QStringLiteral("Exportar copia JPEG"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile accepts a name that does not exist yet, as a new copy's name usually does not.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(QStringLiteral("JPEG (*.jpg *.jpeg)"));
        // Added to a name typed without an extension: "playa" comes back as "playa.jpg".
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        dialog.setDirectory(QString::fromStdString(folder.string()));
        dialog.selectFile(QString::fromStdString(proposedName));
        design::showFileDialogMessage(dialog, QString::fromStdString(message));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return std::filesystem::path(dialog.selectedFiles().constFirst().toStdString());
    }

private:
    // Becomes null when the widget is destroyed, because the shared chooser can outlive it.
    QPointer<QWidget> m_parent;
};

// A place its drive cannot tell is refused, as every other refused place is, by its sentence alone;
// only a failed write is "No se pudo exportar la copia: " and why.
std::string writeFailureText(const std::system_error& error)
{
    return error.code() == unrecognisedSpelling() ? describeError(error)
                                                  : kExportFailurePrefix + describeError(error);
}

} // namespace

std::shared_ptr<CopyDestinationChooser> makeDialogCopyDestinationChooser(QWidget* parent)
{
    return std::make_shared<DialogChooser>(parent);
}

// Refusals and failures while opening the place are turned into the store's error here, before
// anything is rendered. A null result therefore means either that error or a case with nothing to
// report.
CopyExport* CopyExport::start(PhotoStore& store, const PhotoAsset& photo, CopyDestinationChooser& chooser)
{
    const std::optional<std::filesystem::path> source = store.fileURL(photo);
    if (!source || photo.kind == "video") {
        return nullptr;
    }
    const std::vector<std::filesystem::path> originals = originalsFolderPaths(store);
    const std::optional<std::filesystem::path> destination =
        chooser.chooseCopyDestination(design::fileDialogFolder({}, originals).toStdString(),
                                      defaultCopyName(photo.relativePath), kExportPanelMessage);
    if (!destination) {
        return nullptr;
    }
    std::optional<ExportFile> file;
    try {
        file = ExportFile::open(*destination);
        // Checked now so that the user hears of a refused place at once, not after waiting for the
        // render.
        if (const std::optional<std::string> refused = file->refusal(store, FileExport::jpegCopy, photo.id)) {
            store.setError(*refused);
            return nullptr;
        }
    } catch (const std::system_error& error) {
        store.setError(writeFailureText(error));
        return nullptr;
    }
    // Reached after the refusal check, so a refused place is not remembered as the user's choice.
    design::rememberFileDialogChoice(QString::fromStdString(destination->string()), originals);
    // The edits are copied into the export: moving a slider from here on does not alter this copy.
    return new CopyExport(store, *source, std::move(*file), photo.id, photo.personal.edits);
}

CopyExport::CopyExport(PhotoStore& store, std::filesystem::path source, ExportFile destination,
                       const Uuid& photo, Adjustments edits)
    : QObject(&store)
{
    // Takes the path before the next line moves `destination` away. The handler's capture keeps
    // the access held through the render and the write.
    auto access = std::make_shared<ScopedFileAccess>(std::vector<std::filesystem::path>{destination.path()});
    // Shared because two lambdas use it: the one that clears leftovers and the one that writes.
    auto file = std::make_shared<ExportFile>(std::move(destination));
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this,
            [this, watcher, &store, file, photo, access, source] {
                try {
                    // Rethrows here whatever the render threw. The inner try covers the write
                    // alone, so its errors are worded apart from those of the render.
                    const QByteArray bytes = watcher->future().result();
                    try {
                        // The library may have changed while the copy was rendered.
                        const WriteOutcome outcome =
                            file->write(std::string_view(bytes.constData(), bytes.size()), 0644,
                                        [&] { return file->refusal(store, FileExport::jpegCopy, photo); });
                        // The copy is there; only whether it reached the disk is in doubt.
                        if (const std::optional<std::string> unconfirmed =
                                unconfirmedWriteMessage(outcome, file->path())) {
                            store.setError(*unconfirmed);
                        }
                    } catch (const OrganizationError& refused) {
                        // Shown without the failure prefix: the sentence of a refusal stands by
                        // itself.
                        store.setError(refused.what());
                    } catch (const std::system_error& error) {
                        store.setError(writeFailureText(error));
                    }
                } catch (const CatalogError& unread) {
                    // The renderer says only that it had no picture: the cause is the photo's file.
                    store.setError(kExportFailurePrefix + (unread.errorCase() == CatalogError::Case::format
                                                               ? unreadablePhotoText(source)
                                                               : describeError(unread)));
                } catch (const std::exception& error) {
                    store.setError(kExportFailurePrefix + describeError(error));
                }
                emit finished();
                // Deferred, because the watcher that is emitting this signal is a child of this
                // object and must survive the handler.
                deleteLater();
            });
    // What a killed export left beside the copy's place goes while the copy is made: it lists the
    // folder, away from the window's thread.
    watcher->setFuture(PhotoRenderer::shared()
                           .exportEditedJPEG(std::move(source), std::move(edits))
                           .then(QtFuture::Launch::Async, [file](QByteArray bytes) {
                               // Runs on a pool thread once the render has succeeded; a failed
                               // render skips it and its exception goes on to the handler above.
                               file->removeLeftovers();
                               return bytes;
                           }));
}

} // namespace ulv

#include "moc_CopyExport.cpp"
