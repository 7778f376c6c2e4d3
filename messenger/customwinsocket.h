#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QHostInfo;
class QSocketNotifier;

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

// The asynchronous client socket under the component: a thin layer over the system's
// non-blocking TCP socket, watched by QSocketNotifier, with QHostInfo for the name lookup.
// (QTcpSocket reports a connection reset by the peer exactly like a normal close, and a reset
// must reach the user as an error.)
//
// - Open() does not block: lookup (at once), then connecting and connect from the event loop.
// - Every end of an opened socket - closed by the peer, by Close(), or a failed attempt
//   (name not resolved, refused, unreachable, reset, a failed send) - gives exactly one
//   seDisconnect; a failure then reaches OnErrorEvent, once. Bytes that arrived before the
//   end are delivered (seRead) before it. By the time of seDisconnect the system socket is
//   closed, so a handler may open the next attempt right there.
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

    // A pending attempt or connection is dropped first, without notification (see Abandon).
    void Open(const QString &Host, const QString &Address, const QString &Service, int Port);
    // Ends the connection or the pending attempt, with the disconnect notification.
    void Close();
    // Takes over a descriptor that is already connected (one end of a socket pair that a test or
    // fuzz harness writes into) and notifies seConnect: from then on it is a connection like any
    // other. A pending attempt or connection is dropped first, as by Open.
    void Adopt(int Descriptor);
    // Drops a pending attempt (or a connection) without any notification: used when a new
    // attempt takes its place, so the one being replaced does not look like a disconnect.
    void Abandon();
    // Stops all notifications; used on destruction so that no handler runs then.
    void Detach();

    bool Connected() const;
    // True from Open() until the disconnect notification.
    bool Opened() const { return FOpened; }

    // All bytes available now.
    QByteArray ReceiveText();
    // Queues the bytes; they leave when the event loop next finds the socket writable, in
    // order and whole. The result is the number of bytes accepted, 0 when not connected. A peer
    // that leaves more than MaxPending bytes untaken gets no more: the bytes are refused and the
    // connection ends with an error (from the event loop).
    qint64 SendBuf(const char *Buf, qint64 Count);
    qint64 SendText(const QByteArray &Text) { return SendBuf(Text.constData(), Text.size()); }
    static constexpr qsizetype MaxPending = 16 * 1024 * 1024;

private:
    enum class State { Idle, LookingUp, Connecting, Connected };

    void notify(TSocketEvent event);
    void notifyError(const QString &message);
    void lookedUp(const QHostInfo &info);
    void connectNext();
    void watchWrites();
    void connectFinished();
    void connected();
    void readAvailable();
    void writePending();
    // One last non-blocking send of what is still queued, when the connection is closed by us.
    void flushBeforeClosing();
    // Ends the attempt or connection: descriptor closed, then seDisconnect, then the error.
    void finish(const QString &error);
    // The same from the event loop, for failures found inside a caller's send.
    void finishLater(const QString &error);
    // Closes the descriptor and forgets the attempt, without notification.
    void release();

    State FState = State::Idle;
    int FDescriptor = -1;
    QSocketNotifier *FReadNotifier = nullptr;
    QSocketNotifier *FWriteNotifier = nullptr;
    int FLookupId = -1;
    QList<QHostAddress> FAddresses;
    quint16 FPort = 0;
    QString FLastError;
    QByteArray FReceived;
    QByteArray FChunk; // where the system's reads land
    QByteArray FPending;
    // Counts attempts, so that late lookups and queued calls of an older one are ignored.
    quint64 FAttempt = 0;
    bool FOpened = false;
    bool FDetached = false;
};

using TClientWinSocket = TCustomWinSocket;
