// Draws the studio sheet with its before-and-after comparison, during an enlarged export and after
// it with its report, from a scratch library made here: `ulv_studio_screenshots <folder>`. A
// stand-in x4 model (bicubic) takes the network's place, held part-way so the run can be drawn.
#include "StoreTestSupport.h"
#include "StudioTestSupport.h"
#include "ViewTestSupport.h"
#include "design/SheetFrame.h"
#include "design/Typography.h"
#include "design/UlvaraPalette.h"
#include "store/PhotoStore.h"
#include "studio/views/StudioSheet.h"

#include <QApplication>
#include <QPainter>

#include <cstdio>

using namespace ulv;

namespace {

// A street at dusk in the given hue: sky bands, a row of houses and lit windows.
void drawStreet(const std::filesystem::path& file, int hue, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor::fromHsv(hue, 120, 230));
    sky.setColorAt(0.6, QColor::fromHsv((hue + 30) % 360, 90, 250));
    sky.setColorAt(1, QColor::fromHsv((hue + 200) % 360, 60, 90));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    const int houses = 5;
    for (int k = 0; k < houses; ++k) {
        const int left = k * width / houses;
        const int top = height / 2 + (k % 2) * height / 10;
        painter.setBrush(QColor::fromHsv((hue + 40 * k) % 360, 140, 120 + 20 * (k % 3)));
        painter.drawRect(left, top, width / houses, height - top);
        painter.setBrush(QColor(255, 214, 140));
        painter.drawRect(left + width / (houses * 3), top + height / 12, width / (houses * 4), height / 14);
    }
    painter.end();
    image.save(QString::fromStdString(file.string()), "JPG", 92);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (QApplication::arguments().size() != 2) {
        std::fprintf(stderr, "uso: ulv_studio_screenshots <carpeta>\n");
        return 2;
    }
    const std::filesystem::path out = QApplication::arguments().at(1).toStdString();
    std::filesystem::create_directories(out);
    QApplication::setStyle(QStringLiteral("Fusion"));
    design::loadBundledFonts();
    const auto save = [&out](QWidget& widget, const char* name) {
        const bool saved = widget.grab().save(QString::fromStdString((out / name).string()));
        std::printf("%s %s\n", saved ? "wrote" : "could not write", (out / name).c_str());
        return saved;
    };

    // The engine outlives the store, which waits for the work still using it when it goes.
    StudioEngine engine(nullptr);
    test::LibraryFixture fixture;
    std::vector<PhotoAsset> assets;
    const std::vector<std::string> titles = {"Atardecer en Mérida", "Cenote", "Mercado", "Calle de colores",
                                             "La playa"};
    std::unordered_set<Uuid> selected;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const std::string name = "2024/viaje" + std::to_string(i + 1) + ".jpg";
        std::filesystem::create_directories(fixture.library / "2024");
        drawStreet(fixture.library / name, static_cast<int>(i * 67 % 360), i % 2 == 0 ? 1500 : 1000,
                   i % 2 == 0 ? 1000 : 1300);
        PhotoAsset photo = fixture.photo(name);
        photo.personal.title = titles[i];
        if (i == 0) {
            // The reference: warmer and brighter than the rest.
            photo.personal.edits.warmth = 0.35;
            photo.personal.edits.exposure = 0.25;
            photo.personal.edits.saturation = 1.2;
        }
        selected.insert(photo.id);
        assets.push_back(photo);
    }
    fixture.setPhotos(assets);
    fixture.store->setSelected(selected);

    // The first photo (1500 x 1000) is enlarged in 8 x 6 tiles; the run is drawn at the twelfth.
    auto upscaler = std::make_unique<test::HeldUpscaler>(12, TileLayout{}, 4);
    test::HeldUpscaler& held = *upscaler;
    engine.setBackend(std::move(upscaler));
    auto* sheet = new design::SheetFrame(nullptr, 520);
    design::applyAppearance(sheet, design::Appearance::light);
    auto* view = studio::fillStudioSheet(*sheet, *fixture.store, engine);
    view->model().setPreviewID(assets[1].id);
    view->model().setOutputSize(2000, 1500);
    sheet->show();
    test::waitUntil([&] { return view->preview().renders() > 0 && !view->preview().after().isNull(); });
    test::spin(std::chrono::milliseconds(300));
    bool ok = save(*sheet, "studio-sheet.png");

    const auto folder = fixture.dir / "Exportadas";
    std::filesystem::create_directories(folder);
    view->model().setOutputSize(1600, 1200);
    view->model().setSuperResolution(true);
    view->model().exportBatchTo(folder);
    held.waitUntilReached();
    test::waitUntil([&] { return view->model().message().starts_with("Ampliando"); });
    test::spin(std::chrono::milliseconds(300));
    ok = save(*sheet, "studio-settings.png") && ok;
    held.release();
    test::waitUntil([&] { return !view->model().busy(); });
    test::waitUntil([&] { return view->preview().renders() > 1; });
    test::spin(std::chrono::milliseconds(300));
    ok = save(*sheet, "studio-report.png") && ok;
    delete sheet;
    return ok ? 0 : 1;
}
