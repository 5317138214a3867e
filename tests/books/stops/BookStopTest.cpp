// The book's PDF stopped at every step of its work (support/StopPoints.h) with the window's
// "Cancelar": each photo its pages read, on whichever page thread reads it.

#include "BookTestSupport.h"
#include "StoreTestSupport.h"
#include "ViewTestSupport.h"

#include "books/BookPdf.h"
#include "catalog/PrivateTemporary.h"
#include "support/JpegStopSteps.h"
#include "support/OwnTemporaryFolder.h"
#include "support/StopPoints.h"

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

struct PdfEnd
{
    int steps = 0;
    QString message;
    bool succeeded = false;
};

// Exports a book of six photos of the library over an earlier file of the same name, stopped at step
// `at` (0: never), and checks what every run must leave: the whole new document under the name or the
// earlier file as it was, nothing of the export's own beside it or in the private folder, and the
// originals as they were.
PdfEnd exportStoppedAt(int at)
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

    std::optional<PdfEnd> end;
    StopPoint point(at, [&fixture] { fixture.store->imageTask()->cancel(); });
    {
        const test::JpegStopSteps jpegSteps(point);
        BookPdfExport* job = BookPdfExport::start(*fixture.store, project, inputs, destination,
                                                  [&end](const QString& message, bool succeeded) {
                                                      end = PdfEnd{0, message, succeeded};
                                                  });
        EXPECT_NE(job, nullptr);
        EXPECT_TRUE(test::waitUntil([&] { return end.has_value(); }));
        EXPECT_FALSE(fixture.store->processingImages());
    }
    if (!end) {
        return {};
    }
    end->steps = point.steps();
    EXPECT_EQ(point.stopped(), at > 0);
    EXPECT_EQ(test::namesIn(destination.parent_path()), std::vector<std::string>{"Libro.pdf"})
        << "nothing of the export's own stays beside the document";
    const std::string document = test::readFile(destination);
    if (end->succeeded) {
        EXPECT_TRUE(document.starts_with("%PDF-") && document.ends_with("%%EOF\n")) << "not a whole document";
    } else {
        EXPECT_EQ(document, "el libro anterior");
    }
    EXPECT_TRUE(test::namesIn(privateTemporaryFolder()).empty()) << "a temporary file stayed";
    EXPECT_EQ(test::contentsBelow({fixture.library}), originals) << "an original changed";
    return *end;
}

TEST(BookPdfStop, EndsCancelledWithTheEarlierFileKeptWhereverItIsStopped)
{
    const PdfEnd whole = exportStoppedAt(0);
    ASSERT_TRUE(whole.succeeded) << whole.message.toStdString();
    EXPECT_EQ(whole.message.toStdString(), exportedMessage(pageCount(book()) + 1));
    test::forEachStop(whole.steps, 24, [&](int at) {
        const PdfEnd end = exportStoppedAt(at);
        EXPECT_FALSE(end.succeeded);
        EXPECT_EQ(end.message.toStdString(), kExportCancelled);
    });
}

} // namespace
} // namespace ulv::books
