// Photo books: a 40-page PDF from photographs, and one frame of the 3D book while a page turns.

#include "books/BookPdf.h"
#include "books/views/BookSceneView.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace ulv;
using namespace ulv::books;

// A 3000 x 2000 photograph-like JPEG (gradients and shapes compress like a real photo).
std::filesystem::path writePhoto(const std::filesystem::path& folder, int index)
{
    const std::filesystem::path file = folder / ("foto" + std::to_string(index) + ".jpg");
    QImage image(3000, 2000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 1300);
    sky.setColorAt(0, QColor::fromHsv(index * 37 % 360, 150, 210));
    sky.setColorAt(1, QColor(240, 200, 150));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv((index * 37 + i * 11) % 360, 120, 60 + i * 4));
        painter.drawEllipse(QPointF((i * 397) % 3000, 1200 + (i * 131) % 800), 300 + i * 7, 180 + i * 5);
    }
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPG", 90);
    return file;
}

void BM_BookPdf40Pages(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    PhotoBookProject project;
    project.title = "Cuarenta páginas";
    project.subtitle = "Un año de fotos";
    std::vector<BookPhotoInput> inputs;
    // 39 photos: the cover and 39 inner pages make 40 pages.
    for (int i = 0; i < 39; ++i) {
        project.photos.push_back(Uuid::random());
        inputs.push_back(
            {writePhoto(folder, i), "Foto " + std::to_string(i + 1), std::nullopt, Adjustments{}});
    }
    for (auto _ : state) {
        const std::filesystem::path pdf = folder / ("libro-" + Uuid::random().toString() + ".pdf");
        writeBookPDF(project, inputs, pdf);
        state.PauseTiming();
        state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(pdf));
        std::filesystem::remove(pdf);
        state.ResumeTiming();
    }
    state.counters["pages"] = pageCount(project) + 1;
}
BENCHMARK(BM_BookPdf40Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

QImage samplePage(int hue)
{
    QImage page(kPageWidth, kPageHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&page);
    painter.fillRect(page.rect(), QColor(250, 247, 240));
    QLinearGradient photo(0, 190, 0, 1310);
    photo.setColorAt(0, QColor::fromHsv(hue, 160, 200));
    photo.setColorAt(1, QColor(60, 90, 60));
    painter.fillRect(QRect(100, 190, 1000, 1120), photo);
    return page;
}

// One frame of the editor's book area (1180 x 640) in the middle of a turn, every page already
// reduced by the view's cache as it is after the first frame of a turn.
void BM_BookSceneTurnFrame(benchmark::State& state)
{
    BookSceneModel scene;
    BookSceneCache cache;
    BookSceneInputs inputs{samplePage(20), samplePage(80), samplePage(140), BookTemplate::linen, 0,
                           false,          false};
    scene.update(inputs, 0);
    inputs.left = samplePage(200);
    inputs.right = samplePage(260);
    inputs.spread = 1;
    scene.update(inputs, 0);
    QImage frame(1180, 640, QImage::Format_ARGB32_Premultiplied);
    double now = 0;
    for (auto _ : state) {
        now = now >= kTurnSeconds ? 0.01 : now + 0.016;
        QPainter painter(&frame);
        paintBookScene(painter, frame.size(), scene, now, cache);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_BookSceneTurnFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
