#pragma once

#include "accountstore.h"
#include "serverpackets.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QTcpServer;
class QTcpSocket;
class TGGSession;
class TLocatorEndpoint;

// A small Gadu-Gadu network on one host: the locator and one login server. It checks logins
// against its accounts, routes messages between the numbers online (keeping them for numbers
// that are not), and tells each session about the presence of the numbers on its notify list.
// One line per event goes to the log; message texts and passwords never do.
class TGGServer : public QObject
{
    Q_OBJECT
public:
    // Messages kept for one number that is offline, in bytes of their parts.
    static constexpr qsizetype MaxQueuedPerNumber = 4 * 1024 * 1024;
    // Numbers one session may watch.
    static constexpr qsizetype MaxWatched = 10000;
    // Records per GG_NOTIFY_REPLY80, so that a reply stays far below any client's packet limit.
    static constexpr qsizetype RecordsPerReply = 400;

    explicit TGGServer(TAccountStore Accounts, QObject *Parent = nullptr);
    ~TGGServer() override;

    // Before Listen. A session with no packet for this long is closed.
    void SetIdleTimeout(std::chrono::milliseconds Timeout) { FIdleTimeout = Timeout; }
    // Where log lines go; stderr unless set.
    void SetLog(std::function<void(const QString &)> Log);

    // Port 0 picks a free port.
    bool Listen(const QHostAddress &Address, quint16 LocatorPort, quint16 LoginPort,
                QString &Error);
    QHostAddress Address() const { return FAddress; }
    quint16 LocatorPort() const;
    quint16 LoginPort() const;
    // "locator ADDR:P login ADDR:Q"
    QString ReadyLine() const;

    // Starts a session on a connected client socket, as for each connection the login server
    // accepts (and for a harness that feeds the server through a socket pair). Takes ownership.
    void Serve(QTcpSocket *Socket);

    int SessionCount() const { return int(FSessions.size()); }
    bool IsOnline(quint32 Uid) const { return FOnline.contains(Uid); }

private:
    void Accept();
    void HandlePacket(TGGSession *Session, quint32 Type, const QByteArray &Body);
    void HandleClosed(TGGSession *Session, const QString &Reason);
    void Login(TGGSession *Session, const QByteArray &Body);
    void RouteMessage(TGGSession *Session, const QByteArray &Body);
    void ChangeStatus(TGGSession *Session, const QByteArray &Body);
    void NotifyList(TGGSession *Session, quint32 Type, const QByteArray &Body);
    void DeliverQueued(TGGSession *Session);
    // Tells every session that watches Session's number what it may see of it.
    void Announce(const TGGSession *Subject);
    // What Watcher may see of Uid: offline, invisible, or friends-only towards a stranger all
    // look not-available without a description.
    TStatusRecord RecordFor(quint32 Uid, const TGGSession *Watcher) const;
    void ProtocolError(TGGSession *Session, const QString &What);
    void Log(const QString &Line) const;

    TAccountStore FAccounts;
    TLocatorEndpoint *FLocator;
    QTcpServer *FLoginServer;
    QHostAddress FAddress;
    std::chrono::milliseconds FIdleTimeout{std::chrono::seconds(300)};
    std::function<void(const QString &)> FLog;
    int FNextSessionId = 1;
    QList<TGGSession *> FSessions;
    QHash<quint32, TGGSession *> FOnline;
    QHash<quint32, QList<TMessageDelivery>> FQueued;
    QHash<quint32, qsizetype> FQueuedBytes;
};
