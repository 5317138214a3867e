#pragma once

// HTTPS on 127.0.0.1 with one certificate: reads one request per connection, hands it to the
// handler and sends its answer. Connections that stall are closed after 20 seconds; malformed
// requests get their HTTP error. Requests are never logged.
//
// Threads: the thread that made it; the handler runs there too.

#include "Certificate.h"
#include "Http.h"

#include <QObject>
#include <QSslServer>

#include <functional>

namespace ulv::portal {

using RequestHandler = std::function<HttpResponse(const HttpRequest&)>;

class HttpsServer : public QObject
{
    Q_OBJECT

public:
    HttpsServer(const PortalIdentity& identity, RequestHandler handler, QObject* parent = nullptr);

    // 0 picks a free port. False when the port cannot be had.
    bool listen(quint16 port);
    quint16 port() const { return m_server.serverPort(); }

private:
    void accept();

    QSslServer m_server;
    RequestHandler m_handler;
};

} // namespace ulv::portal
