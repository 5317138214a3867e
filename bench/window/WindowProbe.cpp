// The program as it starts, for the window benchmarks (bench/WindowBench.cpp): ULVFotosApp::main with
// the program's arguments, signed in with an account the keychain holds in memory (the Secret
// Service's read is left out). It prints "painted" once the window's first paint has been delivered,
// "ready" once the library's catalog is open, and, once the scan that follows the opening has ended,
// "peak-kb <n>", its peak resident memory, and exits. With "painted" it prints the shared libraries it
// has loaded. With --until-painted (--until-ready) it exits at once after "painted" ("ready"), without
// taking the application down: the whole process is then the start to the first paint (to the
// catalog open).
//
//   ulv_window_probe --data-dir <folder> [--demo] [--until-painted | --until-ready]
#include "ProbeAccount.h"
#include "ProbeSupport.h"

#include "account/AccountRecords.h"
#include "account/Keychain.h"
#include "account/UlvaraIdentity.h"
#include "app/AuthenticatedWorkspace.h"
#include "app/MainWindow.h"
#include "app/ULVFotosApp.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace ulv;

bool exitWhenPainted = false;
bool exitWhenReady = false;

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

// Holds the signed-in account only.
class ProbeKeychain final : public Keychain
{
public:
    KeychainRead read(const std::string& service, const std::string& account) override
    {
        if (service != UlvaraIdentity::kService || account != UlvaraIdentity::kKeychainAccount) {
            return {KeychainStatus::notFound, {}};
        }
        return {KeychainStatus::success, encodeAccount(UlvaraAccount{bench::kProbeSubject, "Ana",
                                                                     "ana@ulvara.test", Date{800000000.0}})};
    }
    KeychainStatus write(const std::string&, const std::string&, const std::string&) override
    {
        return KeychainStatus::failure;
    }
    KeychainStatus remove(const std::string&, const std::string&) override { return KeychainStatus::failure; }
};

// Watches every widget of the application: the first paint of the window, then its store.
class Watcher : public QObject
{
public:
    explicit Watcher(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_painted && watched->isWidgetType()) {
            auto* window = dynamic_cast<app::MainWindow*>(static_cast<QWidget*>(watched)->window());
            if (window != nullptr && window->workspace() != nullptr) {
                m_painted = true;
                // After the paint events of this update have all run.
                QTimer::singleShot(0, this, [this, window] {
                    bench::sayPainted();
                    if (exitWhenPainted) {
                        std::_Exit(0);
                    }
                    follow(window->workspace()->store());
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow(PhotoStore& store)
    {
        m_store = &store;
        connect(&store, &PhotoStore::openingLibraryChanged, this, &Watcher::check);
        connect(&store, &PhotoStore::catalogChanged, this, &Watcher::check);
        connect(&store, &PhotoStore::scanningChanged, this, &Watcher::check);
        check();
    }

    void check()
    {
        if (!m_store) {
            return;
        }
        if (!m_ready) {
            if (!m_store->openingLibrary() && !m_store->catalog().assets.empty()) {
                m_ready = true;
                say("ready");
                if (exitWhenReady) {
                    std::_Exit(0);
                }
                // The store starts the library's scan once the catalog has opened: from the next turn
                // of the event loop on, its end is the end.
                QTimer::singleShot(0, this, [this] {
                    m_afterOpening = true;
                    check();
                });
            }
            return;
        }
        if (m_afterOpening && !m_finished && (m_store->demo() || !m_store->scanning())) {
            m_finished = true;
            std::printf("peak-kb %ld\n", peakResidentKilobytes());
            std::fflush(stdout);
            QApplication::exit(0);
        }
    }

    QPointer<PhotoStore> m_store;
    bool m_painted = false;
    bool m_ready = false;
    bool m_afterOpening = false;
    bool m_finished = false;
};

void watchApplication()
{
    qApp->installEventFilter(new Watcher(qApp));
    QTimer::singleShot(120000, qApp, [] { QApplication::exit(1); });
}
Q_COREAPP_STARTUP_FUNCTION(watchApplication)

} // namespace

// Called by its launcher (src/app/main.cpp), which has set up the huge-page heap as the program's does.
extern "C" __attribute__((visibility("default"))) int ulvWindowProbeMain(int argc, char** argv)
{
    exitWhenPainted = ulv::bench::takeFlag(argc, argv, "--until-painted");
    exitWhenReady = ulv::bench::takeFlag(argc, argv, "--until-ready");
    return ulv::app::ULVFotosApp::main(argc, argv, std::make_shared<ProbeKeychain>());
}
