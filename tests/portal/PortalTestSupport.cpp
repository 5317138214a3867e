/*
 * Lets single-threaded tests observe work that finishes later. TestHasher counts derivations and
 * can hold them at a gate guarded by a mutex, while waitUntil keeps the Qt event loop turning so
 * that answers and socket signals can arrive. answerOf and TlsExchange both depend on that loop:
 * the first runs it itself, the second needs its caller to.
 */
#include "PortalTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QUrl>

#include <optional>

namespace ulv::portal {

void TestHasher::close()
{
    const std::lock_guard lock(m_mutex);
    m_closed = true;
}

void TestHasher::open()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = false;
    }
    m_opened.notify_all();
}

QByteArray TestHasher::derive(const QByteArray& password, const QByteArray& salt, int iterations) const
{
    // Counted before the gate, so a derivation that is still held already shows in derivations().
    ++m_derivations;
    m_lastIterations = iterations;
    {
        std::unique_lock lock(m_mutex);
        ++m_held;
        // The result is ignored: after ten seconds the derivation goes ahead even if the gate is
        // still closed.
        m_opened.wait_for(lock, std::chrono::seconds(10), [this] { return !m_closed; });
        --m_held;
    }
    return PasswordHasher::derive(password, salt, iterations);
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // Asked once more, so a condition met during the last round of events still counts.
    return done();
}

HttpResponse answerOf(AccountPortal& portal, const HttpRequest& request)
{
    std::optional<HttpResponse> answer;
    portal.handle(request, [&answer](HttpResponse response) { answer = std::move(response); });
    if (!waitUntil([&answer] { return answer.has_value(); })) {
        return HttpResponse{0, {}, {}};
    }
    return *answer;
}

HttpRequest signInRequest(const QString& name, const QString& password, const QString& client)
{
    HttpRequest request;
    request.method = "POST";
    request.path = "/signin";
    request.headers.insert("host", "id.ulvara.test");
    request.headers.insert("content-type", "application/x-www-form-urlencoded");
    request.body = "name=" + QUrl::toPercentEncoding(name) + "&password=" + QUrl::toPercentEncoding(password);
    request.client = client;
    return request;
}

TlsExchange::TlsExchange(quint16 port, const QByteArray& request, const QString& source)
{
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    QObject::connect(&m_socket, &QSslSocket::encrypted, &m_socket,
                     [this, request] { m_socket.write(request); });
    QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this] { m_answer += m_socket.readAll(); });
    QObject::connect(&m_socket, &QAbstractSocket::stateChanged, &m_socket, [this](auto state) {
        if (state == QAbstractSocket::UnconnectedState) {
            // Picks up bytes still buffered when the connection closes, before finished() turns
            // true.
            m_answer += m_socket.readAll();
            m_finished = true;
        }
    });
    m_socket.bind(QHostAddress(source));
    m_socket.connectToHostEncrypted("127.0.0.1", port, "id.ulvara.test");
}

int TlsExchange::status() const
{
    // "HTTP/1.1 " is nine characters long, so the three digits start at index 9.
    return m_answer.startsWith("HTTP/1.1 ") ? m_answer.mid(9, 3).toInt() : 0;
}

} // namespace ulv::portal
