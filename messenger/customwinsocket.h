#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QTcpSocket;

// Kinds of socket notification, numbered as the component's handlers expect them.
enum class TSocketEvent {
    seLookup = 0,
    seConnecting = 1,
    seConnect = 2,
    seDisconnect = 3,
    seListen = 4,
    seAccept = 5,
    seWrite = 6,
    seRead = 7,
};

// The asynchronous client socket under the component: a thin layer over QTcpSocket that
// delivers the notifications from the event loop.
//
// - Open() does not block: lookup, then connecting, then connect.
// - Every end of an opened socket - closed by the peer, by Close(), or a failed attempt
//   (name not resolved, refused, unreachable, reset) - gives exactly one seDisconnect, while
//   Connected()/the socket is still readable; a failure then reaches OnErrorEvent.
// - A peer closing normally is a disconnect, not an error.
class TCustomWinSocket : public QObject
{
    Q_OBJECT
public:
    using EventHandler = std::function<void(TCustomWinSocket *Socket, TSocketEvent Event)>;
    using ErrorHandler = std::function<void(TCustomWinSocket *Socket, const QString &Message)>;

    explicit TCustomWinSocket(QObject *parent = nullptr);
    ~TCustomWinSocket() override;

    EventHandler OnSocketEvent;
    ErrorHandler OnErrorEvent;

    void Open(const QString &Host, const QString &Address, const QString &Service, int Port);
    // Ends the connection or the pending attempt; the disconnect notification comes first.
    void Close();
    // Stops all notifications; used on destruction so that no handler runs then.
    void Detach();

    bool Connected() const;
    // True from Open() until the disconnect notification.
    bool Opened() const { return FOpened; }

    // All bytes available now.
    QByteArray ReceiveText();
    // Bytes the system did not take at once are kept and sent when it can; the result is
    // the number of bytes accepted, 0 when not connected.
    qint64 SendBuf(const char *Buf, qint64 Count);
    qint64 SendText(const QByteArray &Text) { return SendBuf(Text.constData(), Text.size()); }

private:
    void notify(TSocketEvent event);
    void notifyDisconnect();
    void failed(const QString &message);

    QTcpSocket *FSocket = nullptr;
    bool FOpened = false;
    bool FDetached = false;
};

using TClientWinSocket = TCustomWinSocket;
