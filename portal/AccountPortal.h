#pragma once

// What the portal answers: the sign-in page on the portal host (create a local account, sign in,
// sign out), the account endpoint "/api/v1/account" on the portal host and the bootstrap endpoint
// "/app/api/v1/bootstrap" on the main domain, with the CORS answers that requests between the two
// hosts need. Sessions live in memory and are named by an HttpOnly, Secure cookie shared by both
// hosts. Nothing here logs a password or a cookie.
//
// Password hashes are made and checked on worker threads, so a sign-in never holds up the other
// requests; failed sign-ins are slowed per name and per client address (SignInThrottle).
//
// Threads: the thread that made it (the portal's serving thread); answers are given there too.
// Destroying it waits for the hashes in progress.

#include "Http.h"
#include "PortalAccounts.h"
#include "SignInThrottle.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <QUuid>

namespace ulv::portal {

struct PortalHosts
{
    QString mainDomain; // "ulvara.test"
    QString portalHost; // "id.ulvara.test"
};

class AccountPortal
{
public:
    static constexpr const char* kSessionCookie = "ulvid_session";

    AccountPortal(PortalHosts hosts, PortalAccounts& accounts, ThrottlePolicy throttle = {});
    ~AccountPortal();

    // Answers through `respond`: at once, or after the password's hash for a sign-in or sign-up.
    void handle(const HttpRequest& request, Responder respond);

private:
    struct Session
    {
        qint64 accountId = 0;
        QUuid sessionId;
        QDateTime expires;
    };

    void handlePortal(const HttpRequest& request, Responder& respond);
    HttpResponse handleMainDomain(const HttpRequest& request);
    // `typedName` refills the name field after a refused form, so only the password is typed again.
    HttpResponse page(int status, const std::optional<PortalAccount>& account, const QString& message = {},
                      const QString& typedName = {}) const;
    void formAction(const HttpRequest& request, Responder& respond);
    void signUp(const QString& name, const QString& password, Responder respond);
    void signIn(const QString& name, const QString& password, const QString& client, Responder respond);
    void checkPassword(const QString& name, const QString& password, const QString& client,
                       Responder respond);
    HttpResponse accountEndpoint(const HttpRequest& request) const;
    HttpResponse bootstrapEndpoint(const HttpRequest& request) const;
    HttpResponse preflight(const HttpRequest& request) const;
    void allowOrigin(const HttpRequest& request, HttpResponse& response) const;
    bool allowedOrigin(const QByteArray& origin) const;

    // The session named by the request's cookie, when it is still valid.
    const Session* session(const HttpRequest& request) const;
    std::optional<PortalAccount> signedInAccount(const HttpRequest& request) const;
    QByteArray startSession(qint64 accountId);
    QByteArray sessionCookie(const QByteArray& value, bool expire) const;
    HttpResponse redirectHome(const QByteArray& cookie) const;

    PortalHosts m_hosts;
    PortalAccounts& m_accounts;
    // Keyed by the SHA-256 of the cookie's value, so the table itself holds no usable cookie.
    QHash<QByteArray, Session> m_sessions;
    SignInThrottle m_throttle;
    // Receives the hashes' results and the held sign-ins; the workers go first, so nothing they
    // send back outlives it.
    QObject m_context;
    QThreadPool m_workers;
};

} // namespace ulv::portal
