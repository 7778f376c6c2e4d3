#pragma once

#include "packetframer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

class QTcpSocket;
class QTimer;

// One client connection of the login server: frames what arrives, writes packets, watches for
// silence, and closes once with a reason. What the packets mean is the server's business; the
// session holds the client's presence for it.
class TGGSession : public QObject
{
    Q_OBJECT
public:
    // More unread output than this means the client has stopped reading: it is dropped rather
    // than buffered without end.
    static constexpr qint64 MaxPendingOutput = 16 * 1024 * 1024;

    // Takes ownership of the connected socket.
    TGGSession(QTcpSocket *Socket, int Id, std::chrono::milliseconds IdleTimeout,
               QObject *Parent = nullptr);
    ~TGGSession() override;

    int Id() const { return FId; }
    QString Peer() const { return FPeer; }
    // "session 3" before login, "session 3 (1001)" after.
    QString Name() const;

    void Send(quint32 Type, QByteArrayView Body = {});
    // Ends the session once: Closed is emitted with the reason, what was written still goes
    // out, then the connection is shut. Later calls do nothing.
    void Close(const QString &Reason);
    bool Closing() const { return FClosing; }

    // The client's presence, kept here for the server.
    bool LoggedIn = false;
    quint32 Uid = 0;
    quint32 Seed = 0;
    quint32 Status = 0;
    quint8 ImageSize = 0;
    QByteArray Description;
    QList<quint32> Watched;        // the notify list, in the client's order
    QList<quint32> PendingWatched; // GG_NOTIFY_FIRST parts before their GG_NOTIFY_LAST

signals:
    void PacketReceived(TGGSession *Session, quint32 Type, const QByteArray &Body);
    void Closed(TGGSession *Session, const QString &Reason);

private:
    void ReadAvailable();
    void Shutdown(bool Abort);

    QTcpSocket *FSocket;
    QTimer *FIdleTimer;
    TPacketFramer FFramer;
    int FId;
    QString FPeer;
    bool FClosing = false;
};
