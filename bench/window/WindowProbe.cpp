// A whole process as the program starts it, for the window benchmarks (bench/WindowBench.cpp): the
// huge-page heap, Qt, the typeface, then the signed-in workspace on the given data directory in a
// 1320 x 880 window. It prints "painted" once the window's first paint has been delivered, "ready"
// once the library's catalog is open, and, once the scan that follows the opening has ended, "peak-kb
// <n>", its peak resident memory, and exits.
//
//   ulv_window_probe <data-dir> demo|library
//
// The identity's keychain read is left out: the workspace is made directly, as the window does once
// the account and the life profile are known.
#include "app/Alerts.h"
#include "app/AuthenticatedWorkspace.h"
#include "app/ScreenRegistry.h"
#include "app/design/Typography.h"
#include "platform/HugePageHeap.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace {

long peakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Reports the first paint of the window, after the paint events of that update have all run.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(std::function<void()> painted) : m_painted(std::move(painted)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] {
                say("painted");
                m_painted();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_painted;
    bool m_seen = false;
};

} // namespace

int main(int argc, char** argv)
{
    ulv::restartWithHugePageHeap(argv);
    if (argc != 3) {
        std::fputs("usage: ulv_window_probe <data-dir> demo|library\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    ulv::design::loadBundledFonts();

    const std::filesystem::path data = argv[1];
    const bool demo = std::string(argv[2]) == "demo";
    ulv::PhotoStoreOptions options;
    options.arguments =
        demo ? std::vector<std::string>{"ulv-fotos", "--demo"} : std::vector<std::string>{"ulv-fotos"};
    const auto alerts = ulv::app::makeMessageBoxPresenter();
    const ulv::app::ScreenRegistry screens = ulv::app::programScreens();

    QWidget window;
    bool painted = false;
    std::function<void()> checkReady;
    FirstPaint firstPaint([&] {
        painted = true;
        checkReady();
    });
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* workspace = new ulv::app::AuthenticatedWorkspace(
        nullptr, data, ulv::LifeProfile{ulv::Date{-31622400.0}}, screens, *alerts, options, &window);
    layout->addWidget(workspace);
    window.resize(1320, 880);
    window.installEventFilter(&firstPaint);
    for (QWidget* child : window.findChildren<QWidget*>()) {
        child->installEventFilter(&firstPaint);
    }
    window.show();

    ulv::PhotoStore& store = workspace->store();
    bool reported = false;
    bool finished = false;
    const auto finish = [&finished] {
        if (finished) {
            return;
        }
        finished = true;
        std::printf("peak-kb %ld\n", peakResidentKilobytes());
        std::fflush(stdout);
        QApplication::exit(0);
    };
    checkReady = [&store, &painted, &reported, demo, &finish] {
        if (!reported && painted && !store.openingLibrary() && !store.catalog().assets.empty()) {
            reported = true;
            say("ready");
            if (demo || !store.scanning()) {
                finish();
            }
        }
    };
    QObject::connect(&store, &ulv::PhotoStore::scanningChanged, &application, [&store, &reported, &finish] {
        if (reported && !store.scanning()) {
            finish();
        }
    });
    QObject::connect(&store, &ulv::PhotoStore::openingLibraryChanged, &application, checkReady);
    QObject::connect(&store, &ulv::PhotoStore::catalogChanged, &application, checkReady);
    QTimer::singleShot(120000, &application, [] { QApplication::exit(1); });
    return QApplication::exec();
}
