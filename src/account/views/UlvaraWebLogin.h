#pragma once

// The web sign-in: a web view on the account portal, with its own empty, in-memory web profile,
// and a coordinator that, whenever the page is idle on an allowed address, asks the service from
// inside the page (with the page's own cookies) whether it is signed in to a verified account.
// The first reply that passes the rules of SignInRules.h is handed to `completed`, which stores it.
//
// Checks come from the end of every page load, a 2-second poll, the application becoming active
// and setCheckID (a forced check, the only one that leaves the retry state). A probe's result counts
// only while its generation and the checking phase are still current.
//
// Threads: main thread only. The page's scripts run in the application's isolated world; the web
// engine does not wait for promises, so the probe script keeps its result in that world's window
// and the coordinator reads it every 100 ms.

// moc stops on <compare> when it is the first standard header it reads: Qt comes first here.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtWebEngineCore/QWebEnginePage>

#include "account/AccountRecords.h"
#include "platform/Uuid.h"

#include <QElapsedTimer>

#include <functional>
#include <optional>
#include <string>

class QWebEngineProfile;
class QWebEngineView;
class QWebEngineLoadingInfo;

namespace ulv {

struct SessionReturnState
{
    enum class Phase
    {
        waiting,
        checking,
        saving,
        retryRequired,
        completed,
        cancelled,
    };

    Uuid generation = Uuid::random();
    Phase phase = Phase::waiting;
};

// Stores the verified account; true when it was stored.
using SignInCompleted = std::function<bool(const UlvaraAccount&)>;

// The page of the sign-in view: only allowed addresses, nothing of it on the console.
class SignInPage : public QWebEnginePage
{
    Q_OBJECT

public:
    SignInPage(QWebEngineProfile* profile, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
};

class UlvaraWebLoginCoordinator : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPollMilliseconds = 2000;
    static constexpr int kProbeReadMilliseconds = 100;
    // The script aborts its request after 10 s; a probe whose page never answers ends here.
    static constexpr int kProbeGiveUpMilliseconds = 15000;

    explicit UlvaraWebLoginCoordinator(SignInCompleted completed, QObject* parent = nullptr);
    ~UlvaraWebLoginCoordinator() override;

    void attach(SignInPage* page);
    void checkSession(bool force);
    void stop();
    // The first load took longer than its time limit and was stopped.
    void loadTimedOut();

    const SessionReturnState& state() const { return m_state; }
    bool loading() const { return m_loading; }
    const std::optional<std::string>& failure() const { return m_failure; }
    // How many probes have started (tests watch the polling with it).
    int probeCount() const { return m_probeCount; }

signals:
    void loadingChanged(bool loading);
    void failureChanged(const std::optional<std::string>& failure);

private:
    enum class Shape
    {
        bootstrap,
        account,
    };
    struct Probe
    {
        int serial = 0;
        Uuid generation;
        Shape shape = Shape::bootstrap;
        QElapsedTimer started;
        bool readPending = false;
    };

    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void navigationStarted();
    void navigationFinished();
    void navigationFailed(const QWebEngineLoadingInfo& info);
    void cancelProbe();
    void readProbe();
    // `reply` is absent for a rejected call or a probe that gave up.
    void finishProbe(int serial, const std::optional<QVariant>& reply);
    void setLoading(bool loading);
    void setFailure(std::optional<std::string> failure);

    QPointer<SignInPage> m_page;
    QTimer m_poll;
    QTimer m_probeTimer;
    std::optional<Probe> m_probe;
    QMetaObject::Connection m_activation;
    SessionReturnState m_state;
    SignInCompleted m_completed;
    bool m_loading = false;
    std::optional<std::string> m_failure;
    int m_probeCount = 0;
};

// The view the sign-in sheet embeds. Making it starts the sign-in at the portal's root address with
// a fresh, empty web profile; destroying it stops everything.
class UlvaraWebLogin : public QWidget
{
    Q_OBJECT

public:
    explicit UlvaraWebLogin(SignInCompleted completed, QWidget* parent = nullptr);
    ~UlvaraWebLogin() override;

    // A new value forces a check at once, also out of the retry state.
    void setCheckID(const Uuid& checkID);

    UlvaraWebLoginCoordinator& coordinator() { return *m_coordinator; }
    SignInPage& page() { return *m_page; }

signals:
    void loadingChanged(bool loading);
    void failureChanged(const std::optional<std::string>& failure);

private:
    QWebEngineProfile* m_profile = nullptr;
    SignInPage* m_page = nullptr;
    QWebEngineView* m_view = nullptr;
    UlvaraWebLoginCoordinator* m_coordinator = nullptr;
    QTimer m_loadTimeout;
    Uuid m_checkID;
};

} // namespace ulv
