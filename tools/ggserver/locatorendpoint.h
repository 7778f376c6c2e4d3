#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

// The HTTP server locator: answers "GET /appsvc/appmsg_ver8.asp?..." with a body naming the
// login server, "0 0 ADDR:PORT ADDR", where ADDR is the address the client reached us on.
// One request per connection; the reply carries Content-Length and closes the connection.
class TLocatorEndpoint : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxRequest = 8 * 1024;
    static constexpr int RequestTimeoutMs = 10000;

    explicit TLocatorEndpoint(QObject *Parent = nullptr);

    bool Listen(const QHostAddress &Address, quint16 Port, QString &Error);
    quint16 Port() const;
    void SetLoginPort(quint16 Port) { FLoginPort = Port; }
    void SetLog(std::function<void(const QString &)> Log) { FLog = std::move(Log); }

private:
    void Serve(QTcpSocket *Socket);
    void Answer(QTcpSocket *Socket, const QByteArray &Head);
    static void Reply(QTcpSocket *Socket, const QByteArray &Status, const QByteArray &Body);

    QTcpServer *FServer;
    quint16 FLoginPort = 0;
    std::function<void(const QString &)> FLog;
};
