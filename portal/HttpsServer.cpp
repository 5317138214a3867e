#include "HttpsServer.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace ulv::portal {
namespace {

constexpr int kStallMilliseconds = 20000;

} // namespace

HttpsServer::HttpsServer(const PortalIdentity& identity, RequestHandler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(identity.certificate);
    configuration.setPrivateKey(identity.key);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    m_server.setHandshakeTimeout(kStallMilliseconds);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsServer::accept);
}

bool HttpsServer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void HttpsServer::accept()
{
    while (QTcpSocket* next = m_server.nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(next);
        if (socket == nullptr) {
            next->deleteLater();
            continue;
        }
        socket->setParent(this);
        auto* received = new QByteArray;
        auto* stall = new QTimer(socket);
        stall->setSingleShot(true);
        stall->start(kStallMilliseconds);
        connect(stall, &QTimer::timeout, socket, [socket] { socket->abort(); });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, socket, [received] { delete received; });
        connect(socket, &QIODevice::readyRead, socket, [this, socket, received, stall] {
            if (!stall->isActive()) {
                return; // answered already
            }
            received->append(socket->readAll());
            const ParseResult parsed = parseRequest(*received);
            if (parsed.state == ParseResult::State::incomplete) {
                return;
            }
            stall->stop();
            const HttpResponse response =
                parsed.state == ParseResult::State::complete
                    ? m_handler(parsed.request)
                    : errorResponse(parsed.errorStatus, "La petición no es válida.");
            QByteArray bytes = response.serialize();
            if (parsed.state == ParseResult::State::complete && parsed.request.method == "HEAD") {
                bytes.chop(response.body.size());
            }
            socket->write(bytes);
            socket->disconnectFromHost();
        });
    }
}

} // namespace ulv::portal
