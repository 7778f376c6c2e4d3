#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTcpSocket;
class QTimer;

// Where the locator said to connect. The port is there only when the reply held a ":".
struct TLocatorAnswer
{
    QString host;
    std::optional<int> port;
};

// "/appsvc/appmsg_ver8.asp?fmnumber=<UID as signed 32-bit>&lastmsg=0&version=8.0.0.7669"
QByteArray LocatorPath(quint32 UID);
// The exact request bytes: GET, Connection: Keep-Alive, Host, blank line.
QByteArray LocatorRequest(const QByteArray &Path, const QByteArray &Host);
// Host after the last space; port between the last ":" and the last space. Raises
// std::runtime_error "'<text>' is not a valid integer value" when that text is no integer.
TLocatorAnswer ParseLocatorReply(const QByteArray &Body);

// The body of the locator's HTTP response as far as it has arrived: Complete once its end is
// there (Content-Length, chunked, or the close when the response names neither), Broken when it
// cannot be read. Closed tells whether the server has ended the connection.
struct TLocatorBody
{
    enum State { Incomplete, Complete, Broken };
    State state = Incomplete;
    QByteArray body;
};
TLocatorBody LocatorResponseBody(const QByteArray &Response, bool Closed);

// One GET to the locator on the event loop, read to the response's end (Content-Length,
// chunked or close; at most 64 KiB), 60 s at most for each write and read.
class TServerLocator : public QObject
{
    Q_OBJECT
public:
    explicit TServerLocator(QObject *parent = nullptr);
    ~TServerLocator() override;

    std::function<void(const TLocatorAnswer &Answer)> OnFound;
    std::function<void(const QString &Message)> OnFailed;

    // Endpoint is "host" or "host:port" (port 80 when absent). A request still running is
    // abandoned first. The answer, or the failure, always comes from the event loop, once.
    void Find(const QString &Endpoint, quint32 UID);
    // Abandons a running request; neither callback is called for it.
    void Abort();
    bool Busy() const;

    // The limit for the connect, the write and each wait for more of the reply.
    void SetTimeout(int Milliseconds) { FTimeout = Milliseconds; }
    int Timeout() const { return FTimeout; }

    static constexpr qsizetype MaxResponse = 64 * 1024;

private:
    void start(const QString &host, quint16 port);
    void received(bool closed);
    void fail(const QString &message);
    void succeed(const TLocatorAnswer &answer);
    void release();

    QTcpSocket *FSocket = nullptr;
    QTimer *FTimer = nullptr;
    QByteArray FRequest;
    QByteArray FResponse;
    int FTimeout = 60000;
    bool FBusy = false;
    quint64 FAttempt = 0;
};
