/*
 * Turns received bytes into an HttpRequest and an HttpResponse back into bytes, without doing any
 * input or output itself. parseRequest looks at all the bytes received so far and reports that
 * more are needed, that the request failed with a given status, or that it is complete. It keeps
 * nothing between calls, so the caller passes the whole buffer again when more has arrived. The
 * body stays raw until parseForm decodes it. Responses announce that the connection closes, so one
 * connection carries one request.
 */
#include "Http.h"

#include <QUrl>

namespace ulv::portal {
namespace {

// The characters HTTP allows in a method or header name. Spaces, colons and bytes above 0x7f are
// not among them, and empty text is no token.
bool isToken(const QByteArray& text)
{
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        QByteArray("!#$%&'*+-.^_`|~").contains(c);
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool hasControlCharacters(const QByteArray& text)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as control characters. Tab is allowed.
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// A LF without CR or a CR without LF among the header lines, up to `end`.
bool hasBareLineEnd(const QByteArray& received, qsizetype end)
{
    for (qsizetype i = 0; i < end; ++i) {
        if (received[i] == '\n' && (i == 0 || received[i - 1] != '\r')) {
            return true;
        }
        // A CR that is the last byte received is not refused, since its LF may still be on the
        // way.
        if (received[i] == '\r' && i + 1 < received.size() && received[i + 1] != '\n') {
            return true;
        }
    }
    return false;
}

ParseResult failure(int status)
{
    ParseResult result;
    result.state = ParseResult::State::failed;
    result.errorStatus = status;
    return result;
}

} // namespace

// A value with a port, such as "ulvara.test:443", gives nullopt just as an empty one does. The
// result is in lower case, so callers can compare it directly.
std::optional<QString> HttpRequest::host() const
{
    const QByteArray value = header("host").trimmed().toLower();
    if (value.isEmpty() || value.contains(':') || value.contains('@')) {
        return std::nullopt;
    }
    return QString::fromLatin1(value);
}

std::optional<QByteArray> HttpRequest::cookie(const QByteArray& name) const
{
    // The first pair with the name wins. The split is at the first '=', so a value may itself
    // contain '='; names are compared with case.
    for (const QByteArray& pair : header("cookie").split(';')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0 && pair.left(equals).trimmed() == name) {
            return pair.mid(equals + 1).trimmed();
        }
    }
    return std::nullopt;
}

// Appends without replacing, so a name can be sent more than once, as several Set-Cookie lines
// need. header() then returns the first.
void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
}

QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    // The status line still gets a phrase for a code not listed here.
    default:
        return "Error";
    }
}

QByteArray HttpResponse::serialize() const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers) {
        out += name + ": " + value + "\r\n";
    }
    // The length counts the body's bytes, not characters. It is written here from the body itself,
    // so callers should not set Content-Length or Connection on their own.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

// For 404 the body is "404 Not Found", then the explanation on its own line. It is plain text that
// browsers may neither store nor interpret as another type.
HttpResponse errorResponse(int status, const QString& explanation)
{
    HttpResponse response;
    response.status = status;
    response.setHeader("Content-Type", "text/plain; charset=utf-8");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.body =
        QByteArray::number(status) + ' ' + reasonPhrase(status) + "\n" + explanation.toUtf8() + "\n";
    return response;
}

ParseResult parseRequest(const QByteArray& received)
{
    const qsizetype headerEnd = received.indexOf("\r\n\r\n");
    // Checked first, and also while the blank line is still missing, so a client that never ends
    // its headers cannot make the buffer grow without limit.
    if ((headerEnd < 0 ? received.size() : headerEnd) > kMaximumHeaderBytes) {
        return failure(431);
    }
    // Lines end in CR LF; a bare CR or LF is how requests get smuggled, and a client that ends
    // its lines in LF alone would otherwise wait for a blank line that never comes.
    if (hasBareLineEnd(received, headerEnd < 0 ? received.size() : headerEnd)) {
        return failure(400);
    }
    if (headerEnd < 0) {
        return ParseResult{};
    }
    QList<QByteArray> lines;
    const QByteArray block = received.left(headerEnd);
    // Yields at least one line even for an empty block, so lines.first() is valid. After the last
    // line `start` becomes size + 2, which ends the loop.
    for (qsizetype start = 0; start <= block.size();) {
        qsizetype end = block.indexOf("\r\n", start);
        end = end < 0 ? block.size() : end;
        lines.append(block.mid(start, end - start));
        start = end + 2;
    }
    const QList<QByteArray> requestLine = lines.first().split(' ');
    // Two spaces in a row give four parts and are refused. The target must be a path: "*" and full
    // URLs fail here.
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/')) {
        return failure(400);
    }
    if (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0") {
        return failure(505);
    }

    ParseResult result;
    HttpRequest& request = result.request;
    request.method = requestLine[0];
    const QByteArray target = requestLine[1];
    if (hasControlCharacters(target)) {
        return failure(400);
    }
    const qsizetype question = target.indexOf('?');
    // Split before decoding, so an encoded question mark stays in the path: "/a%3Fb?c=1" gives
    // path "/a?b" and query "c=1". The query is left percent-encoded.
    request.path = QUrl::fromPercentEncoding(target.left(question < 0 ? target.size() : question));
    request.query = question < 0 ? QString() : QString::fromLatin1(target.mid(question + 1));

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Also refuses a space before the colon, as in "Host : x", and lines continued from the
        // one above, which start with a space or tab.
        if (colon <= 0 || !isToken(line.left(colon))) {
            return failure(400);
        }
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (hasControlCharacters(value)) {
            return failure(400);
        }
        // Lower case makes the lookups by name, here and in host() and cookie(), independent of
        // how the client wrote it.
        const QByteArray name = line.left(colon).toLower();
        // A request names one host and one body length: with two, whatever else reads the request
        // (a proxy, the browser's own checks) may take the other one than we do.
        if ((name == "host" || name == "content-length") && request.headers.contains(name)) {
            return failure(400);
        }
        request.headers.insert(name, value);
    }
    // Content-Length is the one way a body's length is read here; a chunked body would be misread.
    if (request.headers.contains("transfer-encoding")) {
        return failure(501);
    }

    qsizetype length = 0;
    if (request.headers.contains("content-length")) {
        bool ok = false;
        length = request.header("content-length").toLongLong(&ok);
        if (!ok || length < 0 || !isToken(request.header("content-length"))) {
            return failure(400);
        }
        // Refused from the declared length alone, before waiting for the body to arrive.
        if (length > kMaximumBodyBytes) {
            return failure(413);
        }
    } else if (request.method == "POST") {
        // A POST must state its length, even if zero. Other methods without one count as having no
        // body.
        return failure(411);
    }
    const qsizetype bodyStart = headerEnd + 4;
    // The headers are fine but part of the body is still to come: with length 10 and 4 bytes after
    // the blank line, the answer is to wait.
    if (received.size() - bodyStart < length) {
        return ParseResult{};
    }
    // Bytes beyond the declared length are ignored.
    request.body = received.mid(bodyStart, length);
    result.state = ParseResult::State::complete;
    return result;
}

// An empty body is a valid form without fields, while a pair without '=' or without a name makes
// the whole form nullopt. "a=" is an empty value. If a name comes twice, the last value stays.
std::optional<QMap<QString, QString>> parseForm(const QByteArray& body)
{
    QMap<QString, QString> fields;
    if (body.isEmpty()) {
        return fields;
    }
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0) {
            return std::nullopt;
        }
        QByteArray name = pair.left(equals);
        QByteArray value = pair.mid(equals + 1);
        // Before percent-decoding, so that an encoded plus survives: "a%2Bb+c" becomes "a+b c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        const QByteArray decodedName = QByteArray::fromPercentEncoding(name);
        const QByteArray decodedValue = QByteArray::fromPercentEncoding(value);
        const QString nameText = QString::fromUtf8(decodedName);
        const QString valueText = QString::fromUtf8(decodedValue);
        // Invalid UTF-8 would be replaced silently: refuse it instead.
        if (nameText.toUtf8() != decodedName || valueText.toUtf8() != decodedValue) {
            return std::nullopt;
        }
        fields.insert(nameText, valueText);
    }
    return fields;
}

QString htmlEscaped(const QString& text)
{
    // Qt's function leaves the apostrophe alone, which would end an attribute in single quotes.
    // Replacing it afterwards keeps the '&' of "&#39;" from being escaped again.
    return text.toHtmlEscaped().replace('\'', "&#39;");
}

} // namespace ulv::portal
