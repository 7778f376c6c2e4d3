#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;

// One packet as the fake server split it out of the received bytes.
struct FakePacket
{
    quint32 type = 0;
    QByteArray body;

    QByteArray bytes() const; // header and body, as on the wire
    bool operator==(const FakePacket &other) const = default;
};

// A loopback server that plays the network's side in tests: it accepts clients on 127.0.0.1
// (a new client takes the place of the previous one), records every byte the current client
// sends and splits it into packets, and lets the test send raw bytes or whole packets, close
// the connection normally or reset it. With an HTTP reply set it plays the server locator
// instead: each client's request is read up to its blank line, recorded, and answered.
class FakeServer : public QObject
{
    Q_OBJECT
public:
    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    quint16 port() const { return FServer.serverPort(); }
    // "127.0.0.1:<port>", the form of an endpoint setting.
    QString endpoint() const;
    // A loopback port on which nothing listens (bound once, then released).
    static quint16 unusedPort();

    // Locator mode: the reply to every request; closeAfter ends the connection after it.
    void setHttpReply(const QByteArray &reply, bool closeAfter = true);
    // Locator mode without an answer: requests are recorded, nothing is sent back.
    void setHttpSilent();
    QByteArray request() const { return FRequest; }

    int connectionCount() const { return FConnections; }
    bool hasClient() const;
    // Everything the current client has sent, and the complete packets in it.
    QByteArray received() const { return FReceived; }
    QList<FakePacket> packets() const;
    QList<FakePacket> packetsOfType(quint32 type) const;

    bool waitForConnection(int count = 1, int timeout = 5000);
    bool waitForPackets(int count, int timeout = 5000);
    bool waitForDisconnect(int timeout = 5000);

    void send(const QByteArray &bytes);
    void sendPacket(quint32 type, const QByteArray &body = {});
    static QByteArray packet(quint32 type, const QByteArray &body = {});
    void closeClient();
    // Ends the connection with a TCP reset instead of a normal close.
    void resetClient();

signals:
    void clientConnected();
    void bytesReceived();
    void clientDisconnected();

private:
    void accept();
    void readClient();

    QTcpServer FServer;
    QPointer<QTcpSocket> FClient;
    QByteArray FReceived;
    QByteArray FRequest;
    QByteArray FHttpReply;
    bool FHttp = false;
    bool FHttpSilent = false;
    bool FCloseAfterReply = true;
    bool FClientGone = false;
    int FConnections = 0;
};
