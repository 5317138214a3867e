// The book's PDF stopped at every step of its work (support/StopPoints.h) with the window's
// "Cancelar": each photo its pages read, on whichever page thread reads it, each page put in the
// document, the document's copy beside its place, its naming and its folder's flush.

#include "BookTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"

#include "books/BookPdf.h"
#include "support/ExportStops.h"
#include "support/OwnTemporaryFolder.h"

#include <gtest/gtest.h>

namespace ulv::books {
namespace {

using test::StopPoint;

constexpr int kPhotos = 6;

PhotoBookProject book()
{
    PhotoBookProject project;
    project.bookTemplate = BookTemplate::linen;
    project.title = "Verano en la costa";
    for (int i = 0; i < kPhotos; ++i) {
        project.photos.push_back(Uuid::random());
    }
    return project;
}

// Exports a book of six photos of the library over an earlier file of the same name, stopped at
// `at` (0: never), and checks what every run must leave: the whole new document under the name or the
// earlier file as it was, nothing of the export's own beside it or in the private folder, and the
// originals as they were.
test::ExportEnd exportStoppedAt(test::StopAt at)
{
    test::LibraryFixture fixture;
    const test::OwnTemporaryFolder temporary(fixture.dir / "tmp");
    const PhotoBookProject project = book();
    std::vector<BookPhotoInput> inputs;
    for (int i = 0; i < kPhotos; ++i) {
        inputs.push_back(test::solidInput(fixture.library / ("2024/foto" + std::to_string(i) + ".jpg"),
                                          480 + 40 * i, 360, QColor::fromHsv(i * 67 % 360, 200, 220)));
    }
    const test::FileContents originals = test::contentsBelow({fixture.library});
    const std::filesystem::path destination = fixture.dir / "Salida" / "Libro.pdf";
    test::writeFile(destination, "el libro anterior");

    StopPoint point = test::cancelExportAt(*fixture.store, at);
    const test::ExportEnd end = test::runExport(*fixture.store, point, [&](test::ExportFinished finished) {
        return BookPdfExport::start(*fixture.store, project, inputs, destination,
                                    [finished](const QString& message, bool succeeded) {
                                        finished(message.toStdString(), succeeded);
                                    }) != nullptr;
    });
    const std::string document = test::readFile(destination);
    if (end.succeeded) {
        EXPECT_TRUE(document.starts_with("%PDF-") && document.ends_with("%%EOF\n")) << "not a whole document";
    } else {
        EXPECT_EQ(document, "el libro anterior");
    }
    test::expectNothingOfItsOwnLeft(destination, {"Libro.pdf"}, fixture.library, originals);
    return end;
}

TEST(BookPdfStop, EndsCancelledWithTheEarlierFileKeptWhereverItIsStoppedBeforeTheDocumentIsNamed)
{
    const test::ExportEnd whole = exportStoppedAt(0);
    ASSERT_TRUE(whole.succeeded) << whole.message;
    const int pages = pageCount(book()) + 1;
    EXPECT_EQ(whole.message, exportedMessage(pages));
    // Each photo read, each page put in the document, the document copied beside its place and
    // flushed, named, and its folder flushed: all but the reads are writes.
    test::forEachExportStop(whole, {kPhotos + pages + 3, pages + 3}, kExportCancelled, exportStoppedAt);
}

} // namespace
} // namespace ulv::books
