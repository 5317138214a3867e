#pragma once

// The desktop's request to end the program: SIGTERM (a log-out, a shutdown) and SIGHUP (the session
// or terminal went away). The handler only writes the signal's number into a pipe; a
// QSocketNotifier on its other end brings it to the main thread, where the store may be used.
// Main thread; one instance at a time.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace ulv::app {

class SessionSignals : public QObject
{
public:
    // Installs the handlers; `received` runs on the main thread for every signal that arrives.
    explicit SessionSignals(std::function<void(int signal)> received, QObject* parent = nullptr);
    // Puts the previous handlers back.
    ~SessionSignals() override;
    SessionSignals(const SessionSignals&) = delete;
    SessionSignals& operator=(const SessionSignals&) = delete;

private:
    void readPipe();

    std::function<void(int)> m_received;
    QSocketNotifier* m_notifier = nullptr;
};

// Ends the session of the program: the open store (if any) stops its work and writes what is
// pending (PhotoStore::endSession); then `quit` gets the exit code, 0, or 1 when that write failed.
void endSession(const std::function<void(int exitCode)>& quit);

} // namespace ulv::app
