/*
 * Serves HTTPS on the loopback address from Qt's event loop, without threads of its own. The
 * listener passes each raw descriptor to accept(), which applies the connection limits and counts
 * the socket; serve() then ties the TLS handshake, reading, the handler and the answer together
 * through signals. One timer per socket bounds the handshake, the request and the sending in turn.
 * Sockets are children of the server, and their destruction is what gives back their place in the
 * counts.
 */
#include "HttpsServer.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

namespace ulv::portal {

// Takes each connection as it comes instead of leaving it to QSslServer, whose connections still
// in their handshake fill one shared queue: thirty idle ones would make every other client wait.
class HttpsServer::Listener : public QTcpServer
{
public:
    explicit Listener(std::function<void(qintptr)> incoming) : m_incoming(std::move(incoming)) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_incoming(descriptor); }

private:
    std::function<void(qintptr)> m_incoming;
};

HttpsServer::HttpsServer(const PortalIdentity& identity, RequestHandler handler, ServerLimits limits,
                         QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_limits(limits),
      m_listener(std::make_unique<Listener>([this](qintptr descriptor) { accept(descriptor); }))
{
    m_configuration = QSslConfiguration::defaultConfiguration();
    m_configuration.setLocalCertificate(identity.certificate);
    m_configuration.setPrivateKey(identity.key);
    m_configuration.setProtocol(QSsl::TlsV1_2OrLater);
    m_configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
}

HttpsServer::~HttpsServer()
{
    // While the counts they update still exist.
    qDeleteAll(findChildren<QSslSocket*>(Qt::FindDirectChildrenOnly));
}

bool HttpsServer::listen(quint16 port)
{
    return m_listener->listen(QHostAddress::LocalHost, port);
}

quint16 HttpsServer::port() const
{
    // QTcpServer gives 0 while it is not listening; main() relies on that to see whether the
    // previous port could be had.
    return m_listener->serverPort();
}

void HttpsServer::accept(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QString client = socket->peerAddress().toString();
    // Refused before the destroyed handler below is connected, so both counts stay untouched. With
    // the default of 16 per client, the seventeenth open connection from one address is aborted
    // before any TLS work.
    if (m_connections >= m_limits.connections ||
        m_connectionsByClient.value(client) >= m_limits.connectionsPerClient) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++m_connections;
    ++m_connectionsByClient[client];
    connect(socket, &QObject::destroyed, this, [this, client] {
        --m_connections;
        // Entries go at zero, so the hash holds only addresses with an open connection.
        if (--m_connectionsByClient[client] <= 0) {
            m_connectionsByClient.remove(client);
        }
    });
    serve(socket);
}

void HttpsServer::serve(QSslSocket* socket)
{
    struct Connection
    {
        QByteArray received;
        bool handedOver = false;
    };
    // On the heap because the lambdas below outlive this call; the socket's destroyed signal frees
    // it.
    auto* connection = new Connection;
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    deadline->start(m_limits.handshakeMilliseconds);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, [socket] {
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        }
    });
    connect(socket, &QObject::destroyed, socket, [connection] { delete connection; });
    // Restarted here and not on readyRead, so a client that trickles its bytes still has 10
    // seconds by default for the whole request.
    connect(socket, &QSslSocket::encrypted, socket,
            [this, deadline] { deadline->start(m_limits.requestMilliseconds); });
    connect(socket, &QIODevice::readyRead, socket, [this, socket, connection, deadline] {
        if (connection->handedOver) {
            socket->readAll();
            return;
        }
        connection->received.append(socket->readAll());
        const ParseResult parsed = parseRequest(connection->received);
        if (parsed.state == ParseResult::State::incomplete) {
            return;
        }
        connection->handedOver = true;
        connection->received.clear();
        // The handler may take its time (a password check); the deadline runs again for the answer.
        deadline->stop();
        const bool head = parsed.state == ParseResult::State::complete && parsed.request.method == "HEAD";
        Responder respond = [this, guard = QPointer<QSslSocket>(socket), deadline,
                             head](HttpResponse response) {
            // The guard turns null when the socket is destroyed. The deadline is the socket's
            // child and the server's destructor deletes its sockets, so this one test covers all
            // three pointers.
            if (guard.isNull()) {
                return; // the client has gone
            }
            QByteArray bytes = response.serialize();
            // HEAD gets the headers of the full answer, Content-Length included, but no body: a
            // 500-byte body takes 500 bytes off the end.
            if (head) {
                bytes.chop(response.body.size());
            }
            guard->write(bytes);
            guard->disconnectFromHost();
            deadline->start(m_limits.requestMilliseconds);
        };
        if (parsed.state != ParseResult::State::complete) {
            respond(errorResponse(parsed.errorStatus, "La petición no es válida."));
            return;
        }
        HttpRequest request = parsed.request;
        request.client = socket->peerAddress().toString();
        m_handler(request, std::move(respond));
    });
    // Comes last so that no signal of the handshake can fire before its handler is connected.
    socket->setSslConfiguration(m_configuration);
    socket->startServerEncryption();
}

} // namespace ulv::portal

#include "moc_HttpsServer.cpp"
