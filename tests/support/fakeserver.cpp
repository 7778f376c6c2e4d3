#include "fakeserver.h"

#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {
// Byte by byte: the compiler cannot see that the buffer is never the shared empty one.
quint32 readLE32(const QByteArray &bytes, qsizetype offset)
{
    quint32 value = 0;
    // Bytes are read from offset+3 down to offset, so the last byte ends up most significant: 01
    // 00 00 00 gives 1; the quint8 cast keeps a negative char from filling in sign bits.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(offset + i));
    return value;
}
} // namespace

QByteArray FakePacket::bytes() const
{
    return FakeServer::packet(type, body);
}

FakeServer::FakeServer(QObject *parent) : QObject(parent)
{
    // No port is given, so the system picks a free one; a server that cannot listen ends the whole
    // test run.
    if (!FServer.listen(QHostAddress::LocalHost))
        qFatal("FakeServer: cannot listen on loopback");
    connect(&FServer, &QTcpServer::newConnection, this, &FakeServer::accept);
}

FakeServer::~FakeServer()
{
    // Cuts the client's connections to this object so none of its slots run while it is being
    // destroyed.
    if (FClient)
        FClient->disconnect(this);
}

QString FakeServer::endpoint() const
{
    return u"127.0.0.1:%1"_s.arg(port());
}

quint16 FakeServer::unusedPort()
{
    // The port is held only while probe listens; once it is closed nothing listens there, so a
    // connection to it is expected to be refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void FakeServer::setHttpReply(const QByteArray &reply, bool closeAfter)
{
    FHttp = true;
    // Setting a reply also leaves silent mode.
    FHttpSilent = false;
    FHttpReply = reply;
    FCloseAfterReply = closeAfter;
}

void FakeServer::setHttpSilent()
{
    FHttp = true;
    // An earlier reply stays stored but is not sent while silent.
    FHttpSilent = true;
}

bool FakeServer::hasClient() const
{
    return FClient && !FClientGone;
}

QList<FakePacket> FakeServer::packets() const
{
    QList<FakePacket> result;
    qsizetype pos = 0;
    // Parsing stops at the first packet whose header or body is incomplete; those trailing bytes
    // are left out, not reported.
    while (FReceived.size() - pos >= 8) {
        const quint32 type = readLE32(FReceived, pos);
        const quint32 length = readLE32(FReceived, pos + 4);
        // Comparing as qint64 keeps a huge length from wrapping; e.g. with 11 bytes left, a length
        // of 3 fits exactly and a length of 4 stops the loop.
        if (FReceived.size() - pos - 8 < qint64(length))
            break;
        result.append({type, FReceived.mid(pos + 8, length)});
        pos += 8 + length;
    }
    return result;
}

QList<FakePacket> FakeServer::packetsOfType(quint32 type) const
{
    QList<FakePacket> result;
    for (const FakePacket &p : packets()) {
        if (p.type == type)
            result.append(p);
    }
    return result;
}

bool FakeServer::waitForConnection(int count, int timeout)
{
    // qWaitFor processes events while polling, which lets accept and readClient run.
    return QTest::qWaitFor([&] { return FConnections >= count; }, timeout);
}

bool FakeServer::waitForPackets(int count, int timeout)
{
    return QTest::qWaitFor([&] { return packets().size() >= count; }, timeout);
}

bool FakeServer::waitForDisconnect(int timeout)
{
    return QTest::qWaitFor([&] { return !hasClient(); }, timeout);
}

void FakeServer::send(const QByteArray &bytes)
{
    // With no client the bytes are dropped without notice.
    if (!FClient)
        return;
    FClient->write(bytes);
    FClient->flush();
}

void FakeServer::sendPacket(quint32 type, const QByteArray &body)
{
    send(packet(type, body));
}

QByteArray FakeServer::packet(quint32 type, const QByteArray &body)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian<quint32>(type, bytes.data());
    // The length field holds the body size cut to 32 bits.
    qToLittleEndian<quint32>(quint32(body.size()), bytes.data() + 4);
    return bytes + body;
}

void FakeServer::closeClient()
{
    if (FClient)
        FClient->disconnectFromHost();
}

void FakeServer::resetClient()
{
    if (!FClient)
        return;
    // A zero linger time makes the close a reset.
    const linger hard{1, 0};
    ::setsockopt(int(FClient->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // abort closes at once and drops data not yet written.
    FClient->abort();
}

void FakeServer::accept()
{
    // Drains every pending connection; each new one replaces the current client, whose connections
    // to this object are cut before it is deleted later.
    while (QTcpSocket *socket = FServer.nextPendingConnection()) {
        if (FClient) {
            FClient->disconnect(this);
            FClient->deleteLater();
        }
        FClient = socket;
        // Per-client state is reset, FRequest included, so each new client gets its own HTTP
        // answer.
        FClientGone = false;
        FReceived.clear();
        FRequest.clear();
        ++FConnections;
        connect(socket, &QTcpSocket::readyRead, this, &FakeServer::readClient);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // A disconnect from a socket that is no longer current must not mark the current
            // client as gone.
            if (socket != FClient)
                return;
            FClientGone = true;
            emit clientDisconnected();
        });
        emit clientConnected();
    }
}

void FakeServer::readClient()
{
    if (!FClient)
        return;
    FReceived += FClient->readAll();
    // Only the first complete request of a client is answered; once FRequest is set, later bytes
    // are just recorded.
    if (FHttp && FRequest.isEmpty()) {
        const qsizetype end = FReceived.indexOf("\r\n\r\n");
        if (end >= 0) {
            // end + 4 keeps the blank line itself in the recorded request.
            FRequest = FReceived.left(end + 4);
            if (!FHttpSilent) {
                FClient->write(FHttpReply);
                FClient->flush();
                if (FCloseAfterReply)
                    FClient->disconnectFromHost();
            }
        }
    }
    // Emitted on every read, in either mode.
    emit bytesReceived();
}
