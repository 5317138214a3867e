#pragma once

// A small tile server on 127.0.0.1 for the online-tile tests: it answers GET /z/x/y.png as its mode
// says and writes down every request's path and User-Agent, and how much of an endless answer it
// could send before the client hung up.

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace ulv::test {

// Answers GET /z/x/y.png as `mode` says and writes down every request.
class TileServer : public QObject
{
public:
    enum class Mode
    {
        png,
        garbage,
        tooMany,
        hang,
        wrongSize,    // a good picture, 512 x 512
        endless,      // a body that goes on for kEndlessBytes, without a length
        declaredHuge, // a length of 1 GiB declared, then nothing
    };
    static constexpr qint64 kEndlessBytes = qint64{128} << 20;
    Mode mode = Mode::png;
    std::vector<std::string> paths;
    std::vector<std::string> agents;
    int closedUnanswered = 0;
    qint64 endlessSent = 0;
    bool endlessDone = false; // the endless answer ended: sent whole, or the client hung up

    // The picture of every tile in the png mode, and its bytes.
    static QByteArray png(int side = 256)
    {
        QImage tile(side, side, QImage::Format_RGB32);
        tile.fill(QColor(10, 200, 30));
        QByteArray png;
        QBuffer buffer(&png);
        tile.save(&buffer, "PNG");
        return png;
    }

    TileServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString urlTemplate() const
    {
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_server.serverPort());
    }

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        const QList<QByteArray> lines = request.split('\n');
        paths.push_back(lines[0].split(' ').value(1).toStdString());
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("user-agent:")) {
                agents.push_back(line.mid(11).trimmed().toStdString());
            }
        }
        request.clear();
        switch (mode) {
        case Mode::png:
            reply(socket, "200 OK", "Content-Type: image/png\r\nCache-Control: max-age=60\r\n", png());
            break;
        case Mode::wrongSize:
            reply(socket, "200 OK", "Content-Type: image/png\r\n", png(512));
            break;
        case Mode::endless:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n");
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { sendMore(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this] { endlessDone = true; });
            sendMore(socket);
            break;
        case Mode::declaredHuge:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1073741824\r\n\r\n");
            connect(socket, &QTcpSocket::disconnected, this, [this] { ++closedUnanswered; });
            break;
        case Mode::garbage:
            reply(socket, "200 OK", "Content-Type: image/png\r\n", QByteArray(700, '\x42'));
            break;
        case Mode::tooMany:
            reply(socket, "429 Too Many Requests", "Retry-After: 3600\r\n", "despacio");
            break;
        case Mode::hang:
            connect(socket, &QTcpSocket::disconnected, this, [this] { ++closedUnanswered; });
            break;
        }
    }
    // The next part of the endless answer, while little is waiting to be sent.
    void sendMore(QTcpSocket* socket)
    {
        constexpr qint64 kChunk = 64 * 1024;
        while (!endlessDone && socket->state() == QAbstractSocket::ConnectedState &&
               socket->bytesToWrite() < 4 * kChunk) {
            if (endlessSent >= kEndlessBytes) {
                endlessDone = true;
                socket->disconnectFromHost();
                return;
            }
            endlessSent += socket->write(QByteArray(kChunk, '\x42'));
        }
    }
    static void reply(QTcpSocket* socket, const char* status, const char* headers, const QByteArray& body)
    {
        socket->write("HTTP/1.1 " + QByteArray(status) + "\r\n" + headers + "Content-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n" + body);
    }

    QTcpServer m_server;
    std::unordered_map<QTcpSocket*, QByteArray> m_requests;
};

} // namespace ulv::test
