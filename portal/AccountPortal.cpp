/*
 * Serves a local account portal: an HTML sign-in page with its forms, and two JSON endpoints that
 * tell who is signed in. Requests are routed by Host, then by path and method. Sign-up and sign-in
 * hash passwords on a small thread pool and come back to m_context's thread, where accounts,
 * sessions and the throttle are used, so the responder travels with the work and may be called
 * after handle has returned. A successful result starts a session whose random value goes to the
 * browser as a cookie, while m_sessions is keyed by its digest.
 */
#include "AccountPortal.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace ulv::portal {
namespace {

// Used for both the table's expiry and the cookie's Max-Age, so the two end together. Reading a
// session does not extend it.
constexpr qint64 kSessionSeconds = 12 * 3600;

// m_sessions uses this as its key, so the table does not hold the cookie values themselves.
// Storing, finding and removing a session must all go through it.
QByteArray digestOf(const QByteArray& value)
{
    return QCryptographicHash::hash(value, QCryptographicHash::Sha256);
}

void addPageHeaders(HttpResponse& response)
{
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    // Not "no-referrer": with it the browser sends "Origin: null" on the form posts, which are refused.
    response.setHeader("Referrer-Policy", "same-origin");
    response.setHeader("X-Frame-Options", "DENY");
    // Everything not listed is blocked. Inline styles are allowed because page() embeds kStyle in
    // the document; a script, image or web font added to the page would not load until this policy
    // names it.
    response.setHeader("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; "
                                                  "connect-src 'self'; form-action 'self'; "
                                                  "frame-ancestors 'none'; base-uri 'none'");
}

// Cross-origin headers are not set here. The two endpoints add them afterwards with allowOrigin,
// since they depend on the request.
HttpResponse jsonResponse(int status, const QJsonObject& body)
{
    HttpResponse response;
    response.status = status;
    response.setHeader("Content-Type", "application/json");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return response;
}

// `allowed` is the complete method list; it goes unchanged into both the message and the Allow
// header that HTTP requires with a 405.
HttpResponse methodNotAllowed(const QByteArray& allowed)
{
    HttpResponse response =
        errorResponse(405, "Este recurso solo admite " + QString::fromLatin1(allowed) + ".");
    response.setHeader("Allow", allowed);
    return response;
}

// page() inlines this whole sheet, so the page needs no second request. The class names must match
// those written in page()'s markup.
const char* const kStyle = R"(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
  font-family: Inter, "Helvetica Neue", Arial, sans-serif; color: #1d1b26;
  background: linear-gradient(135deg, #f4f1fb 0%, #eaf2fb 100%); }
main { width: 380px; padding: 34px 34px 28px; background: #fff; border-radius: 22px;
  box-shadow: 0 18px 50px rgba(40, 30, 90, .12); }
.brand { font-weight: 700; letter-spacing: -.3px; color: #5b3fd9; font-size: 15px; }
h1 { font-size: 27px; font-weight: 600; letter-spacing: -.5px; margin: 10px 0 6px; }
p { color: #6b6780; font-size: 14px; line-height: 1.45; margin: 0 0 18px; }
label { display: block; font-size: 13px; font-weight: 600; margin: 14px 0 6px; }
input { width: 100%; font: inherit; font-size: 15px; padding: 10px 12px; border: 1px solid #d8d4e6;
  border-radius: 10px; background: #fbfaff; }
input:focus { outline: 2px solid #7c62f0; border-color: transparent; }
.actions { display: flex; gap: 10px; margin-top: 22px; }
button { flex: 1; font: inherit; font-size: 14px; font-weight: 600; padding: 11px 12px; border-radius: 11px;
  border: 1px solid #d8d4e6; background: #fff; color: #3a2f7a; cursor: pointer; }
button.primary { border: 0; color: #fff; background: linear-gradient(180deg, #7c62f0, #5b3fd9); }
.message { background: #fff1ec; color: #a63b16; border-radius: 10px; padding: 10px 12px; font-size: 13px;
  margin-bottom: 6px; }
.note { font-size: 12px; margin: 18px 0 0; }
)";

// Runs `work` on a worker and hands its result to `done` on the context's thread; none when the
// work threw.
template <typename Work, typename Done>
void runOnWorker(QThreadPool& workers, QObject& context, Work work, Done done)
{
    // `context` is captured by reference, so it must outlive the running work; the destructor's
    // wait on the pool provides that. `work` runs off the main flow and should use its own
    // captures instead of portal state.
    workers.start([&context, work = std::move(work), done = std::move(done)]() mutable {
        std::optional<decltype(work())> result;
        try {
            result = work();
        } catch (const std::exception&) {
            result.reset();
        }
        // The queued call runs from the event loop of the context's thread, so `done` can use the
        // portal's members without locks shared with the workers. Calls still pending when the
        // context is destroyed are discarded by Qt.
        QMetaObject::invokeMethod(
            &context,
            [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
            Qt::QueuedConnection);
    });
}

} // namespace

// The clamp gives at least one thread and at most four: one core yields 0 and becomes 1, six cores
// yield 3, and sixteen yield 8 and become 4.
AccountPortal::AccountPortal(PortalHosts hosts, PortalAccounts& accounts, ThrottlePolicy throttle)
    : m_hosts(std::move(hosts)), m_accounts(accounts), m_throttle(throttle)
{
    // Half the cores at most: the hashes must leave room for everything else on the machine.
    m_workers.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
}

AccountPortal::~AccountPortal()
{
    // Running work still refers to m_context and will post to it, so the pool must be empty before
    // the members are destroyed.
    m_workers.waitForDone();
}

// The host is compared exactly with the two configured names, and there is no default: an absent
// or malformed one gets 400, and an unknown one gets 421. `respond` may be called before this
// returns or later from the event loop, after a password has been hashed.
void AccountPortal::handle(const HttpRequest& request, Responder respond)
{
    const std::optional<QString> host = request.host();
    if (!host) {
        respond(errorResponse(400, "Falta la cabecera Host o lleva un puerto."));
    } else if (*host == m_hosts.portalHost) {
        handlePortal(request, respond);
    } else if (*host == m_hosts.mainDomain) {
        respond(handleMainDomain(request));
    } else {
        respond(errorResponse(421, "Este servidor solo atiende a " + m_hosts.portalHost + " y " +
                                       m_hosts.mainDomain + "."));
    }
}

// The responder comes by reference so that formAction can move it into asynchronous work. Once
// formAction has been called it must not be used here again, hence the immediate return.
void AccountPortal::handlePortal(const HttpRequest& request, Responder& respond)
{
    if (request.path == "/signin" || request.path == "/signup" || request.path == "/signout") {
        if (request.method != "POST") {
            respond(methodNotAllowed("POST"));
            return;
        }
        formAction(request, respond);
        return;
    }
    if (request.path == "/") {
        // The same address shows the greeting or the sign-in form, depending on whether the
        // request's cookie leads to a live account.
        respond(request.method != "GET" && request.method != "HEAD" ? methodNotAllowed("GET")
                                                                    : page(200, signedInAccount(request)));
        return;
    }
    if (request.path == "/api/v1/account") {
        // Browsers send OPTIONS ahead of some cross-origin requests, so it is answered before the
        // check that admits GET.
        if (request.method == "OPTIONS") {
            respond(preflight(request));
        } else {
            respond(request.method != "GET" ? methodNotAllowed("GET, OPTIONS") : accountEndpoint(request));
        }
        return;
    }
    respond(errorResponse(404, "No existe " + request.path + " en " + m_hosts.portalHost + "."));
}

HttpResponse AccountPortal::handleMainDomain(const HttpRequest& request)
{
    if (request.path == "/") {
        HttpResponse response;
        response.status = 303;
        response.setHeader("Location", "https://" + m_hosts.portalHost.toUtf8() + "/");
        return response;
    }
    if (request.path == "/app/api/v1/bootstrap") {
        if (request.method == "OPTIONS") {
            return preflight(request);
        }
        if (request.method != "GET") {
            return methodNotAllowed("GET, OPTIONS");
        }
        return bootstrapEndpoint(request);
    }
    return errorResponse(404, "No existe " + request.path + " en " + m_hosts.mainDomain + ".");
}

// With an account the greeting and sign-out button are shown, and `message` and `typedName` are
// ignored. Without one the form is shown, with the message if there is any. Names and messages are
// put through htmlEscaped before joining the markup; any new text that comes from a user needs the
// same.
HttpResponse AccountPortal::page(int status, const std::optional<PortalAccount>& account,
                                 const QString& message, const QString& typedName) const
{
    QString content;
    if (account) {
        content = "<h1>Hola, " + htmlEscaped(account->name) +
                  ".</h1><p>Tu sesión de Ulvara ID está abierta. Vuelve a ULV Fotos: el acceso se comprueba "
                  "solo.</p><form method=\"post\" action=\"/signout\"><div class=\"actions\">"
                  "<button id=\"signout\" type=\"submit\">Cerrar sesión</button></div></form>";
    } else {
        content = "<h1>Inicia sesión</h1><p>Entra con tu cuenta local o crea una nueva en este equipo.</p>";
        if (!message.isEmpty()) {
            content += "<div class=\"message\" role=\"alert\">" + htmlEscaped(message) + "</div>";
        }
        // Both buttons submit this one form, and "create" redirects it to /signup through
        // formaction. After a refused attempt the typed name is filled in again and the focus goes
        // to the password, which is not sent back. The length limits here help the browser's user;
        // the server reports its own in signUp's messages, so the numbers must be kept in step.
        content +=
            "<form method=\"post\" action=\"/signin\">"
            "<label for=\"name\">Nombre</label>"
            "<input id=\"name\" name=\"name\" autocomplete=\"username\" maxlength=\"64\" required" +
            (typedName.isEmpty() ? QString() : " value=\"" + htmlEscaped(typedName) + "\"") +
            ">"
            "<label for=\"password\">Contraseña</label>"
            "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\" "
            "minlength=\"8\" maxlength=\"256\" required" +
            (typedName.isEmpty() ? QString() : QStringLiteral(" autofocus")) +
            ">"
            "<div class=\"actions\">"
            "<button id=\"create\" type=\"submit\" formaction=\"/signup\">Crear cuenta</button>"
            "<button id=\"signin\" class=\"primary\" type=\"submit\">Entrar</button>"
            "</div></form>"
            "<p class=\"note\">La contraseña se guarda solo como un resumen con sal en este equipo; "
            "nunca en claro.</p>";
    }
    HttpResponse response;
    response.status = status;
    response.setHeader("Content-Type", "text/html; charset=utf-8");
    addPageHeaders(response);
    response.body =
        ("<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width\"><title>Ulvara ID</title><style>" +
         QString::fromUtf8(kStyle) + "</style></head><body><main><div class=\"brand\">Ulvara ID</div>" +
         content + "</main></body></html>")
            .toUtf8();
    return response;
}

void AccountPortal::formAction(const HttpRequest& request, Responder& respond)
{
    // Forms are posted only by the portal's own page.
    const QByteArray origin = request.header("origin");
    // The comparison covers scheme and host exactly. It comes before any path is acted on, so
    // sign-out is covered too; a request without an Origin header continues.
    if (!origin.isEmpty() && origin != "https://" + m_hosts.portalHost.toUtf8()) {
        respond(errorResponse(403, "El formulario no viene de " + m_hosts.portalHost + "."));
        return;
    }
    // Sign-out needs no fields, so it is handled before the body is checked. The cookie is expired
    // even when the session was unknown or already gone.
    if (request.path == "/signout") {
        if (const std::optional<QByteArray> cookie = request.cookie(kSessionCookie)) {
            m_sessions.remove(digestOf(*cookie));
        }
        respond(redirectHome(sessionCookie({}, true)));
        return;
    }
    // Parameters after the semicolon are dropped, so "application/x-www-form-urlencoded;
    // charset=UTF-8" is accepted. A missing header gives an empty type and a 415.
    const QByteArray type = request.header("content-type").split(';').first().trimmed().toLower();
    if (type != "application/x-www-form-urlencoded") {
        respond(errorResponse(415, "El formulario debe enviarse como application/x-www-form-urlencoded."));
        return;
    }
    const std::optional<QMap<QString, QString>> form = parseForm(request.body);
    // This tests that the fields are present, not that they have content; empty values go on to
    // the account checks.
    if (!form || !form->contains("name") || !form->contains("password")) {
        respond(errorResponse(400, "Faltan el nombre o la contraseña."));
        return;
    }
    // The name is trimmed for both actions, so stray spaces do not make a different account. The
    // password is kept exactly as typed, since its spaces count.
    const QString name = form->value("name").trimmed();
    const QString password = form->value("password");
    // handlePortal lets in three paths and sign-out has already returned, so the other branch can
    // only be /signin.
    if (request.path == "/signup") {
        signUp(name, password, std::move(respond));
    } else {
        signIn(name, password, request.client, std::move(respond));
    }
}

void AccountPortal::signUp(const QString& name, const QString& password, Responder respond)
{
    // Captures are by value because the worker's callback uses this after signUp has returned.
    // Both callers exclude `created` first, so the last message is reached for an invalid
    // password.
    const auto refused = [this, name](PortalAccounts::CreateResult result) {
        switch (result) {
        case PortalAccounts::CreateResult::nameTaken:
            return page(409, std::nullopt, "Ese nombre ya tiene una cuenta. Elige otro o entra con él.",
                        name);
        case PortalAccounts::CreateResult::invalidName:
            return page(400, std::nullopt, "Escribe un nombre de 1 a 64 caracteres.", name);
        case PortalAccounts::CreateResult::invalidPassword:
        case PortalAccounts::CreateResult::created:
            break;
        }
        return page(400, std::nullopt, "La contraseña debe tener entre 8 y 256 caracteres.", name);
    };
    // Checking first avoids an expensive hash for a request that would be refused anyway. It does
    // not reserve the name: two sign-ups for the same one can both pass here, so the result of
    // add() after hashing is what decides.
    const PortalAccounts::CreateResult checked = m_accounts.checkNew(name, password);
    if (checked != PortalAccounts::CreateResult::created) {
        respond(refused(checked));
        return;
    }
    // The worker receives the hasher and a copy of the password. The account store is touched
    // again only in the callback, back on m_context's thread.
    runOnWorker(
        m_workers, m_context, [hasher = m_accounts.hasher(), password] { return hasher->hash(password); },
        [this, name, refused, respond = std::move(respond)](std::optional<PasswordRecord> record) {
            if (!record) {
                respond(
                    page(500, std::nullopt, "No se pudo proteger la contraseña. Inténtalo de nuevo.", name));
                return;
            }
            // An exception while storing the account or opening its session becomes a 500 page
            // instead of escaping into the event loop.
            try {
                qint64 id = 0;
                const PortalAccounts::CreateResult added = m_accounts.add(name, *record, &id);
                respond(added == PortalAccounts::CreateResult::created ? redirectHome(startSession(id))
                                                                       : refused(added));
            } catch (const std::exception&) {
                respond(page(500, std::nullopt, "No se pudo guardar la cuenta. Inténtalo de nuevo.", name));
            }
        });
}

void AccountPortal::signIn(const QString& name, const QString& password, const QString& client,
                           Responder respond)
{
    // The delay depends on both name and client. It is served before the password is checked, so a
    // throttled attempt waits even when its password is right.
    const std::chrono::milliseconds wait =
        m_throttle.waitBefore(name, client, std::chrono::steady_clock::now());
    if (wait.count() <= 0) {
        checkPassword(name, password, client, std::move(respond));
        return;
    }
    // A timer holds back this request alone; sleeping would stop the thread for all the others.
    // Tying it to m_context cancels it if that object goes away.
    QTimer::singleShot(wait, &m_context, [this, name, password, client, respond = std::move(respond)] {
        checkPassword(name, password, client, respond);
    });
}

void AccountPortal::checkPassword(const QString& name, const QString& password, const QString& client,
                                  Responder respond)
{
    const PortalAccounts::PasswordCheck check = m_accounts.passwordCheck(name, password);
    // Verification runs even when the account id is 0, so both cases take the same route through
    // the worker and end in the same 401 text.
    runOnWorker(
        m_workers, m_context,
        [hasher = m_accounts.hasher(), record = check.record, password] {
            return hasher->verify(record, password);
        },
        [this, name, client, id = check.accountId,
         respond = std::move(respond)](std::optional<bool> matches) {
            // An empty optional means that verification threw, which differs from `false`, a
            // password that did not match. It gives a 500 and is not counted by the throttle as a
            // failed attempt.
            if (!matches) {
                respond(
                    page(500, std::nullopt, "No se pudo comprobar la contraseña. Inténtalo de nuevo.", name));
                return;
            }
            // The account may have gone while its password was being checked.
            if (*matches && id != 0 && m_accounts.find(id)) {
                m_throttle.succeeded(name, client);
                respond(redirectHome(startSession(id)));
                return;
            }
            // The failure is recorded first, and the delay returned picks the text: above zero,
            // the page also warns that further attempts will wait.
            const bool slowed = m_throttle.failed(name, client, std::chrono::steady_clock::now()).count() > 0;
            respond(page(401, std::nullopt,
                         slowed
                             ? "El nombre o la contraseña no son correctos. Tras varios intentos fallidos, "
                               "cada nuevo intento espera unos segundos."
                             : "El nombre o la contraseña no son correctos.",
                         name));
        });
}

HttpResponse AccountPortal::accountEndpoint(const HttpRequest& request) const
{
    // The pointer leads into m_sessions and is valid only while that table is unchanged. `current`
    // is dereferenced below only when an account was found, which implies that it is not null.
    const Session* current = session(request);
    const std::optional<PortalAccount> account = current ? m_accounts.find(current->accountId) : std::nullopt;
    HttpResponse response;
    if (!account) {
        response = jsonResponse(401, QJsonObject{{"user", QJsonValue::Null}});
    } else {
        response = jsonResponse(200, QJsonObject{
                                         {"user", QJsonObject{{"id", QString::number(account->id)},
                                                              {"displayName", account->name}}},
                                         {"sessionId", current->sessionId.toString(QUuid::WithoutBraces)},
                                         {"scopes", QJsonArray{"account:read"}},
                                     });
    }
    // Added to the 401 as well; without it, a script on the other host could not read that answer.
    allowOrigin(request, response);
    return response;
}

// Being signed out is a normal answer here: the status stays 200 with "authenticated" false and a
// null user, where accountEndpoint gives 401. The id is a number here and a string there, so
// clients of one cannot assume the other's format.
HttpResponse AccountPortal::bootstrapEndpoint(const HttpRequest& request) const
{
    const std::optional<PortalAccount> account = signedInAccount(request);
    QJsonValue user = QJsonValue::Null;
    if (account) {
        user = QJsonObject{
            {"id", account->id},
            {"name", account->name},
            {"ulvId", QString("ULV-%1").arg(account->id, 6, 10, QChar('0'))},
            {"verified", true},
            {"hasPassword", true},
        };
    }
    HttpResponse response = jsonResponse(
        200, QJsonObject{{"ok", true},
                         {"data", QJsonObject{{"authenticated", account.has_value()}, {"user", user}}}});
    allowOrigin(request, response);
    return response;
}

// An exact match with https and no port; an empty origin matches neither host.
bool AccountPortal::allowedOrigin(const QByteArray& origin) const
{
    return origin == "https://" + m_hosts.portalHost.toUtf8() ||
           origin == "https://" + m_hosts.mainDomain.toUtf8();
}

void AccountPortal::allowOrigin(const HttpRequest& request, HttpResponse& response) const
{
    // Vary is set even when the origin is refused, so that a cache does not reuse one origin's
    // answer for another.
    response.setHeader("Vary", "Origin");
    const QByteArray origin = request.header("origin");
    if (allowedOrigin(origin)) {
        // The origin is echoed because browsers reject a "*" here when credentials are allowed.
        response.setHeader("Access-Control-Allow-Origin", origin);
        response.setHeader("Access-Control-Allow-Credentials", "true");
    }
}

HttpResponse AccountPortal::preflight(const HttpRequest& request) const
{
    if (!allowedOrigin(request.header("origin"))) {
        return errorResponse(403, "Origen no admitido.");
    }
    HttpResponse response;
    response.status = 204;
    allowOrigin(request, response);
    response.setHeader("Access-Control-Allow-Methods", "GET");
    response.setHeader("Access-Control-Allow-Headers", "Accept");
    // Browsers may reuse this permission for ten minutes before asking again.
    response.setHeader("Access-Control-Max-Age", "600");
    return response;
}

// Returns null for a missing, empty, unknown or expired cookie. Expired entries are skipped but
// left in place, as this method is const; startSession clears them. Do not keep the pointer across
// an insertion or removal.
const AccountPortal::Session* AccountPortal::session(const HttpRequest& request) const
{
    const std::optional<QByteArray> cookie = request.cookie(kSessionCookie);
    if (!cookie || cookie->isEmpty()) {
        return nullptr;
    }
    const auto found = m_sessions.constFind(digestOf(*cookie));
    if (found == m_sessions.cend() || found->expires < QDateTime::currentDateTimeUtc()) {
        return nullptr;
    }
    return &*found;
}

// A session can outlast its account, so a live session still gives no account when find() comes
// back empty.
std::optional<PortalAccount> AccountPortal::signedInAccount(const HttpRequest& request) const
{
    const Session* current = session(request);
    return current ? m_accounts.find(current->accountId) : std::nullopt;
}

QByteArray AccountPortal::startSession(qint64 accountId)
{
    // Expired sessions go when a new one starts.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_sessions.removeIf([&](const auto& entry) { return entry.value().expires < now; });
    // 32 random bytes become 43 characters of the URL alphabet without padding, which need no
    // quoting in a cookie.
    const QByteArray value =
        randomBytes(32).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // The session's UUID is separate from the cookie value, so accountEndpoint can publish it
    // without revealing what opens the session.
    m_sessions.insert(digestOf(value), Session{accountId, QUuid::createUuid(), now.addSecs(kSessionSeconds)});
    return sessionCookie(value, false);
}

// Used for setting and clearing alike, because a browser replaces or deletes a cookie only when
// its name, path and domain match the stored one.
QByteArray AccountPortal::sessionCookie(const QByteArray& value, bool expire) const
{
    QByteArray cookie = QByteArray(kSessionCookie) + '=' + value + "; Path=/; Secure; HttpOnly; SameSite=Lax";
    // One session for both hosts when the portal lives under the main domain.
    if (m_hosts.portalHost.endsWith("." + m_hosts.mainDomain)) {
        // The comparison includes the dot, so a host that merely ends in the same letters does not
        // qualify. Without Domain the cookie stays with the host that set it.
        cookie += "; Domain=" + m_hosts.mainDomain.toUtf8();
    }
    cookie += expire ? QByteArray("; Max-Age=0") : "; Max-Age=" + QByteArray::number(kSessionSeconds);
    return cookie;
}

HttpResponse AccountPortal::redirectHome(const QByteArray& cookie) const
{
    HttpResponse response;
    // 303 makes the browser load the page with GET after the form's POST, so a reload does not
    // send the password again.
    response.status = 303;
    response.setHeader("Location", "/");
    response.setHeader("Set-Cookie", cookie);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

} // namespace ulv::portal
