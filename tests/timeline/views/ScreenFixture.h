#pragma once

// The "Tiempo" screen shown in a window of its own on a store, for the view tests.

#include "StoreTestSupport.h"
#include "TimelineTestSupport.h"
#include "timeline/TimelineModel.h"
#include "timeline/views/TimelineScreen.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace ulv::test {

class ShownScreen
{
public:
    // Shows the screen on `store` in a window of the given size and lets it settle.
    explicit ShownScreen(PhotoStore& store, QSize size = QSize(1100, 820));
    // Closes the screen and waits for the thumbnails it asked for (see waitForRenderer).
    ~ShownScreen();

    TimelineScreen& screen() const { return *m_screen; }
    TimelineModel& model() const { return m_screen->model(); }
    QWidget& window() { return m_window; }
    // Lets deferred work (the strip's scrolling, layouts) run: everything queued on the main thread,
    // until nothing is left.
    static void settle();

private:
    QWidget m_window;
    TimelineScreen* m_screen;
};

// Waits until the shared renderer has answered every request made so far. Its service thread
// outlives the test's application object; a decode still running when the program ends would use
// Qt's image plugins after they are gone.
void waitForRenderer();

// A demonstration store on a fresh data directory whose catalog holds one photo per capture text.
std::unique_ptr<PhotoStore> storeWithPhotos(const std::filesystem::path& data,
                                            const std::vector<std::string>& captureTexts,
                                            std::optional<LifeProfile> profile = std::nullopt);

} // namespace ulv::test
