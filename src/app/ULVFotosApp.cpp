#include "app/ULVFotosApp.h"

#include "account/UlvaraIdentity.h"
#include "app/Alerts.h"
#include "app/AppDelegate.h"
#include "app/LaunchGateView.h"
#include "app/MainWindow.h"
#include "app/ProgramScreens.h"
#include "app/ProgramStyle.h"
#include "app/SessionSignals.h"
#include "app/Translations.h"
#include "design/Typography.h"

#include "catalog/PrivateTemporary.h"
#include "platform/AtomicFile.h"
#include "platform/InstanceChannel.h"

#include <QApplication>
#include <QLockFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

std::unique_ptr<QLockFile> lockDataFolder(const std::filesystem::path& folder)
{
    createDirectories(folder);
    auto lock = std::make_unique<QLockFile>(QString::fromStdString((folder / "ulv-fotos.lock").string()));
    // Only a lock whose program is gone is stale: a program that has run for days keeps its folder.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        return lock;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        return nullptr;
    }
    throw std::runtime_error("lock " + folder.string());
}

Alert alreadyRunningAlert()
{
    return Alert{QStringLiteral("ULV Fotos ya está abierto"),
                 QStringLiteral("ULV Fotos ya está abierto con esta carpeta de datos."),
                 QStringLiteral("Sigue en la ventana que ya está abierta. Dos copias del programa a la vez "
                                "podrían deshacer el trabajo la una de la otra."),
                 {QStringLiteral("Aceptar")},
                 0};
}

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
    QApplication::setStyle(makeProgramStyle());
    installSpanishTranslations();
    QApplication::setQuitOnLastWindowClosed(AppDelegate::shouldTerminateAfterLastWindowClosed());
    design::loadBundledFonts();

    const std::unique_ptr<AlertPresenter> alerts = makeMessageBoxPresenter();
    // Every account's data lies in the base folder, so one lock there covers whichever account signs
    // in; held until the program ends.
    std::vector<std::string> arguments;
    for (const QString& argument : QCoreApplication::arguments()) {
        arguments.push_back(argument.toStdString());
    }
    const std::filesystem::path base = identityBaseDirectory(arguments);
    std::unique_ptr<QLockFile> lock;
    try {
        lock = lockDataFolder(base);
        if (!lock) {
            // Its window comes forward where the desktop lets it; the alert says why this one ends.
            InstanceChannel::askToRaise(base, std::chrono::seconds(2));
            alerts->run(nullptr, alreadyRunningAlert());
            return 1;
        }
    } catch (const std::exception&) {
        // A folder that cannot be written is reported by the identity and the store as they use it.
    }

    // What killed runs of this program left in the user's private temporary folder; files another
    // program of the user still works with are held and stay.
    removeStalePrivateTemporaries();

    UlvaraIdentity identity(IdentityOptions{std::nullopt, std::move(keychain)});
    const ScreenRegistry screens = programScreens();
    AppDelegate delegate(*alerts);
    MainWindow window(identity, screens, *alerts, delegate, &makeLaunchGate);
    delegate.didFinishLaunching(&window);
    InstanceChannel secondStarts;
    if (lock) {
        secondStarts.listen(base, [&window] {
            window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            window.show();
            window.raise();
            window.activateWindow();
        });
    }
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
