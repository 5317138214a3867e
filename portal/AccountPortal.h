#pragma once

// What the portal answers: the sign-in page on the portal host (create a local account, sign in,
// sign out), the account endpoint "/api/v1/account" on the portal host and the bootstrap endpoint
// "/app/api/v1/bootstrap" on the main domain, with the CORS answers that requests between the two
// hosts need. Sessions live in memory and are named by an HttpOnly, Secure cookie shared by both
// hosts. Nothing here logs a password or a cookie.
//
// Threads: the thread that made it (the portal's main thread).

#include "Http.h"
#include "PortalAccounts.h"

#include <QDateTime>
#include <QHash>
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

    AccountPortal(PortalHosts hosts, PortalAccounts& accounts);

    HttpResponse handle(const HttpRequest& request);

private:
    struct Session
    {
        qint64 accountId = 0;
        QUuid sessionId;
        QDateTime expires;
    };

    HttpResponse handlePortal(const HttpRequest& request);
    HttpResponse handleMainDomain(const HttpRequest& request);
    HttpResponse page(int status, const std::optional<PortalAccount>& account,
                      const QString& message = {}) const;
    HttpResponse formAction(const HttpRequest& request);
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
};

} // namespace ulv::portal
