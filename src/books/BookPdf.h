#pragma once

// The photo book as a PDF to print: the cover, then every inner page, each 1200 x 1600 page picture
// on a 600 x 800 pt page (144 dpi). The document is written to a temporary file in the user's
// private temporary folder and copied to the chosen place only when it is complete; the temporary
// file goes in every outcome, so no half PDF ever carries the name the user chose.

#include "books/BookPages.h"
#include "catalog/PrivateTemporary.h"
#include "platform/Cancellation.h"
#include "store/ExportDestination.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <filesystem>
#include <functional>
#include <optional>

namespace ulv {
class PhotoStore;
} // namespace ulv

namespace ulv::books {

inline constexpr double kPdfPageWidthPoints = 600;
inline constexpr double kPdfPageHeightPoints = 800;
inline constexpr const char* kExportJobTitle = "Exportando fotolibro";
inline constexpr const char* kExportBusyRefusal =
    "Termina o detén el procesamiento actual antes de exportar.";
inline constexpr const char* kExportCancelled = "Exportación cancelada";

// "ULV-Libro-<UUID>.pdf" (kBookPdfTemporary) inside the private temporary folder. Throws OrganizationError
// naming the folder and what stands there when it is refused (store/PrivateWorkFolder.h).
std::filesystem::path newTemporaryPdfPath();

// Writes the whole document to `file` (created new, mode 0600). Tests `cancel` before each page.
// Throws CatalogError::unavailable when the file cannot be made, CatalogError::format when a page
// cannot be drawn, std::system_error when writing fails (a full disk), CancelledError. A partly
// written file is left for the caller to remove. Any thread.
void writeBookPDF(const PhotoBookProject& project, const std::vector<BookPhotoInput>& inputs,
                  const std::filesystem::path& file, const CancellationToken& cancel = {});
// The same into the open, empty file `descriptor`, which stays open. Flushes it.
void writeBookPDF(const PhotoBookProject& project, const std::vector<BookPhotoInput>& inputs, int descriptor,
                  const CancellationToken& cancel = {});

// "PDF exportado · N páginas".
std::string exportedMessage(int pages);

// One export as the store's image job. Made on the main thread with the book and its inputs copied
// when the export starts; raises the store's image-job slot. On a pool thread it first removes what
// killed exports left in the destination's folder (removeStalePreparedFiles), renders the document
// into a temporary file of the private folder (held there: PrivateTemporaryFile), copies it into a
// hidden file of the destination's folder (held the same way) and flushes it; on the main thread
// again only the last check and the rename are left; the folder is flushed on a pool thread, then
// it frees the slot and reports its message to `finished`.
// Deletes itself afterwards; it is a child of the store. The destination's folder is opened when
// the export starts and the document is put there through it, never over an original of the
// catalog: checked when the export starts and again right before the document takes its name, since
// the library can change while the pages render.
class BookPdfExport : public QObject
{
public:
    // The editor's message line: "PDF exportado · N páginas", "Exportación cancelada", the error, or
    // the document saved but its folder not flushed (unconfirmedWriteMessage, `succeeded` set).
    using Finished = std::function<void(const QString& message, bool succeeded)>;

    // Nothing is started (and nullptr returned) when another image job runs, the destination's folder
    // cannot be opened or the destination is an original: `refused` is then the message to show.
    // The destination's folder is flushed through `files`.
    static BookPdfExport* start(PhotoStore& store, PhotoBookProject project,
                                std::vector<BookPhotoInput> inputs, std::filesystem::path destination,
                                Finished finished, std::string* refused = nullptr,
                                FileOperations& files = realFileOperations());

    // Cancels the work and waits for it: it reads this job's book and inputs (or flushes the folder).
    ~BookPdfExport() override;

    const CancellationToken& token() const { return m_token; }

private:
    BookPdfExport(PhotoStore& store, PhotoBookProject project, std::vector<BookPhotoInput> inputs,
                  ExportFile destination, Finished finished, FileOperations& files);
    void run();
    void complete(std::exception_ptr failure);
    void finish(const QString& message, bool succeeded);

    PhotoStore& m_store;
    PhotoBookProject m_project;
    std::vector<BookPhotoInput> m_inputs;
    ExportFile m_destination;
    FileOperations& m_files;
    // The document in the destination's folder under a hidden name, set by the pool thread.
    std::optional<PreparedFile> m_prepared;
    CancellationToken m_token;
    Finished m_finished;
    // The export's own thread: it waits for its pages, whose image conversions Qt splits over its
    // global pool, so on that pool it would hold the thread they wait for (the only one with one
    // processor).
    QThreadPool m_thread;
    QFuture<void> m_work;
};

} // namespace ulv::books
