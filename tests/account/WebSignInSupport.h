#pragma once

// What the web sign-in tests share: waiting on the event loop, running a script in the page, the
// state folder that tells the program where the portal listens.

#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>

class QWebEnginePage;

namespace ulv::test {

// Runs the event loop until the condition holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
void spin(std::chrono::milliseconds duration);

// Runs a script in the page's own world and waits for its result.
QVariant runInPage(QWebEnginePage& page, const QString& script);

// The state folder the program reads the portal's endpoint from ($ULV_PORTAL_STATE_DIR), made
// inside the session's temporary HOME.
QString portalStateFolder();

} // namespace ulv::test
