#pragma once

// HTTPS on 127.0.0.1 with one certificate: reads one request per connection, hands it to the
// handler and sends its answer whenever the handler gives it. Malformed requests get their HTTP
// error. Requests are never logged.
//
// A crowd must not starve the others: each client address may hold only a few connections (more
// are closed at once), a connection that has not finished its TLS handshake within a few seconds is
// dropped, and one that has not sent its whole request soon after is dropped too.
//
// Threads: the thread that made it; the handler runs there too.

#include "Certificate.h"
#include "Http.h"

#include <QHash>
#include <QObject>
#include <QSslConfiguration>

#include <functional>
#include <memory>

class QSslSocket;
class QTcpServer;

namespace ulv::portal {

using RequestHandler = std::function<void(const HttpRequest&, Responder)>;

struct ServerLimits
{
    // A browser opens up to six connections per host, and the portal has two hosts.
    int connectionsPerClient = 16;
    int connections = 128;
    int handshakeMilliseconds = 3000;
    // From the end of the handshake to the end of the request, and for the answer to leave.
    int requestMilliseconds = 10000;
};

class HttpsServer : public QObject
{
    Q_OBJECT

public:
    HttpsServer(const PortalIdentity& identity, RequestHandler handler, ServerLimits limits = {},
                QObject* parent = nullptr);
    ~HttpsServer() override;

    // 0 picks a free port. False when the port cannot be had.
    bool listen(quint16 port);
    quint16 port() const;

private:
    class Listener;

    void accept(qintptr descriptor);
    void serve(QSslSocket* socket);

    QSslConfiguration m_configuration;
    RequestHandler m_handler;
    ServerLimits m_limits;
    std::unique_ptr<Listener> m_listener;
    QHash<QString, int> m_connectionsByClient;
    int m_connections = 0;
};

} // namespace ulv::portal
