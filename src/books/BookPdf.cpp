#include "books/BookPdf.h"

#include "catalog/CatalogErrors.h"
#include "catalog/PrivateTemporary.h"
#include "platform/JobSteps.h"
#include "store/CountedNoun.h"
#include "store/ErrorText.h"
#include "store/PhotoStore.h"
#include "store/PrivateWorkFolder.h"

#include <QFutureWatcher>
#include <QIODevice>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace ulv::books {

namespace {

constexpr int kPdfResolution = 144;
constexpr int kPagesAhead = 4;

std::system_error lastSystemError()
{
    return std::system_error(errno, std::generic_category());
}

// The document's file, which the caller keeps open. The PDF engine does not look at what its writes
// return, so the device keeps the first failure (a full disk) for the writer to report.
class CheckedFile : public QIODevice
{
public:
    explicit CheckedFile(int descriptor) : m_descriptor(descriptor) { open(QIODevice::WriteOnly); }

    int descriptor() const { return m_descriptor; }
    int failure() const { return m_failure; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 length) override
    {
        qint64 written = 0;
        while (m_failure == 0 && written < length) {
            const ssize_t n =
                ::write(m_descriptor, data + written, static_cast<std::size_t>(length - written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                m_failure = n < 0 ? errno : ENOSPC;
                // EFBIG is what a file size limit gives; to the user it is the same full disk.
                m_failure = m_failure == EFBIG ? ENOSPC : m_failure;
                return -1;
            }
            written += n;
        }
        return m_failure == 0 ? written : -1;
    }

private:
    int m_descriptor;
    int m_failure = 0;
};

} // namespace

std::filesystem::path newTemporaryPdfPath()
{
    return privateWorkFolder("No se pudo exportar el PDF: ") / newPrivateTemporaryName(kBookPdfTemporary);
}

void writeBookPDF(const PhotoBookProject& project, const std::vector<BookPhotoInput>& inputs,
                  const std::filesystem::path& file, const CancellationToken& cancel)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw CatalogError(CatalogError::Case::unavailable);
    }
    const auto closeFile = qScopeGuard([descriptor] { ::close(descriptor); });
    writeBookPDF(project, inputs, descriptor, cancel);
}

void writeBookPDF(const PhotoBookProject& project, const std::vector<BookPhotoInput>& inputs, int descriptor,
                  const CancellationToken& cancel)
{
    CheckedFile output(descriptor);
    QPdfWriter writer(&output);
    writer.setResolution(kPdfResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(kPdfPageWidthPoints, kPdfPageHeightPoints),
                                               QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setCreator(QString());
    writer.setTitle(QString());
    // Pages render a few at a time on their own threads and are written in order; at most that many
    // page pictures are held at once, and cancellation is tested before each page starts.
    const int pages = pageCount(project) + 1;
    QThreadPool pool;
    pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, kPagesAhead));
    struct Rendered
    {
        QImage picture;
        std::exception_ptr failure;
    };
    std::deque<QFuture<Rendered>> ahead;
    int started = 0;
    const auto startPages = [&] {
        while (started < pages && static_cast<int>(ahead.size()) < kPagesAhead) {
            cancel.throwIfCancelled();
            const int page = started++;
            ahead.push_back(QtConcurrent::run(&pool, [&project, &inputs, page]() -> Rendered {
                try {
                    // The page pictures are opaque: drawn as RGB they go into the PDF without a mask.
                    return {renderBookPage(project, inputs, std::max(page - 1, 0), page == 0)
                                .convertToFormat(QImage::Format_RGB32),
                            nullptr};
                } catch (...) {
                    return {{}, std::current_exception()};
                }
            }));
        }
    };
    // Pages already started finish before an error or a cancel leaves: they read the caller's data.
    const auto drain = qScopeGuard([&] {
        for (QFuture<Rendered>& future : ahead) {
            future.waitForFinished();
        }
    });
    QPainter painter;
    for (int page = 0; page < pages; ++page) {
        startPages();
        Rendered rendered = ahead.front().result();
        ahead.pop_front();
        if (rendered.failure) {
            std::rethrow_exception(rendered.failure);
        }
        tellJobStep(JobStep::output);
        cancel.throwIfCancelled();
        if (page == 0) {
            if (!painter.begin(&writer)) {
                throw CatalogError(CatalogError::Case::unavailable);
            }
        } else if (!writer.newPage()) {
            throw CatalogError(CatalogError::Case::unavailable);
        }
        painter.drawImage(QRectF(0, 0, kPageWidth, kPageHeight), rendered.picture);
    }
    painter.end();
    if (output.failure() != 0) {
        throw std::system_error(output.failure(), std::generic_category());
    }
    if (::fsync(output.descriptor()) != 0) {
        throw lastSystemError();
    }
}

std::string exportedMessage(int pages)
{
    return "PDF exportado · " + countedNoun(pages, "página", "páginas");
}

BookPdfExport* BookPdfExport::start(PhotoStore& store, PhotoBookProject project,
                                    std::vector<BookPhotoInput> inputs, std::filesystem::path destination,
                                    Finished finished, std::string* refused, FileOperations& files)
{
    const auto refuse = [refused](std::string text) -> BookPdfExport* {
        if (refused) {
            *refused = std::move(text);
        }
        return nullptr;
    };
    if (store.processingImages()) {
        return refuse(kExportBusyRefusal);
    }
    std::optional<ExportFile> file;
    try {
        file = ExportFile::open(destination);
        if (std::optional<std::string> refusal = file->refusal(store, FileExport::bookPdf)) {
            return refuse(std::move(*refusal));
        }
    } catch (const std::system_error& error) {
        return refuse(describeError(error));
    }
    auto* job = new BookPdfExport(store, std::move(project), std::move(inputs), std::move(*file),
                                  std::move(finished), files);
    job->run();
    return job;
}

BookPdfExport::BookPdfExport(PhotoStore& store, PhotoBookProject project, std::vector<BookPhotoInput> inputs,
                             ExportFile destination, Finished finished, FileOperations& files)
    : QObject(&store), m_store(store), m_project(std::move(project)), m_inputs(std::move(inputs)),
      m_destination(std::move(destination)), m_files(files), m_finished(std::move(finished))
{}

BookPdfExport::~BookPdfExport()
{
    m_token.cancel();
    m_work.waitForFinished();
}

void BookPdfExport::run()
{
    m_store.setProcessingImages(true);
    m_store.setImageTaskTitle(kExportJobTitle);
    m_store.setImageTask(m_token);
    auto* watcher = new QFutureWatcher<void>(this);
    auto failure = std::make_shared<std::exception_ptr>();
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, failure] { complete(*failure); });
    m_thread.setMaxThreadCount(1);
    m_work = QtConcurrent::run(
        &m_thread, [this, failure, project = m_project, inputs = m_inputs, token = m_token]() mutable {
            try {
                // What a killed export left beside its place (a whole book's size) goes first.
                removeStalePreparedFiles(m_destination.folder());
                const std::filesystem::path path = newTemporaryPdfPath();
                std::optional<PrivateTemporaryFile> document;
                try {
                    document.emplace(PrivateTemporaryFile::create(path));
                } catch (const std::system_error&) {
                    throw CatalogError(CatalogError::Case::unavailable);
                }
                writeBookPDF(project, inputs, document->descriptor(), token);
                tellJobStep(JobStep::output);
                token.throwIfCancelled();
                // Up to 2 GiB are copied and flushed here, never on the window's thread.
                m_prepared.emplace(m_destination.prepareCopy(document->descriptor(), 0644));
            } catch (...) {
                *failure = std::current_exception();
            }
        });
    watcher->setFuture(m_work);
}

void BookPdfExport::complete(std::exception_ptr failure)
{
    QString message;
    try {
        if (failure) {
            std::rethrow_exception(failure);
        }
        // A cancel that came after the last page still leaves the destination alone.
        tellJobStep(JobStep::output);
        m_token.throwIfCancelled();
        auto folder = std::make_shared<OpenFolder>(m_destination.place(
            std::move(*m_prepared), [this] { return m_destination.refusal(m_store, FileExport::bookPdf); }));
        // The document has its name. A folder's flush can wait on everything else the disk holds to
        // write, so it runs on a pool thread too.
        auto* watcher = new QFutureWatcher<WriteOutcome>(this);
        connect(watcher, &QFutureWatcher<WriteOutcome>::finished, this, [this, watcher] {
            const WriteOutcome outcome = watcher->result();
            finish(QString::fromStdString(unconfirmedWriteMessage(outcome, m_destination.path())
                                              .value_or(exportedMessage(pageCount(m_project) + 1))),
                   true);
        });
        // A cancel from now on finds the document in place, and is too late to undo it.
        tellJobStep(JobStep::output);
        const QFuture<WriteOutcome> flushed =
            QtConcurrent::run([folder, &files = m_files] { return flushPlacedFolder(*folder, files); });
        m_work = QFuture<void>(flushed);
        watcher->setFuture(flushed);
        return;
    } catch (const CancelledError&) {
        message = QString::fromUtf8(kExportCancelled);
    } catch (const std::exception& error) {
        message = QString::fromStdString(describeError(error));
    }
    finish(message, false);
}

void BookPdfExport::finish(const QString& message, bool succeeded)
{
    // A document that was not placed leaves the destination's folder now.
    m_prepared.reset();
    m_store.setProcessingImages(false);
    m_store.setImageTask(std::nullopt);
    if (m_finished) {
        m_finished(message, succeeded);
    }
    deleteLater();
}

} // namespace ulv::books
