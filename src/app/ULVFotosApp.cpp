#include "app/ULVFotosApp.h"

#include "account/UlvaraIdentity.h"
#include "app/Alerts.h"
#include "app/AppDelegate.h"
#include "app/LaunchGateView.h"
#include "app/MainWindow.h"
#include "app/ProgramScreens.h"
#include "app/SessionSignals.h"
#include "app/Translations.h"
#include "design/Typography.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ulv::app {

namespace {

bool hasDisplay()
{
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int ULVFotosApp::main(int argc, char** argv, std::shared_ptr<Keychain> keychain)
{
    if (!hasDisplay()) {
        std::fputs("ULV Fotos necesita una pantalla: no se encontró ninguna (DISPLAY o WAYLAND_DISPLAY).\n",
                   stderr);
        return 1;
    }
    // The web sign-in of the launch gate shares its graphics context with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ULV Fotos"));
    QApplication::setApplicationDisplayName(QStringLiteral("ULV Fotos"));
    QApplication::setStyle(QStringLiteral("Fusion"));
    installSpanishTranslations();
    QApplication::setQuitOnLastWindowClosed(AppDelegate::shouldTerminateAfterLastWindowClosed());
    design::loadBundledFonts();

    UlvaraIdentity identity(IdentityOptions{std::nullopt, std::move(keychain)});
    const std::unique_ptr<AlertPresenter> alerts = makeMessageBoxPresenter();
    const ScreenRegistry screens = programScreens();
    AppDelegate delegate(*alerts);
    MainWindow window(identity, screens, *alerts, delegate, &makeLaunchGate);
    delegate.didFinishLaunching(&window);
    // A log-out asks with SIGTERM and waits for no alert: the work is stopped and recovered, the
    // pending changes written, and the program ends. A second signal finds that under way.
    bool ending = false;
    const SessionSignals sessionEnd([&ending](int) {
        if (!std::exchange(ending, true)) {
            // exit, not quit: quit would ask the window, whose close guard may refuse.
            endSession([](int exitCode) { QCoreApplication::exit(exitCode); });
        }
    });
    return QApplication::exec();
}

} // namespace ulv::app
