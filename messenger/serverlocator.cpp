/*
 * Asks a locator service, over one HTTP/1.1 GET, which host and port to connect to, and parses its
 * answer. Find builds the request and queues start on the event loop; the socket's signals feed
 * received, which runs LocatorResponseBody on everything read so far until the body is Complete or
 * Broken, then ParseLocatorReply. A request that is not aborted ends in fail or succeed, and each
 * of them calls release before invoking OnFailed or OnFound, so a callback may start a new Find.
 * FAttempt, bumped by every release, lets a queued start tell that it has been superseded, and one
 * single-shot timer bounds the connect, the write and each wait for more data.
 */
#include "serverlocator.h"

#include "errorreporter.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Removes characters of code 32 and below from both ends.
QByteArray trimControl(const QByteArray &text)
{
    // The kept range is [begin, end); both loops stop where they meet, so a text of only control
    // characters and blanks gives an empty array.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && quint8(text.at(begin)) <= 32)
        ++begin;
    while (end > begin && quint8(text.at(end - 1)) <= 32)
        --end;
    return text.sliced(begin, end - begin);
}

// A decimal integer with an optional sign, nothing else around it.
std::optional<int> toInteger(const QByteArray &text)
{
    // A leading sign is left out of the digit check; a lone "+" or "-", like an empty text, then
    // fails the next test and gives nullopt.
    qsizetype i = (text.startsWith('-') || text.startsWith('+')) ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (text.at(j) < '0' || text.at(j) > '9')
            return std::nullopt;
    }
    // The loop admits only digits; toInt then turns away values beyond int, e.g. "99999999999"
    // leaves ok false and gives nullopt.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Before the close a short body may still grow, so it is Incomplete; after the close nothing more
// can come, so it is Broken.
TLocatorBody incompleteOrBroken(bool closed)
{
    return {closed ? TLocatorBody::Broken : TLocatorBody::Incomplete, {}};
}

// Reads chunked coding from the start of data: a hex size line (any ";" extension dropped), CRLF,
// that many bytes, CRLF, until a zero size. Example: "5\r\nhello\r\n0\r\n\r\n" gives Complete with
// "hello".
TLocatorBody decodeChunked(const QByteArray &data, bool closed)
{
    QByteArray body;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return incompleteOrBroken(closed);
        QByteArray sizeText = data.mid(pos, lineEnd - pos);
        if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0)
            sizeText.truncate(ext);
        bool ok = false;
        // Hex without prefix; a size line such as "zz" fails ok and makes the whole response
        // Broken, since more data cannot repair it.
        const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return {TLocatorBody::Broken, {}};
        pos = lineEnd + 2;
        if (size == 0) {
            // Trailers, up to the empty line that ends the message.
            for (;;) {
                // Trailer lines are passed over one by one; the empty line, where end equals pos,
                // ends the message. A close before that empty line still counts as Complete with
                // the chunks gathered.
                const qsizetype end = data.indexOf("\r\n", pos);
                if (end < 0)
                    return closed ? TLocatorBody{TLocatorBody::Complete, body}
                                  : TLocatorBody{TLocatorBody::Incomplete, {}};
                if (end == pos)
                    return {TLocatorBody::Complete, body};
                pos = end + 2;
            }
        }
        // No chunk is larger than the longest response read; this also keeps the sums below
        // far from overflowing.
        if (size > TServerLocator::MaxResponse)
            return {TLocatorBody::Broken, {}};
        // The chunk's bytes and their closing CRLF must all be present; fewer means the chunk is
        // still arriving.
        if (data.size() - pos < size + 2)
            return incompleteOrBroken(closed);
        body.append(data.mid(pos, size));
        pos += size;
        // The two bytes after the data must be exactly CRLF; anything else is Broken.
        if (data.mid(pos, 2) != "\r\n")
            return {TLocatorBody::Broken, {}};
        pos += 2;
    }
}

} // namespace

// Headers are judged only once the blank line has arrived. With neither Content-Length nor chunked
// coding the body ends only at the close, and the default TLocatorBody returned meanwhile is
// Incomplete with an empty body.
TLocatorBody LocatorResponseBody(const QByteArray &Response, bool Closed)
{
    const qsizetype headerEnd = Response.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // No blank line at all: the whole text is the reply.
        return Closed ? TLocatorBody{TLocatorBody::Complete, Response} : TLocatorBody{};
    }
    const QByteArray rest = Response.mid(headerEnd + 4);
    bool chunked = false;
    std::optional<qint64> contentLength;
    // Splitting on '\n' leaves a '\r' at each line's end; trimmed() below removes it from the
    // value.
    const QList<QByteArray> lines = Response.left(headerEnd).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) { // line 0 is the status line
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        // Names compare case-insensitively; when Content-Length appears twice, the last value
        // wins.
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            chunked = value.toLower().contains("chunked");
        } else if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            if (!ok || n < 0)
                return {TLocatorBody::Broken, {}};
            contentLength = n;
        }
    }
    // Chunked coding takes precedence over a Content-Length that is also present.
    if (chunked)
        return decodeChunked(rest, Closed);
    if (contentLength) {
        // Bytes beyond the declared length are dropped, e.g. Content-Length 3 followed by "abcdef"
        // gives "abc".
        if (rest.size() >= *contentLength)
            return {TLocatorBody::Complete, rest.left(*contentLength)};
        return incompleteOrBroken(Closed);
    }
    return Closed ? TLocatorBody{TLocatorBody::Complete, rest} : TLocatorBody{};
}

QByteArray LocatorPath(quint32 UID)
{
    // The UID is printed as signed 32-bit, so 4294967295 becomes "-1".
    return "/appsvc/appmsg_ver8.asp?fmnumber=" + QByteArray::number(qint32(UID))
           + "&lastmsg=0&version=8.0.0.7669";
}

QByteArray LocatorRequest(const QByteArray &Path, const QByteArray &Host)
{
    return "GET " + Path + " HTTP/1.1\r\nConnection: Keep-Alive\r\nHost: " + Host + "\r\n\r\n";
}

TLocatorAnswer ParseLocatorReply(const QByteArray &Body)
{
    // Anything after the first NUL byte is ignored; control characters and blanks at both ends
    // then go.
    QByteArray text = Body;
    if (const qsizetype zero = text.indexOf('\0'); zero >= 0)
        text.truncate(zero);
    text = trimControl(text);

    // The host is whatever follows the last space, or the whole text when there is no space.
    const qsizetype space = text.lastIndexOf(' '); // -1 when none
    TLocatorAnswer answer;
    answer.host = QString::fromLatin1(trimControl(text.mid(space + 1)));
    if (const qsizetype colon = text.lastIndexOf(':'); colon >= 0) {
        // From after the ":" up to the last space; empty when the ":" comes after it.
        const qsizetype count = space - colon - 1;
        const QByteArray portText = count > 0 ? text.mid(colon + 1, count) : QByteArray();
        const std::optional<int> port = toInteger(portText);
        // An empty or non-numeric port text raises; received turns the exception text into the
        // failure message.
        if (!port) {
            throw std::runtime_error(
                ("'" + portText + "' is not a valid integer value").toStdString());
        }
        answer.port = *port;
    }
    return answer;
}

TServerLocator::TServerLocator(QObject *parent) : QObject(parent), FTimer(new QTimer(this))
{
    // One timer serves every phase: each phase restarts it, and its firing ends the request
    // through fail, with the limit shown in seconds, e.g. 60000 ms as 60.
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, [this] {
        fail(u"Lokalizator serwerów nie odpowiedział w ciągu %1 s."_s.arg(FTimeout / 1000.0));
    });
}

TServerLocator::~TServerLocator()
{
    release();
}

void TServerLocator::Find(const QString &Endpoint, quint32 UID)
{
    // Abort bumps FAttempt, so the value captured below identifies this request alone.
    Abort();
    FBusy = true;
    const quint64 attempt = FAttempt;

    const QString endpoint = Endpoint.trimmed();
    QString host = endpoint;
    int port = 80;
    bool valid = true;
    // The last ":" splits off the port; "host:" or "host:x" fails toInt, and ports outside
    // 1..65535 are refused. Without a ":" the port stays 80.
    if (const qsizetype colon = host.lastIndexOf(u':'); colon >= 0) {
        port = host.mid(colon + 1).toInt(&valid);
        valid = valid && port > 0 && port <= 65535;
        host.truncate(colon);
    }
    valid = valid && !host.isEmpty();
    // The Host header carries the endpoint as given, port included.
    FRequest = LocatorRequest(LocatorPath(UID), endpoint.toUtf8());

    // Started from the event loop, so that the caller never sees the answer inside Find.
    QMetaObject::invokeMethod(
        this,
        [this, attempt, valid, host, port, endpoint] {
            // A later Find or Abort has bumped FAttempt, so this queued start does nothing.
            if (attempt != FAttempt)
                return;
            // An invalid endpoint is reported from here, so even that failure comes from the event
            // loop.
            if (!valid)
                fail(u"Niepoprawny adres lokalizatora serwerów: '%1'."_s.arg(endpoint));
            else
                start(host, quint16(port));
        },
        Qt::QueuedConnection);
}

void TServerLocator::Abort()
{
    release();
}

bool TServerLocator::Busy() const
{
    return FBusy;
}

void TServerLocator::start(const QString &host, quint16 port)
{
    // Parented to this object and freed by release; NoProxy keeps the connection direct whatever
    // the application's proxy setting is.
    FSocket = new QTcpSocket(this);
    FSocket->setProxy(QNetworkProxy::NoProxy);
    // From here the timer bounds the write rather than the connect.
    connect(FSocket, &QTcpSocket::connected, this, [this] {
        FTimer->start(FTimeout);
        FSocket->write(FRequest);
    });
    connect(FSocket, &QTcpSocket::bytesWritten, this, [this] {
        if (FSocket->bytesToWrite() == 0)
            FTimer->start(FTimeout); // now the wait for the reply
    });
    // Each arrival restarts the wait and re-examines the whole response gathered so far.
    connect(FSocket, &QTcpSocket::readyRead, this, [this] {
        FResponse += FSocket->readAll();
        FTimer->start(FTimeout);
        received(false);
    });
    // A normal close and RemoteHostClosedError are handled alike: whatever is still buffered is
    // taken and the response is judged as closed.
    connect(FSocket, &QTcpSocket::disconnected, this, [this] {
        FResponse += FSocket->readAll();
        received(true);
    });
    connect(FSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            FResponse += FSocket->readAll();
            received(true);
        } else {
            fail(u"Lokalizator serwerów: %1"_s.arg(FSocket->errorString()));
        }
    });
    // This start bounds the host lookup and the connect.
    FTimer->start(FTimeout);
    FSocket->connectToHost(host, port);
}

void TServerLocator::received(bool closed)
{
    // Checked before parsing, so no more than MaxResponse bytes are ever scanned; the message
    // gives the limit in KiB, 64.
    if (FResponse.size() > MaxResponse) {
        fail(u"Odpowiedź lokalizatora serwerów jest dłuższa niż %1 KiB."_s.arg(MaxResponse / 1024));
        return;
    }
    const TLocatorBody response = LocatorResponseBody(FResponse, closed);
    switch (response.state) {
    case TLocatorBody::Incomplete:
        // While the socket is open, an incomplete response just waits for more data or for the
        // timer.
        if (closed)
            fail(u"Lokalizator serwerów zamknął połączenie przed końcem odpowiedzi."_s);
        return;
    case TLocatorBody::Broken:
        fail(u"Lokalizator serwerów przysłał niepełną lub niepoprawną odpowiedź."_s);
        return;
    case TLocatorBody::Complete:
        break;
    }
    TLocatorAnswer answer;
    try {
        answer = ParseLocatorReply(response.body);
    } catch (const std::exception &e) {
        fail(QString::fromUtf8(e.what()));
        return;
    }
    succeed(answer);
}

// release runs first, so the callback sees Busy() false and may call Find again; the local copy
// keeps the function alive even if the callback reassigns OnFailed.
void TServerLocator::fail(const QString &message)
{
    release();
    if (const auto callback = OnFailed)
        ErrorReporter::guard([&] { callback(message); });
}

void TServerLocator::succeed(const TLocatorAnswer &answer)
{
    release();
    if (const auto callback = OnFound)
        ErrorReporter::guard([&] { callback(answer); });
}

// Also runs inside the socket's own signal handlers, hence disconnect and deleteLater rather than
// an immediate delete. Bumping FAttempt makes any start still queued do nothing.
void TServerLocator::release()
{
    FBusy = false;
    ++FAttempt;
    FTimer->stop();
    FResponse.clear();
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
        FSocket->deleteLater();
        FSocket = nullptr;
    }
}
