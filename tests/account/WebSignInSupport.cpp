/*
 * Holds a test up without freezing Qt: the waiting happens on the calling thread while the event
 * loop keeps running, so timers, page loads and script answers still arrive. The timed pause and
 * the script call both rest on the same polling loop, one with a condition that never holds, the
 * other with a flag set by the script's callback.
 */
#include "WebSignInSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QtWebEngineCore/QWebEnginePage>

#include <thread>

namespace ulv::test {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true even with a
    // zero timeout.
    while (!condition()) {
        if (timer.elapsed() > timeout.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps an idle loop from taking a whole processor core.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void spin(std::chrono::milliseconds duration)
{
    waitUntil([] { return false; }, duration);
}

QVariant runInPage(QWebEnginePage& page, const QString& script)
{
    bool done = false;
    QVariant result;
    page.runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    waitUntil([&] { return done; }, std::chrono::seconds(10));
    return result;
}

QString portalStateFolder()
{
    const QString folder = QDir::homePath() + "/portal-state";
    QDir().mkpath(folder);
    // Set in this process's own environment, which the program code under test shares and a portal
    // started later inherits.
    qputenv("ULV_PORTAL_STATE_DIR", folder.toLocal8Bit());
    return folder;
}

} // namespace ulv::test
