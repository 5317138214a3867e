/*
 * Loads the account portal in a private web view and finds out by repeated probes when the user
 * has signed in there. UlvaraWebLogin owns the profile, page, view and coordinator, forwards the
 * coordinator's signals and limits the first load. Load events, timers and setCheckID all lead to
 * checkSession, which starts a script in the page; readProbe fetches its result and finishProbe
 * judges it and hands an account to the callback. The phase and generation in m_state decide which
 * of these steps may still act, so a change to one step must keep both in order.
 */
#include "account/views/UlvaraWebLogin.h"

#include "account/AccountService.h"
#include "account/SignInRules.h"
#include "account/views/SignInEngine.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QtWebEngineCore/QWebEngineCertificateError>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineNewWindowRequest>
#include <QtWebEngineCore/QWebEngineProfile>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineSettings>
#include <QtWebEngineWidgets/QWebEngineView>

namespace ulv {
namespace {

constexpr const char* kLoadFailed =
    "No se pudo abrir Ulvara ID. Comprueba tu conexión y pulsa Volver a cargar.";
constexpr const char* kNotStored =
    "Tu cuenta está verificada, pero no se pudo guardar el acceso en este equipo. "
    "Desbloquea el llavero del sistema y pulsa Comprobar acceso.";
constexpr int kLoadTimeoutMilliseconds = 60000;
// Chromium's net::ERR_ABORTED: a load that was cancelled, by a newer one or by the navigation policy.
constexpr int kAbortedLoad = -3;

// The request made from inside the page, and its reduction to the shape the reply rules read.
constexpr const char* kScriptHead =
    "const abort=new AbortController(); const timeout=setTimeout(()=>abort.abort(),10000); try { const "
    "r=await fetch(endpoint,{credentials:'same-origin',cache:'no-store',redirect:'error',signal:abort.signal,"
    "headers:{Accept:'application/json'}}); if(r.status!==200)return null; const j=await r.json(); ";
// Both tails use `j` from the head and must end in a return. Missing fields become undefined,
// which JSON.stringify leaves out, so the parser sees them as absent. A reply without a user gives
// user:null.
constexpr const char* kBootstrapTail =
    "const u=j.data?.user; return "
    "{ok:j.ok,data:{authenticated:j.data?.authenticated,user:u?{id:u.id,name:u.name,ulvId:u.ulvId,verified:u."
    "verified,hasPassword:u.hasPassword}:null}};";
constexpr const char* kAccountTail =
    "return "
    "{user:j.user?{id:j.user.id,displayName:j.user.displayName}:null,sessionId:j.sessionId,scopes:j.scopes};";
// Closes the try block opened in kScriptHead, so the pieces work only when joined as head, tail,
// end. The finally part also runs after the early `return null`.
constexpr const char* kScriptEnd = " } finally { clearTimeout(timeout); }";

// Each probe has its own key: a slow script of probe 3 writes to __ulvSignInProbe3 and cannot
// overwrite the result of probe 4.
QString probeKey(int serial)
{
    return "__ulvSignInProbe" + QString::number(serial);
}

// Runs the body as an asynchronous function and keeps its outcome in the isolated world's window.
QString startScript(int serial, const QString& endpoint, const QString& body)
{
    const QString key = probeKey(serial);
    // The {done:false} marker is replaced when the promise settles, with ok:true and the value or
    // with ok:false. The endpoint is pasted between single quotes, so it must contain none.
    return "(() => { window['" + key + "'] = {done:false}; (async function(endpoint) { " + body + " })('" +
           endpoint + "').then(value => { window['" + key +
           "'] = {done:true, ok:true, value:value}; }, () => { window['" + key +
           "'] = {done:true, ok:false}; }); })();";
}

// The outcome as JSON text once it is there (non-finite numbers become null), else "".
QString readScript(int serial)
{
    const QString key = probeKey(serial);
    // Reading deletes the entry, so an outcome is delivered once. A missing entry and an
    // unfinished one both give "".
    return "(() => { const r = window['" + key + "']; if (!r || !r.done) return ''; delete window['" + key +
           "']; return JSON.stringify(r); })();";
}

} // namespace

// ---- SignInPage -----------------------------------------------------------------------------------

SignInPage::SignInPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent)
{
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        // The signal passes a const reference, while accepting and rejecting need a mutable
        // object, hence the copy. An error that is not overridable is rejected without asking
        // isTrustedPortalCertificate.
        QWebEngineCertificateError decision = error;
        if (decision.isOverridable() && isTrustedPortalCertificate(decision)) {
            decision.acceptCertificate();
        } else {
            decision.rejectCertificate();
        }
    });
    // A link that asks for a new window opens in this one, when its address is allowed.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        if (isAllowedSignInURL(request.requestedUrl())) {
            load(request.requestedUrl());
        }
    });
}

// The main-frame flag is ignored, so an embedded frame is held to the same address rule as the
// page itself.
bool SignInPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    return isAllowedSignInURL(url);
}

void SignInPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // The page's messages are its own business and may carry its data: never printed.
}

// ---- UlvaraWebLoginCoordinator --------------------------------------------------------------------

UlvaraWebLoginCoordinator::UlvaraWebLoginCoordinator(SignInCompleted completed, QObject* parent)
    : QObject(parent), m_completed(std::move(completed))
{
    m_poll.setInterval(kPollMilliseconds);
    connect(&m_poll, &QTimer::timeout, this, [this] { checkSession(false); });
    m_probeTimer.setInterval(kProbeReadMilliseconds);
    connect(&m_probeTimer, &QTimer::timeout, this, &UlvaraWebLoginCoordinator::readProbe);
}

UlvaraWebLoginCoordinator::~UlvaraWebLoginCoordinator()
{
    stop();
}

void UlvaraWebLoginCoordinator::attach(SignInPage* page)
{
    // Must run before the first load, or its start event is missed. The QPointer turns null when
    // the page is deleted, which checkSession and readProbe test for.
    m_page = page;
    connect(page, &QWebEnginePage::loadingChanged, this, &UlvaraWebLoginCoordinator::onLoadingChanged);
    m_activation =
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                // Waits for the next turn of the event loop; with `this` as context the check is
                // dropped if the coordinator is gone by then.
                QTimer::singleShot(0, this, [this] { checkSession(false); });
            }
        });
    m_poll.start();
}

void UlvaraWebLoginCoordinator::checkSession(bool force)
{
    if (m_page == nullptr || m_page->isLoading() || !isAllowedSignInURL(m_page->url())) {
        return;
    }
    using Phase = SessionReturnState::Phase;
    // Allows one probe at a time: even a forced check is ignored while checking or saving, and
    // after completed or cancelled. Force matters only in retryRequired.
    if (!(m_state.phase == Phase::waiting || (m_state.phase == Phase::retryRequired && force))) {
        return;
    }
    m_state.phase = Phase::checking;

    const bool onPortal = m_page->url().host().toLower() == accountPortalHost();
    Probe probe;
    probe.serial = ++m_probeCount;
    probe.generation = m_state.generation;
    probe.shape = onPortal ? Shape::account : Shape::bootstrap;
    probe.started.start();
    // The paths are relative to the page's origin, so the request goes to the host the page is on.
    // The shape stored in the probe must match this choice, because finishProbe picks the parser
    // by it.
    const QString endpoint = onPortal ? "/api/v1/account" : "/app/api/v1/bootstrap";
    const QString body = QString(kScriptHead) + (onPortal ? kAccountTail : kBootstrapTail) + kScriptEnd;
    m_probe = probe;
    m_page->runJavaScript(startScript(probe.serial, endpoint, body), QWebEngineScript::ApplicationWorld);
    m_probeTimer.start();
}

void UlvaraWebLoginCoordinator::readProbe()
{
    if (!m_probe || m_page == nullptr) {
        m_probeTimer.stop();
        return;
    }
    // Passing nullopt ends the probe and puts the phase back to waiting. Without this limit a page
    // that never answers would hold the phase at checking and block later polls.
    if (m_probe->started.elapsed() > kProbeGiveUpMilliseconds) {
        finishProbe(m_probe->serial, std::nullopt);
        return;
    }
    // One read at a time: the timer ticks every 100 ms, but the answer to a read may take longer
    // than that.
    if (m_probe->readPending) {
        return;
    }
    m_probe->readPending = true;
    const int serial = m_probe->serial;
    const QPointer<UlvaraWebLoginCoordinator> self(this);
    m_page->runJavaScript(readScript(serial), QWebEngineScript::ApplicationWorld,
                          [self, serial](const QVariant& result) {
                              if (self == nullptr || !self->m_probe || self->m_probe->serial != serial) {
                                  return; // cancelled meanwhile
                              }
                              self->m_probe->readPending = false;
                              const QString text = result.toString();
                              if (text.isEmpty()) {
                                  return;
                              }
                              // This outer `ok` says only that the script ran to its end, not that
                              // the service accepted the session. A 401 reply, for example, gives
                              // ok:true with a null value, which then goes to the parser.
                              const QJsonObject outcome = QJsonDocument::fromJson(text.toUtf8()).object();
                              if (outcome.value("ok").toBool()) {
                                  self->finishProbe(serial, outcome.value("value").toVariant());
                              } else {
                                  self->finishProbe(serial, std::nullopt);
                              }
                          });
}

void UlvaraWebLoginCoordinator::finishProbe(int serial, const std::optional<QVariant>& reply)
{
    if (!m_probe || m_probe->serial != serial) {
        return;
    }
    // Copied because the reset destroys the member while its shape and generation are still needed
    // below.
    const Probe probe = *m_probe;
    m_probe.reset();
    m_probeTimer.stop();

    std::optional<UlvaraAccount> account;
    if (reply) {
        account = probe.shape == Shape::account ? parseAccountReply(*reply) : parseBootstrapReply(*reply);
    }
    using Phase = SessionReturnState::Phase;
    // A navigation or stop() since the probe began has drawn a new generation, so its account is
    // dropped even if it parsed.
    if (m_state.generation != probe.generation || m_state.phase != Phase::checking) {
        return;
    }
    // Not signed in yet, or no usable reply: back to waiting, so the next poll asks again.
    if (!account) {
        m_state.phase = Phase::waiting;
        return;
    }
    // Set before the callback, so that a poll firing while the account is being stored cannot
    // start a second probe.
    m_state.phase = Phase::saving;
    // Storing may close the sheet, and with it this coordinator.
    const QPointer<UlvaraWebLoginCoordinator> self(this);
    const bool stored = m_completed(*account);
    // `self` is tested first, since the members may no longer exist. The other tests catch a
    // navigation or stop() that happened during the callback.
    if (self == nullptr || m_state.generation != probe.generation || m_state.phase != Phase::saving) {
        return;
    }
    if (stored) {
        m_state.phase = Phase::completed;
        m_poll.stop();
    } else {
        // The poll keeps ticking, but its unforced checks return at once in this phase, so a
        // failing store is not tried again every 2 seconds.
        m_state.phase = Phase::retryRequired;
        setFailure(std::string(kNotStored));
    }
}

void UlvaraWebLoginCoordinator::cancelProbe()
{
    m_probe.reset();
    m_probeTimer.stop();
}

void UlvaraWebLoginCoordinator::stop()
{
    // The new generation and the cancelled phase make finishProbe discard what is still under way.
    // A second call does no harm, as when the view stops the coordinator and its destructor does
    // so again.
    m_state.generation = Uuid::random();
    m_state.phase = SessionReturnState::Phase::cancelled;
    m_poll.stop();
    cancelProbe();
    disconnect(m_activation);
}

void UlvaraWebLoginCoordinator::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        navigationStarted();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        navigationFinished();
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        navigationFailed(info);
        break;
    }
}

void UlvaraWebLoginCoordinator::navigationStarted()
{
    using Phase = SessionReturnState::Phase;
    // Completed and cancelled are final. From the other phases, retryRequired included, a new page
    // starts over at waiting.
    if (m_state.phase != Phase::completed && m_state.phase != Phase::cancelled) {
        m_state.generation = Uuid::random();
        m_state.phase = Phase::waiting;
    }
    cancelProbe();
    setLoading(true);
    setFailure(std::nullopt);
}

void UlvaraWebLoginCoordinator::navigationFinished()
{
    setLoading(false);
    setFailure(std::nullopt);
    checkSession(false);
}

void UlvaraWebLoginCoordinator::navigationFailed(const QWebEngineLoadingInfo& info)
{
    // A page the server answered with an HTTP error is a page like any other.
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
        info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        navigationFinished();
        return;
    }
    // A cancelled load (a newer one, or an address the policy refused) shows nothing; the page
    // stays where it was.
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus || info.errorCode() == kAbortedLoad) {
        // When a newer load replaced this one, the page is still loading and the progress must
        // stay up.
        setLoading(m_page != nullptr && m_page->isLoading());
        return;
    }
    setLoading(false);
    setFailure(std::string(kLoadFailed));
}

void UlvaraWebLoginCoordinator::loadTimedOut()
{
    setLoading(false);
    setFailure(std::string(kLoadFailed));
}

void UlvaraWebLoginCoordinator::setLoading(bool loading)
{
    m_loading = loading;
    emit loadingChanged(loading);
}

void UlvaraWebLoginCoordinator::setFailure(std::optional<std::string> failure)
{
    m_failure = std::move(failure);
    emit failureChanged(m_failure);
}

// ---- UlvaraWebLogin -------------------------------------------------------------------------------

UlvaraWebLogin::UlvaraWebLogin(SignInCompleted completed, QWidget* parent) : QWidget(parent)
{
    prepareSignInEngine();
    refreshPortalPin();

    // No storage name: an off-the-record profile, cookies and storage in memory for this view only.
    m_profile = new QWebEngineProfile(this);
    m_page = new SignInPage(m_profile, this);
    m_view = new QWebEngineView(this);
    m_view->setPage(m_page);
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    m_coordinator = new UlvaraWebLoginCoordinator(std::move(completed), this);
    connect(m_coordinator, &UlvaraWebLoginCoordinator::loadingChanged, this, &UlvaraWebLogin::loadingChanged);
    connect(m_coordinator, &UlvaraWebLoginCoordinator::failureChanged, this, &UlvaraWebLogin::failureChanged);
    // Comes after the signal connections and before load(), so the first load's events reach the
    // sheet.
    m_coordinator->attach(m_page);

    // The first load gives up after 60 seconds, as a request with that timeout would.
    m_loadTimeout.setSingleShot(true);
    m_loadTimeout.setInterval(kLoadTimeoutMilliseconds);
    connect(&m_loadTimeout, &QTimer::timeout, this, [this] {
        if (m_page->isLoading()) {
            // A stopped load shows no text by itself (see navigationFailed), so loadTimedOut has
            // to set the failure.
            m_page->triggerAction(QWebEnginePage::Stop);
            m_coordinator->loadTimedOut();
        }
    });
    // The timer is started only once, in this constructor, so later navigations have no such
    // limit.
    connect(m_page, &QWebEnginePage::loadFinished, &m_loadTimeout, &QTimer::stop);
    m_page->load(accountPortalRootURL());
    m_loadTimeout.start();
}

UlvaraWebLogin::~UlvaraWebLogin()
{
    // Cancelled first, so that load events caused by stopping the page cannot start a probe. The
    // explicit deletes below set the order; left to QObject, the children would go in creation
    // order, with the profile first.
    m_coordinator->stop();
    m_page->triggerAction(QWebEnginePage::Stop);
    // The page must go before its profile.
    delete m_view;
    delete m_page;
    delete m_coordinator;
    delete m_profile;
}

void UlvaraWebLogin::setCheckID(const Uuid& checkID)
{
    // The ID is remembered even when checkSession declines, for instance while the page loads. The
    // request is not queued, and repeating the same ID does nothing.
    if (checkID != m_checkID) {
        m_checkID = checkID;
        m_coordinator->checkSession(true);
    }
}

} // namespace ulv

#include "moc_UlvaraWebLogin.cpp"
