#pragma once

// The little HTTP/1.1 the portal speaks: one request per connection, a body only with
// Content-Length, limits on every size, and answers that always close the connection.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace ulv::portal {

constexpr qsizetype kMaximumHeaderBytes = 16 * 1024;
constexpr qsizetype kMaximumBodyBytes = 16 * 1024;

struct HttpRequest
{
    QByteArray method;
    QString path;                         // decoded, without the query
    QString query;                        // undecoded, without "?"
    QMap<QByteArray, QByteArray> headers; // names in lower case; a repeated header keeps the last
                                          // (a repeated Host or Content-Length is refused)
    QByteArray body;
    QString client; // the peer's address, filled in by the server

    QByteArray header(const QByteArray& name) const { return headers.value(name); }
    // The Host header in lower case; none when it is missing or carries a port.
    std::optional<QString> host() const;
    // The value of one cookie of the Cookie header, when present.
    std::optional<QByteArray> cookie(const QByteArray& name) const;
};

struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
    // Status line, headers (with Content-Length and Connection: close) and body.
    QByteArray serialize() const;
};

// Takes the answer to one request; called once, on the serving thread, possibly later.
using Responder = std::function<void(HttpResponse)>;

// A plain-text error answer: "<status> <reason>" and a line of explanation in Spanish.
HttpResponse errorResponse(int status, const QString& explanation);
QByteArray reasonPhrase(int status);

// Reads one request from the bytes received so far.
struct ParseResult
{
    enum class State
    {
        incomplete, // wait for more bytes
        complete,
        failed, // answer with `errorStatus` and close
    };
    State state = State::incomplete;
    HttpRequest request;
    int errorStatus = 0;
};
ParseResult parseRequest(const QByteArray& received);

// Pairs of an application/x-www-form-urlencoded body, decoded; none when it is malformed.
std::optional<QMap<QString, QString>> parseForm(const QByteArray& body);

QString htmlEscaped(const QString& text);

} // namespace ulv::portal
