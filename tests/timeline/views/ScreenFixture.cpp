#include "ScreenFixture.h"

#include "app/ProgramScreens.h"
#include "media/PhotoRenderer.h"
#include "support/EventLoop.h"

#include <QVBoxLayout>

namespace ulv::test {
namespace {

// The program's registry, for the inbox pane and the Moment form the screen embeds.
const screens::ScreenRegistry& programRegistry()
{
    static const screens::ScreenRegistry registry = app::programScreens();
    return registry;
}

} // namespace

ShownScreen::ShownScreen(PhotoStore& store, QSize size)
    : m_screen(new TimelineScreen(store, &m_window, nullptr, &programRegistry()))
{
    auto* layout = new QVBoxLayout(&m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    m_window.resize(size);
    m_window.show();
    settle();
}

ShownScreen::~ShownScreen()
{
    delete m_screen;
    waitForRenderer();
}

void waitForRenderer()
{
    // The service answers in order, so a request made now ends after all the earlier ones.
    PhotoRenderer::shared().thumbnail({}, {}, {}, false, 1).waitForFinished();
}

void ShownScreen::settle()
{
    runPostedEvents();
}

std::unique_ptr<PhotoStore> storeWithPhotos(const std::filesystem::path& data,
                                            const std::vector<std::string>& captureTexts,
                                            std::optional<LifeProfile> profile)
{
    auto store = std::make_unique<PhotoStore>(data, std::move(profile), testOptions({"--demo"}));
    Catalog catalog = store->catalog();
    catalog.assets.clear();
    catalog.stories.clear();
    for (const std::string& text : captureTexts) {
        catalog.assets.push_back(makeAsset(text + ".jpg", text));
    }
    store->setCatalog(std::move(catalog));
    return store;
}

} // namespace ulv::test
