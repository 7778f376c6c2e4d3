/*
 * Serves the locator over plain HTTP. Each accepted socket gathers a bounded request head, Answer
 * checks the request line and path, and Reply writes one response and closes. Every connection is
 * aborted after RequestTimeoutMs whatever its state, and the socket deletes itself when it
 * disconnects. FLoginPort is read only when a reply is built, so SetLoginPort may come after
 * Listen.
 */
#include "locatorendpoint.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView LocatorPath = "/appsvc/appmsg_ver8.asp";

// An IPv4 client reaching a dual-stack socket shows up as ::ffff:a.b.c.d; the reply names the
// plain IPv4 form, which is what the client can connect to.
QString PlainAddress(const QHostAddress &Address)
{
    bool isV4 = false;
    const quint32 v4 = Address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : Address.toString();
}

} // namespace

TLocatorEndpoint::TLocatorEndpoint(QObject *Parent) : QObject(Parent), FServer(new QTcpServer(this))
{
    connect(FServer, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = FServer->nextPendingConnection())
            Serve(socket);
    });
}

bool TLocatorEndpoint::Listen(const QHostAddress &Address, quint16 Port, QString &Error)
{
    if (FServer->listen(Address, Port))
        return true;
    Error = FServer->errorString();
    return false;
}

quint16 TLocatorEndpoint::Port() const
{
    return FServer->serverPort();
}

void TLocatorEndpoint::Serve(QTcpSocket *Socket)
{
    Socket->setParent(this);
    Socket->setReadBufferSize(MaxRequest);
    connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
    // The socket is the timer's context, so the abort is dropped if the socket is deleted first.
    QTimer::singleShot(RequestTimeoutMs, Socket, [Socket] { Socket->abort(); });

    // The request head is gathered until its blank line; a head that does not end within
    // MaxRequest bytes is refused.
    auto head = std::make_shared<QByteArray>();
    // The shared head persists across readyRead calls and is released with this connection when
    // the socket is destroyed.
    connect(Socket, &QTcpSocket::readyRead, this, [this, Socket, head] {
        while (Socket->bytesAvailable() > 0) {
            // Reading at most one byte past the limit bounds the head. With 8190 bytes held, up to
            // 3 more are read, reaching 8193, which the size check below refuses.
            head->append(Socket->read(MaxRequest - head->size() + 1));
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end >= 0) {
                Answer(Socket, head->first(end));
                return;
            }
            if (head->size() > MaxRequest) {
                FLog(u"locator: request head over %1 bytes refused"_s.arg(MaxRequest));
                Reply(Socket, "400 Bad Request", "request too long\n");
                return;
            }
        }
    });
}

void TLocatorEndpoint::Answer(QTcpSocket *Socket, const QByteArray &Head)
{
    const QByteArray requestLine = Head.left(Head.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    const QString client = PlainAddress(Socket->peerAddress());
    if (parts.size() != 3 || !parts.at(2).startsWith("HTTP/1.")) {
        FLog(u"locator: malformed request from %1"_s.arg(client));
        Reply(Socket, "400 Bad Request", "malformed request\n");
        return;
    }
    const QByteArray &target = parts.at(1);
    // The query is cut off before the compare, so "/appsvc/appmsg_ver8.asp?fmnumber=1" matches
    // LocatorPath.
    const QByteArray path = target.left(target.indexOf('?'));
    // Checks run in order: a bad request line gives 400, then a wrong method 405, then a wrong
    // path 404.
    if (parts.at(0) != "GET") {
        FLog(u"locator: method not allowed from %1"_s.arg(client));
        Reply(Socket, "405 Method Not Allowed", "only GET is served\n");
        return;
    }
    if (path != LocatorPath) {
        FLog(u"locator: 404 for a request from %1"_s.arg(client));
        Reply(Socket, "404 Not Found", "not found\n");
        return;
    }
    const QString address = PlainAddress(Socket->localAddress());
    const QByteArray body = u"0 0 %1:%2 %1"_s.arg(address).arg(FLoginPort).toLatin1();
    FLog(u"locator: %1 sent to %2:%3"_s.arg(client, address).arg(FLoginPort));
    Reply(Socket, "200 OK", body);
}

void TLocatorEndpoint::Reply(QTcpSocket *Socket, const QByteArray &Status, const QByteArray &Body)
{
    // One request per connection: whatever the client sends after it is not read.
    QObject::disconnect(Socket, &QTcpSocket::readyRead, nullptr, nullptr);
    QByteArray response = "HTTP/1.1 " + Status + "\r\n";
    response += "Content-Type: text/plain\r\n";
    // The length counts only the body bytes, not the head written above it.
    response += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    response += Body;
    Socket->write(response);
    // disconnectFromHost lets the written response go out before closing. The disconnected
    // connection made in Serve then deletes the socket.
    Socket->disconnectFromHost();
}
