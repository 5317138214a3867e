#include "platform/InstanceChannel.h"

#include "platform/Logging.h"
#include "platform/Sha256.h"

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include <system_error>

namespace ulv {

namespace {

constexpr char kRaiseRequest[] = "raise\n";
constexpr char kRaiseAnswer[] = "raised\n";
// A request is one short line; anything longer is not ours.
constexpr qint64 kLongestRequest = 16;

} // namespace

InstanceChannel::InstanceChannel() = default;

InstanceChannel::~InstanceChannel() = default;

QString InstanceChannel::socketPathFor(const std::filesystem::path& dataFolder)
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::weakly_canonical(dataFolder, error);
    if (error) {
        folder = dataFolder.lexically_normal();
    }
    const std::string hash = sha256Hex(folder.string()).substr(0, 24);
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) {
        runtime = QDir::tempPath();
    }
    return QDir(runtime).filePath(QStringLiteral("ulv-fotos-%1.sock").arg(QString::fromLatin1(hash)));
}

bool InstanceChannel::listen(const std::filesystem::path& dataFolder, std::function<void()> raise)
{
    m_raise = std::move(raise);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socketPathFor(dataFolder);
    if (!m_server->listen(path)) {
        // Left by a program that ended without closing it; the lock says none runs now.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path)) {
            qCWarning(platformLog) << "No channel for a second start:" << m_server->errorString();
            m_server.reset();
            return false;
        }
    }
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kLongestRequest) {
                        socket->abort();
                    }
                    return;
                }
                const QByteArray line = socket->readLine(kLongestRequest);
                if (line == kRaiseRequest) {
                    if (m_raise) {
                        m_raise();
                    }
                    socket->write(kRaiseAnswer);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool InstanceChannel::askToRaise(const std::filesystem::path& dataFolder, std::chrono::milliseconds timeout)
{
    QLocalSocket socket;
    socket.connectToServer(socketPathFor(dataFolder));
    const int milliseconds = static_cast<int>(timeout.count());
    if (!socket.waitForConnected(milliseconds)) {
        return false;
    }
    socket.write(kRaiseRequest);
    if (!socket.waitForBytesWritten(milliseconds)) {
        return false;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(milliseconds)) {
            return false;
        }
    }
    return socket.readLine(kLongestRequest) == kRaiseAnswer;
}

} // namespace ulv
