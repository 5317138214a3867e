// The PDF export: page count and size as poppler reads them, the pages' pixels against the
// rendered pages, and the failures that must leave no document under the chosen name.

#include "books/BookPdf.h"
#include "BookTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"
#include "catalog/CatalogErrors.h"
#include "platform/DestinationFolder.h"
#include "store/ExportDestination.h"
#include "support/OneProcessorPool.h"
#include "support/OwnTemporaryFolder.h"
#include "support/PlantedFolder.h"
#include "support/TempDir.h"
#include "support/UnflushableFolders.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ulv::books {
namespace {

std::optional<QString> run(const QString& program, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

PhotoBookProject bookOf(BookTemplate bookTemplate, std::size_t photos)
{
    PhotoBookProject project;
    project.bookTemplate = bookTemplate;
    project.title = "Verano en la costa";
    project.subtitle = "Julio 2024";
    for (std::size_t i = 0; i < photos; ++i) {
        project.photos.push_back(Uuid::random());
    }
    return project;
}

std::vector<BookPhotoInput> inputsIn(const std::filesystem::path& folder, std::size_t count)
{
    std::vector<BookPhotoInput> inputs;
    for (std::size_t i = 0; i < count; ++i) {
        const QColor color = QColor::fromHsv(static_cast<int>(i * 67 % 360), 200, 220);
        inputs.push_back(test::solidInput(folder / ("foto" + std::to_string(i) + ".jpg"),
                                          320 + 40 * static_cast<int>(i), 240, color,
                                          "Foto " + std::to_string(i + 1)));
    }
    return inputs;
}

std::size_t filesIn(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::size_t count = 0;
    for (auto it = std::filesystem::directory_iterator(folder, ignored);
         it != std::filesystem::directory_iterator(); ++it) {
        ++count;
    }
    return count;
}

TEST(BookPdfFile, PopplerReadsOnePagePerBookPageAt600By800Points)
{
    test::TempDir dir;
    const PhotoBookProject project = bookOf(BookTemplate::instant, 5);
    const std::vector<BookPhotoInput> inputs = inputsIn(dir / "fotos", 5);
    const std::filesystem::path pdf = dir / "libro.pdf";
    writeBookPDF(project, inputs, pdf);

    const std::optional<QString> info = run("pdfinfo", {QString::fromStdString(pdf.string())});
    if (!info) {
        GTEST_SKIP() << "poppler-utils is not installed";
    }
    EXPECT_TRUE(info->contains(QRegularExpression("Pages:\\s+4\\n"))) << info->toStdString();
    EXPECT_TRUE(info->contains(QRegularExpression("Page size:\\s+600 x 800 pts"))) << info->toStdString();

    // One 1200 x 1600 picture per page.
    const QString images = run("pdfimages", {"-list", QString::fromStdString(pdf.string())}).value_or("");
    EXPECT_EQ(images.count(QRegularExpression("\\n\\s+\\d+\\s+\\d+\\s+image\\s+1200\\s+1600")), 4)
        << images.toStdString();

    // Rasterised at 144 dpi without resampling, each page is the rendered page.
    const std::filesystem::path prefix = dir / "pagina";
    run("pdftocairo",
        {"-png", "-r", "144", QString::fromStdString(pdf.string()), QString::fromStdString(prefix.string())});
    for (int page = 0; page < 4; ++page) {
        const QImage printed(
            QString::fromStdString((dir / ("pagina-" + std::to_string(page + 1) + ".png")).string()));
        ASSERT_EQ(printed.size(), QSize(kPageWidth, kPageHeight)) << "page " << page + 1;
        const QImage rendered = renderBookPage(project, inputs, std::max(page - 1, 0), page == 0);
        double difference = 0;
        for (int y = 0; y < kPageHeight; y += 3) {
            for (int x = 0; x < kPageWidth; x += 3) {
                const QColor a = printed.pixelColor(x, y);
                const QColor b = rendered.pixelColor(x, y);
                difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                              std::abs(a.blue() - b.blue());
            }
        }
        const double perChannel = difference / (3.0 * (kPageWidth / 3) * (kPageHeight / 3));
        EXPECT_LT(perChannel, 3.0) << "page " << page + 1;
    }
}

TEST(BookPdfFile, CancelledBeforeAPageStopsAtThatPage)
{
    test::TempDir dir;
    CancellationToken cancel;
    cancel.cancel();
    EXPECT_THROW(writeBookPDF(bookOf(BookTemplate::linen, 0), {}, dir / "libro.pdf", cancel), CancelledError);
}

TEST(BookPdfFile, AFileThatCannotBeMadeIsUnavailable)
{
    test::TempDir dir;
    test::writeFile(dir / "existente.pdf", "x");
    for (const std::filesystem::path& file : {dir / "no-existe" / "libro.pdf", dir / "existente.pdf"}) {
        try {
            writeBookPDF(bookOf(BookTemplate::linen, 0), {}, file);
            ADD_FAILURE() << file;
        } catch (const CatalogError& error) {
            EXPECT_EQ(error.errorCase(), CatalogError::Case::unavailable);
        }
    }
    EXPECT_EQ(test::readFile(dir / "existente.pdf"), "x");
}

TEST(BookPdfFile, TemporaryFilesLiveInTheUsersPrivateFolder)
{
    const std::filesystem::path file = newTemporaryPdfPath();
    struct stat info
    {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_TRUE(file.filename().string().starts_with("ULV-Libro-"));
    EXPECT_EQ(file.extension(), ".pdf");
    removeTemporaryFile(file); // a missing file is no error
}

// The export as the store's image job.
class BookPdfJob : public testing::Test
{
protected:
    test::LibraryFixture fixture;
    std::optional<QString> message;
    bool succeeded = false;
    FileOperations* files = &realFileOperations();
    // A temporary folder of this test's own, so the count of leftovers is not disturbed by the
    // exports of tests running beside it.
    const test::OwnTemporaryFolder temporary{fixture.dir / "tmp"};

    // `whileRendering` runs once the job has started, before its document is put in place.
    void exportTo(const std::filesystem::path& destination, PhotoBookProject project,
                  std::vector<BookPhotoInput> inputs, bool cancelAtOnce = false,
                  const std::function<void()>& whileRendering = {})
    {
        BookPdfExport* job = BookPdfExport::start(
            *fixture.store, std::move(project), std::move(inputs), destination,
            [this](const QString& text, bool ok) {
                message = text;
                succeeded = ok;
            },
            nullptr, *files);
        ASSERT_NE(job, nullptr);
        EXPECT_TRUE(fixture.store->processingImages());
        EXPECT_EQ(fixture.store->imageTaskTitle(), kExportJobTitle);
        if (cancelAtOnce) {
            fixture.store->imageTask()->cancel();
        }
        if (whileRendering) {
            whileRendering();
        }
        ASSERT_TRUE(test::waitUntil([&] { return message.has_value(); }));
        EXPECT_FALSE(fixture.store->processingImages());
        EXPECT_FALSE(fixture.store->imageTask().has_value());
    }

    std::size_t temporaryFiles() const { return filesIn(privateTemporaryFolder()); }

    // The hidden file the document waits in before it takes its name in `folder`.
    static std::optional<std::filesystem::path> preparedIn(const std::filesystem::path& folder)
    {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().starts_with(".ulv-")) {
                return entry.path();
            }
        }
        return std::nullopt;
    }

    // Waits, without running the event loop (the window's thread stays away), until the worker has
    // put the whole document beside `destination` and let its temporary file go: woken by each entry
    // made or removed in the two folders, never by a clock (the bound only ends a failed run).
    std::optional<std::filesystem::path>
    waitForPreparedDocument(const std::filesystem::path& destination) const
    {
        const int changes = ::inotify_init1(IN_CLOEXEC);
        if (changes < 0) {
            ADD_FAILURE() << "inotify: " << std::strerror(errno);
            return std::nullopt;
        }
        const auto closeChanges = qScopeGuard([changes] { ::close(changes); });
        for (const std::filesystem::path& folder : {destination.parent_path(), privateTemporaryFolder()}) {
            ::inotify_add_watch(changes, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            if (const auto prepared = preparedIn(destination.parent_path());
                prepared && temporaryFiles() == 0) {
                return prepared;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd wake{changes, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&wake, 1, static_cast<int>(left.count())) == 0) {
                return std::nullopt;
            }
            char events[4096];
            [[maybe_unused]] const ssize_t read = ::read(changes, events, sizeof events);
        }
    }

    // An original of the catalog, 2024/IMG_0001.jpg.
    std::filesystem::path catalogueOriginal()
    {
        const std::filesystem::path original = fixture.library / "2024" / "IMG_0001.jpg";
        test::writeFile(original, "original");
        fixture.setPhotos({fixture.photo("2024/IMG_0001.jpg")});
        return original;
    }
};

TEST_F(BookPdfJob, WritesTheDocumentAndReportsItsPages)
{
    const std::size_t before = temporaryFiles();
    const std::filesystem::path destination = fixture.dir / "Libro.pdf";
    exportTo(destination, bookOf(BookTemplate::linen, 0), {});
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(message->toStdString(), "PDF exportado · 3 páginas");
    EXPECT_TRUE(test::readFile(destination).starts_with("%PDF-"));
    EXPECT_EQ(temporaryFiles(), before);
}

// With one processor the export never ended: it held Qt's one pool thread while it waited for its
// pages, whose image conversions waited for pieces on that same pool.
TEST_F(BookPdfJob, IsWrittenOnOneProcessor)
{
    test::OneProcessorPool oneProcessor;
    const std::filesystem::path destination = fixture.dir / "Libro.pdf";
    ASSERT_NE(BookPdfExport::start(
                  *fixture.store, bookOf(BookTemplate::linen, 0), {}, destination,
                  [this](const QString& text, bool ok) {
                      message = text;
                      succeeded = ok;
                  },
                  nullptr, *files),
              nullptr);
    const bool ended = test::waitUntil([&] { return message.has_value(); }, std::chrono::seconds(60));
    // An export that hung there ends once the pool has its threads again.
    oneProcessor.restore();
    ASSERT_TRUE(ended) << "the export hung on the one pool thread";
    EXPECT_TRUE(succeeded) << message->toStdString();
    EXPECT_TRUE(test::readFile(destination).starts_with("%PDF-"));
}

TEST_F(BookPdfJob, TheWindowsThreadOnlyChecksAndRenamesADocumentWrittenAndFlushedBeforeIt)
{
    const std::filesystem::path destination = fixture.dir / "Salida" / "Libro.pdf";
    test::writeFile(destination, "el libro anterior");
    std::string prepared;
    exportTo(destination, bookOf(BookTemplate::linen, 6), inputsIn(fixture.dir / "fotos", 6), false, [&] {
        const std::optional<std::filesystem::path> hidden = waitForPreparedDocument(destination);
        ASSERT_TRUE(hidden) << "the document was not put beside its place before the window's turn";
        prepared = test::readFile(*hidden);
        EXPECT_TRUE(prepared.ends_with("%%EOF\n")) << "the document is not whole";
        EXPECT_EQ(test::readFile(destination), "el libro anterior");
    });
    EXPECT_TRUE(succeeded) << message->toStdString();
    EXPECT_EQ(test::readFile(destination), prepared);
    EXPECT_EQ(filesIn(destination.parent_path()), 1u);
    EXPECT_EQ(temporaryFiles(), 0u);
}

TEST_F(BookPdfJob, ARefusalAtTheLastCheckRemovesTheDocumentWaitingBesideItsPlace)
{
    const std::filesystem::path destination = fixture.dir / "Tarjeta" / "IMG_0002.jpg";
    std::filesystem::create_directories(destination.parent_path());
    exportTo(destination, bookOf(BookTemplate::linen, 0), {}, false, [&] {
        ASSERT_TRUE(waitForPreparedDocument(destination));
        // The folder becomes the inbox, with a photo of that name, after the document was written.
        test::writeFile(destination, "original");
        fixture.store->setStagingRoot(destination.parent_path());
        fixture.store->setStagingAssets({fixture.photo("IMG_0002.jpg")});
    });
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(message->toStdString(), kOtherOriginalRefusal);
    EXPECT_TRUE(test::readFile(destination) == "original") << "the original was replaced";
    EXPECT_EQ(filesIn(destination.parent_path()), 1u);
    EXPECT_EQ(temporaryFiles(), 0u);
}

TEST_F(BookPdfJob, ADocumentWhoseFolderCannotBeFlushedIsSavedAndTheMessageSaysSo)
{
    test::UnflushableFolders unflushable;
    files = &unflushable;
    const std::filesystem::path destination = fixture.dir / "Libro.pdf";
    exportTo(destination, bookOf(BookTemplate::linen, 0), {});
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(message->toStdString(), "Se guardó " + destination.string() +
                                          ", pero no se pudo confirmar su escritura en el disco: Error de "
                                          "lectura o escritura en el disco.");
    EXPECT_TRUE(test::readFile(destination).starts_with("%PDF-"));
    EXPECT_EQ(unflushable.tries, 1);
    EXPECT_NE(unflushable.triedOn, std::this_thread::get_id())
        << "the folder was flushed on the window's thread";
}

TEST_F(BookPdfJob, RefusesWhileAnotherImageJobRuns)
{
    fixture.store->setProcessingImages(true);
    std::string refused;
    EXPECT_EQ(BookPdfExport::start(*fixture.store, bookOf(BookTemplate::linen, 0), {}, fixture.dir / "x.pdf",
                                   {}, &refused),
              nullptr);
    EXPECT_EQ(refused, kExportBusyRefusal);
    EXPECT_FALSE(std::filesystem::exists(fixture.dir / "x.pdf"));
    fixture.store->setProcessingImages(false);
}

TEST_F(BookPdfJob, FailuresKeepTheExistingFileAndLeaveNoTemporary)
{
    const std::size_t before = temporaryFiles();
    const std::filesystem::path destination = fixture.dir / "Libro.pdf";
    test::writeFile(destination, "el libro anterior");
    std::vector<BookPhotoInput> inputs = inputsIn(fixture.dir / "fotos", 6);
    std::filesystem::remove(inputs[4].url); // deleted after the export started

    exportTo(destination, bookOf(BookTemplate::linen, 6), inputs);
    EXPECT_FALSE(succeeded);
    // What happened, never the catalog's words for an organisation file of another version.
    EXPECT_EQ(message->toStdString(),
              "No se encontró la foto «foto4.jpg»: se movió o se borró de su carpeta.");
    EXPECT_EQ(test::readFile(destination), "el libro anterior");

    // A damaged photo is named as the JPEG copy names it, whatever else is missing.
    inputs = inputsIn(fixture.dir / "fotos", 6);
    test::writeFile(inputs[1].url, "dañada");
    inputs.push_back({fixture.dir / "fotos/apartada.jpg", "apartada.jpg", std::nullopt, {}});
    message.reset();
    exportTo(destination, bookOf(BookTemplate::linen, 6), inputs);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(message->toStdString(),
              "No se pudo leer la foto «foto1.jpg»: el archivo está dañado o no se puede abrir.");
    EXPECT_EQ(test::readFile(destination), "el libro anterior");

    message.reset();
    exportTo(destination, bookOf(BookTemplate::linen, 6), inputsIn(fixture.dir / "fotos", 6), true);
    EXPECT_EQ(message->toStdString(), kExportCancelled);
    EXPECT_EQ(test::readFile(destination), "el libro anterior");

    // The destination's folder is removed while the pages render: the document is complete but
    // cannot be placed.
    const std::filesystem::path removed = fixture.dir / "quitada";
    std::filesystem::create_directories(removed);
    message.reset();
    exportTo(removed / "Libro.pdf", bookOf(BookTemplate::linen, 0), {}, false,
             [&] { std::filesystem::remove_all(removed); });
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(message->isEmpty());
    EXPECT_EQ(temporaryFiles(), before);

    // A destination whose folder is a file: nothing starts, and the reason is shown.
    test::writeFile(fixture.dir / "archivo", "x");
    std::string refused;
    EXPECT_EQ(BookPdfExport::start(*fixture.store, bookOf(BookTemplate::linen, 0), {},
                                   fixture.dir / "archivo" / "Libro.pdf", {}, &refused),
              nullptr);
    EXPECT_FALSE(refused.empty());
    EXPECT_FALSE(fixture.store->processingImages());
    EXPECT_EQ(temporaryFiles(), before);
}

// What someone else left at the name of the private temporary folder: the document is not written
// there, and the message says which folder and what stands there, not the missing disk's text.
struct PlantedCase
{
    const char* name;
    const char* said;
};

class BookPdfPlantedTemporaryFolder : public BookPdfJob, public testing::WithParamInterface<PlantedCase>
{};

TEST_P(BookPdfPlantedTemporaryFolder, IsNeverUsedAndTheMessageSaysWhatStandsThere)
{
    const std::filesystem::path trap = fixture.dir / "trap";
    const std::filesystem::path planted = fixture.dir / "tmp" / ("ulv-fotos-" + std::to_string(::getuid()));
    if (!test::plantInPlaceOf(planted, GetParam().name, trap)) {
        GTEST_SKIP() << "Handing a folder to another user needs root";
    }
    const std::filesystem::path destination = fixture.dir / "Libro.pdf";
    exportTo(destination, bookOf(BookTemplate::linen, 0), {});
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(message->toStdString(), "No se pudo exportar el PDF: la carpeta temporal privada " +
                                          planted.string() + " " + GetParam().said +
                                          " y no se usa. Quita o renombra lo que hay en esa ruta y vuelve a "
                                          "intentarlo.");
    EXPECT_TRUE(std::filesystem::is_empty(trap));
    EXPECT_FALSE(std::filesystem::exists(destination));
}

INSTANTIATE_TEST_SUITE_P(Planted, BookPdfPlantedTemporaryFolder,
                         testing::Values(PlantedCase{"Link", "es un enlace"},
                                         PlantedCase{"File", "es un archivo"},
                                         PlantedCase{"OtherUsersFolder", "es de otro usuario"}),
                         [](const testing::TestParamInfo<PlantedCase>& param) {
                             return std::string(param.param.name);
                         });

// Every name that reaches an original is refused before anything starts.
class BookPdfOverAnOriginal : public BookPdfJob, public testing::WithParamInterface<const char*>
{};

TEST_P(BookPdfOverAnOriginal, IsRefusedAndTheOriginalKept)
{
    const std::filesystem::path original = catalogueOriginal();
    std::filesystem::create_directory_symlink(original.parent_path(), fixture.dir / "atajo");
    std::string refused;
    EXPECT_EQ(BookPdfExport::start(*fixture.store, bookOf(BookTemplate::linen, 0), {},
                                   fixture.dir / GetParam(), {}, &refused),
              nullptr);
    EXPECT_EQ(refused, kOtherOriginalRefusal);
    ASSERT_TRUE(test::waitUntil([&] { return !fixture.store->processingImages(); }));
    EXPECT_TRUE(test::readFile(original) == "original") << "the original was replaced";
}

INSTANTIATE_TEST_SUITE_P(Names, BookPdfOverAnOriginal,
                         testing::Values("Fotos/2024/IMG_0001.jpg", "atajo/IMG_0001.jpg",
                                         "Fotos/2024/../2024/./IMG_0001.jpg", "Fotos/2024/img_0001.JPG"));

TEST_F(BookPdfJob, AnOriginalThatArrivesWhileThePagesRenderIsKept)
{
    const std::filesystem::path destination = fixture.dir / "Tarjeta" / "IMG_0002.jpg";
    std::filesystem::create_directories(destination.parent_path());
    exportTo(destination, bookOf(BookTemplate::linen, 0), {}, false, [&] {
        // The folder becomes the inbox, with a photo of that name, before the document is finished.
        test::writeFile(destination, "original");
        fixture.store->setStagingRoot(destination.parent_path());
        fixture.store->setStagingAssets({fixture.photo("IMG_0002.jpg")});
    });
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(message->toStdString(), kOtherOriginalRefusal);
    EXPECT_TRUE(test::readFile(destination) == "original") << "the original was replaced";
    EXPECT_EQ(filesIn(destination.parent_path()), 1u);
}

TEST_F(BookPdfJob, TheDocumentGoesToTheFolderChosenWhereverItsPathLeadsLater)
{
    const std::filesystem::path original = catalogueOriginal();
    const std::filesystem::path chosen = fixture.dir / "Salida";
    std::filesystem::create_directories(chosen);
    exportTo(chosen / "IMG_0001.jpg", bookOf(BookTemplate::linen, 0), {}, false, [&] {
        std::filesystem::rename(chosen, fixture.dir / "Salida-antes");
        std::filesystem::create_directory_symlink(original.parent_path(), chosen);
    });
    EXPECT_TRUE(succeeded) << message->toStdString();
    EXPECT_TRUE(test::readFile(original) == "original") << "the original was replaced";
    EXPECT_TRUE(test::readFile(fixture.dir / "Salida-antes" / "IMG_0001.jpg").starts_with("%PDF-"));
}

// The disk fills while the document is written: files of this process may not grow past 16 KB,
// as on a disk with that much room left.
TEST_F(BookPdfJob, ADiskThatFillsLeavesNoDocumentAndSaysSo)
{
    const std::filesystem::path destination = fixture.dir / "Libro.pdf";
    test::writeFile(destination, "el libro anterior");
    std::vector<BookPhotoInput> inputs = inputsIn(fixture.dir / "fotos", 6);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    exportTo(destination, bookOf(BookTemplate::linen, 6), inputs);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_FALSE(succeeded) << std::filesystem::file_size(destination) << " bytes";
    EXPECT_EQ(message->toStdString(), "No queda espacio en el disco.");
    EXPECT_EQ(test::readFile(destination), "el libro anterior");
    EXPECT_EQ(temporaryFiles(), 0u);
}

// What a killed export left beside a book's place (a whole book under a hidden name) goes with the
// next export into that folder; what a living export holds, what was made an instant ago, and every
// entry that is not exactly such a file stays.
std::string preparedName(const std::string& id = Uuid::random().toString())
{
    return ".ulv-" + id + ".tmp";
}

// Makes the entry (a link itself, not what it leads to) look an hour old.
void ageEntry(const std::filesystem::path& entry)
{
    timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << entry;
}

// A file as a killed export leaves it: written an hour ago, held by no one.
std::string leftoverIn(const std::filesystem::path& folder, const std::string& name = preparedName())
{
    test::writeFile(folder / name, "%PDF-1.4 a medias");
    ageEntry(folder / name);
    return name;
}

struct BesideCase
{
    const char* name;
    // Makes the entry in the folder and returns its name; `alive` holds what lives through the export.
    std::function<std::string(const std::filesystem::path& folder, std::shared_ptr<void>& alive)> make;
    bool removed;

    friend void PrintTo(const BesideCase& entry, std::ostream* out) { *out << entry.name; }
};

class BookPdfBesideItsPlace : public BookPdfJob, public testing::WithParamInterface<BesideCase>
{};

TEST_P(BookPdfBesideItsPlace, OnlyWhatAKilledExportLeftGoes)
{
    const std::filesystem::path folder = fixture.dir / "Salida";
    std::filesystem::create_directories(folder);
    // Its going shows the folder was cleaned.
    const std::string leftover = leftoverIn(folder);
    std::shared_ptr<void> alive;
    const std::string entry = GetParam().make(folder, alive);

    exportTo(folder / "Libro.pdf", bookOf(BookTemplate::linen, 0), {});
    EXPECT_TRUE(succeeded) << message->toStdString();
    EXPECT_TRUE(test::readFile(folder / "Libro.pdf").starts_with("%PDF-"));
    EXPECT_FALSE(std::filesystem::exists(folder / leftover));
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / entry)), !GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, BookPdfBesideItsPlace,
    testing::Values(
        BesideCase{"AnotherLeftover", [](const auto& folder, auto&) { return leftoverIn(folder); }, true},
        // Another export of the user's that has waited long for its name.
        BesideCase{"HeldByAnExportOnItsWay",
                   [](const auto& folder, auto& alive) {
                       auto held = std::make_shared<PreparedFile>(
                           prepareFile(openDestinationFolder(folder), "%PDF-1.4", 0644, folder / "Otro.pdf"));
                       ageEntry(folder / held->temporaryName());
                       alive = held;
                       return held->temporaryName();
                   },
                   false},
        // Made an instant ago: its lock may be about to be taken.
        BesideCase{"JustMade",
                   [](const auto& folder, auto&) {
                       const std::string name = preparedName();
                       test::writeFile(folder / name, "");
                       return name;
                   },
                   false},
        BesideCase{"LowerCaseId",
                   [](const auto& folder, auto&) {
                       std::string id = Uuid::random().toString();
                       std::transform(id.begin(), id.end(), id.begin(),
                                      [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                       return leftoverIn(folder, preparedName(id));
                   },
                   false},
        BesideCase{"UsersOwnName",
                   [](const auto& folder, auto&) { return leftoverIn(folder, ".ulv-notas.tmp"); }, false},
        BesideCase{"NotHidden",
                   [](const auto& folder, auto&) { return leftoverIn(folder, preparedName().substr(1)); },
                   false},
        // An organisation's copy on its way, which its journal accounts for.
        BesideCase{"AnOrganisationsCopy",
                   [](const auto& folder, auto&) {
                       return leftoverIn(folder, ".ulv-" + Uuid::random().toString() + ".partial");
                   },
                   false},
        BesideCase{"Link",
                   [](const auto& folder, auto&) {
                       test::writeFile(folder.parent_path() / "del-usuario.pdf", "del usuario");
                       const std::string name = preparedName();
                       std::filesystem::create_symlink(folder.parent_path() / "del-usuario.pdf",
                                                       folder / name);
                       ageEntry(folder / name);
                       return name;
                   },
                   false},
        BesideCase{"Folder",
                   [](const auto& folder, auto&) {
                       const std::string name = preparedName();
                       leftoverIn(folder / name, "dentro.pdf");
                       ageEntry(folder / name);
                       return name;
                   },
                   false}),
    [](const testing::TestParamInfo<BesideCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace ulv::books
