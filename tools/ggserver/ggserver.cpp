/*
 * Runs a small messaging server: a locator endpoint given the login port, and a TCP login server
 * that turns each connection into a TGGSession. Sessions report packets to HandlePacket, which
 * allows only login and ping until a login succeeds; after that it routes messages, status changes
 * and notify-list edits. FOnline maps each logged-in number to its current session. FQueued and
 * FQueuedBytes hold messages for known but offline numbers until those numbers log in. RecordFor
 * works out what one watcher may see of a number, and Announce pushes that to watchers after each
 * change.
 */
#include "ggserver.h"

#include "ggsession.h"
#include "locatorendpoint.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Pads to at least four hex digits: 0x25 gives "0x0025", while 0x12345 stays "0x12345".
QString Hex(quint32 Value)
{
    return u"0x%1"_s.arg(Value, 4, 16, QChar(u'0'));
}

} // namespace

TGGServer::TGGServer(TAccountStore Accounts, QObject *Parent)
    : QObject(Parent), FAccounts(std::move(Accounts)), FLocator(new TLocatorEndpoint(this)),
      FLoginServer(new QTcpServer(this))
{
    // An empty function installs the stderr logger and passes it on to the locator as well.
    SetLog(nullptr);
    connect(FLoginServer, &QTcpServer::newConnection, this, &TGGServer::Accept);
}

TGGServer::~TGGServer()
{
    // Sessions are children and go with us; none of them may call back while that happens.
    for (TGGSession *session : std::as_const(FSessions))
        session->disconnect(this);
}

// The locator always gets the same function as the server, so both write to one log.
void TGGServer::SetLog(std::function<void(const QString &)> Log)
{
    if (!Log) {
        Log = [](const QString &Line) {
            std::fprintf(stderr, "ggserver: %s\n", Line.toUtf8().constData());
            std::fflush(stderr);
        };
    }
    FLog = std::move(Log);
    FLocator->SetLog(FLog);
}

void TGGServer::Log(const QString &Line) const
{
    FLog(Line);
}

bool TGGServer::Listen(const QHostAddress &Address, quint16 LocatorPort, quint16 LoginPort,
                       QString &Error)
{
    FAddress = Address;
    // The login server starts first so the locator can be told its real port; with LoginPort 0 the
    // system picks one and serverPort reports it.
    if (!FLoginServer->listen(Address, LoginPort)) {
        Error = u"login server on %1 port %2: %3"_s.arg(Address.toString())
                    .arg(LoginPort)
                    .arg(FLoginServer->errorString());
        return false;
    }
    FLocator->SetLoginPort(FLoginServer->serverPort());
    QString why;
    if (!FLocator->Listen(Address, LocatorPort, why)) {
        // When the locator fails, the login server is closed again, so a failed Listen leaves
        // nothing listening.
        FLoginServer->close();
        Error = u"locator on %1 port %2: %3"_s.arg(Address.toString()).arg(LocatorPort).arg(why);
        return false;
    }
    return true;
}

quint16 TGGServer::LocatorPort() const
{
    return FLocator->Port();
}

quint16 TGGServer::LoginPort() const
{
    return FLoginServer->serverPort();
}

QString TGGServer::ReadyLine() const
{
    QString host = FAddress.toString();
    // An IPv6 address goes in brackets, so host and port stay apart: "[::1]:PORT".
    if (FAddress.protocol() == QAbstractSocket::IPv6Protocol)
        host = u"[%1]"_s.arg(host);
    return u"locator %1:%2 login %1:%3"_s.arg(host).arg(LocatorPort()).arg(LoginPort());
}

void TGGServer::Accept()
{
    // Takes every pending connection, since one newConnection signal may stand for several.
    while (QTcpSocket *socket = FLoginServer->nextPendingConnection())
        Serve(socket);
}

void TGGServer::Serve(QTcpSocket *Socket)
{
    auto *session = new TGGSession(Socket, FNextSessionId++, FIdleTimeout, this);
    FSessions.append(session);
    connect(session, &TGGSession::PacketReceived, this, &TGGServer::HandlePacket);
    connect(session, &TGGSession::Closed, this, &TGGServer::HandleClosed);
    Log(u"%1: connected from %2"_s.arg(session->Name(), session->Peer()));
    // A fresh seed for every connection, so a captured login cannot be replayed.
    session->Seed = QRandomGenerator::system()->generate();
    // The seed is stored before GG_WELCOME goes out, and Login checks the client's hash against
    // that same value.
    session->Send(GG_WELCOME, TWelcome{session->Seed}.ToBody());
}

void TGGServer::HandlePacket(TGGSession *Session, quint32 Type, const QByteArray &Body)
{
    // Before login, GG_LOGIN80 is handled and GG_PING tolerated; any other packet closes the
    // session.
    if (!Session->LoggedIn) {
        if (Type == GG_LOGIN80)
            Login(Session, Body);
        else if (Type != GG_PING)
            ProtocolError(Session, u"packet %1 before login"_s.arg(Hex(Type)));
        return;
    }
    switch (Type) {
    case GG_PING:
        break;
    case GG_LOGIN80:
        ProtocolError(Session, u"GG_LOGIN80 after login"_s);
        break;
    case GG_SEND_MSG80:
        RouteMessage(Session, Body);
        break;
    case GG_NEW_STATUS80:
        ChangeStatus(Session, Body);
        break;
    case GG_NOTIFY_FIRST:
    case GG_NOTIFY_LAST:
    case GG_LIST_EMPTY:
    case GG_ADD_NOTIFY:
    case GG_REMOVE_NOTIFY:
        NotifyList(Session, Type, Body);
        break;
    // After login, unknown packet types are logged and ignored rather than treated as errors.
    default:
        Log(u"%1: packet %2 of %3 bytes ignored"_s.arg(Session->Name(), Hex(Type))
                .arg(Body.size()));
        break;
    }
}

void TGGServer::HandleClosed(TGGSession *Session, const QString &Reason)
{
    // The number is unregistered and announced only if this session is still its current one. A
    // session replaced by a newer login leaves the newer one alone. Removing the entry first makes
    // Announce report the number as not available.
    FSessions.removeOne(Session);
    Log(u"%1: closed: %2"_s.arg(Session->Name(), Reason));
    if (Session->LoggedIn && FOnline.value(Session->Uid) == Session) {
        FOnline.remove(Session->Uid);
        Announce(Session);
    }
}

void TGGServer::ProtocolError(TGGSession *Session, const QString &What)
{
    Session->Close(u"protocol error: %1"_s.arg(What));
}

void TGGServer::Login(TGGSession *Session, const QByteArray &Body)
{
    QString why;
    const std::optional<TLoginRequest> login = TLoginRequest::Parse(Body, why);
    if (!login) {
        ProtocolError(Session, why);
        return;
    }
    // The status word is checked before the password, so a bad word is a protocol error, not a
    // refused login.
    if (!StatusWord::IsValid(login->Status)) {
        ProtocolError(Session, u"GG_LOGIN80 status word %1 is not one a client may announce"_s.arg(
                                   Hex(login->Status)));
        return;
    }

    QString refusal;
    // Only SHA-1 logins are accepted. The refusal text goes only to the log; the client just gets
    // GG_LOGIN_FAILED before the connection closes.
    if (login->HashType != TLoginRequest::Sha1HashType) {
        refusal = u"hash type %1 is not SHA-1"_s.arg(login->HashType);
    } else {
        switch (FAccounts.Check(login->Uid, Session->Seed, login->Hash)) {
        case TAccountStore::TLoginCheck::Accepted:
            break;
        case TAccountStore::TLoginCheck::UnknownNumber:
            refusal = u"unknown number"_s;
            break;
        case TAccountStore::TLoginCheck::WrongPassword:
            refusal = u"wrong password"_s;
            break;
        }
    }
    if (!refusal.isEmpty()) {
        Session->Send(GG_LOGIN_FAILED);
        Session->Close(u"login refused for %1: %2"_s.arg(login->Uid).arg(refusal));
        return;
    }

    // A second login for the same number replaces the first: take removes the older session from
    // FOnline, so its later close neither unregisters nor announces the new one.
    if (TGGSession *older = FOnline.take(login->Uid)) {
        older->Send(GG_DISCONNECTING);
        older->Close(u"%1 logged in again from %2"_s.arg(login->Uid).arg(Session->Peer()));
    }
    Session->LoggedIn = true;
    Session->Uid = login->Uid;
    Session->Status = login->Status;
    Session->ImageSize = login->ImageSize;
    Session->Description = login->Description;
    // The order is reply, then kept messages, then Announce, so the client hears GG_LOGIN80_OK
    // before any GG_RECV_MSG80 and watchers learn the new status last.
    FOnline.insert(Session->Uid, Session);
    Log(u"%1: login ok from %2, status %3"_s.arg(Session->Name(), Session->Peer(),
                                                 Hex(Session->Status)));
    Session->Send(GG_LOGIN80_OK);
    DeliverQueued(Session);
    Announce(Session);
}

void TGGServer::RouteMessage(TGGSession *Session, const QByteArray &Body)
{
    QString why;
    const std::optional<TMessageRequest> request = TMessageRequest::Parse(Body, why);
    if (!request) {
        ProtocolError(Session, why);
        return;
    }
    TMessageDelivery delivery;
    delivery.Sender = Session->Uid;
    delivery.Seq = request->Seq;
    // The time is set by the server at receipt, in seconds since the epoch.
    delivery.Time = quint32(QDateTime::currentSecsSinceEpoch());
    delivery.MsgClass = request->MsgClass;
    delivery.Html = request->Html;
    delivery.Plain = request->Plain;
    delivery.Attributes = request->Attributes;
    // The whole packet body counts against the recipient's byte quota, not only the text.
    const qsizetype size = Body.size();
    const QString route = u"message %1 -> %2"_s.arg(Session->Uid).arg(request->Recipient);

    // The checks go in order: online means delivered at once, an unknown number is Blocked, going
    // past MaxQueuedPerNumber counting the bytes already kept is MailboxFull, and anything else is
    // kept. Each parsed message gets exactly one acknowledgement.
    TMessageAck ack{0, request->Recipient, request->Seq};
    if (TGGSession *recipient = FOnline.value(request->Recipient)) {
        ack.Status = TMessageAck::Delivered;
        Log(u"%1 delivered (%2 bytes)"_s.arg(route).arg(size));
        recipient->Send(GG_RECV_MSG80, delivery.ToBody());
    } else if (!FAccounts.Contains(request->Recipient)) {
        ack.Status = TMessageAck::Blocked;
        Log(u"%1 refused: unknown number"_s.arg(route));
    } else if (FQueuedBytes.value(request->Recipient) + size > MaxQueuedPerNumber) {
        ack.Status = TMessageAck::MailboxFull;
        Log(u"%1 refused: %2 bytes already kept for that number"_s.arg(route).arg(
            FQueuedBytes.value(request->Recipient)));
    } else {
        ack.Status = TMessageAck::Queued;
        FQueued[request->Recipient].append(delivery);
        FQueuedBytes[request->Recipient] += size;
        Log(u"%1 kept until that number logs in (%2 bytes)"_s.arg(route).arg(size));
    }
    Session->Send(GG_SEND_MSG_ACK, ack.ToBody());
}

void TGGServer::DeliverQueued(TGGSession *Session)
{
    // Queue and byte count are cleared together, keeping FQueuedBytes in step with FQueued.
    const QList<TMessageDelivery> kept = FQueued.take(Session->Uid);
    FQueuedBytes.remove(Session->Uid);
    if (kept.isEmpty())
        return;
    for (const TMessageDelivery &delivery : kept)
        Session->Send(GG_RECV_MSG80, delivery.ToBody());
    Log(u"%1: %2 kept messages delivered"_s.arg(Session->Name()).arg(kept.size()));
}

void TGGServer::ChangeStatus(TGGSession *Session, const QByteArray &Body)
{
    QString why;
    const std::optional<TStatusChange> change = TStatusChange::Parse(Body, why);
    if (!change) {
        ProtocolError(Session, why);
        return;
    }
    if (!StatusWord::IsValid(change->Status)) {
        ProtocolError(Session, u"GG_NEW_STATUS80 status word %1 is not one a client may "
                               "announce"_s.arg(Hex(change->Status)));
        return;
    }
    Session->Status = change->Status;
    Session->Description = change->Description;
    Log(u"%1: status %2"_s.arg(Session->Name(), Hex(Session->Status)));
    Announce(Session);
    // Not available means the client is leaving: its watchers have just been told, with the
    // description it left, and the server ends the connection.
    if (StatusWord::IsNotAvailable(Session->Status)) {
        // Leaving FOnline before Close means HandleClosed finds no match and does not announce a
        // second time.
        FOnline.remove(Session->Uid);
        Session->Close(u"logged out"_s);
    }
}

void TGGServer::NotifyList(TGGSession *Session, quint32 Type, const QByteArray &Body)
{
    // Clearing the list changes who may see a friends-only status, so watchers of this number are
    // told again; no reply goes back to the sender.
    if (Type == GG_LIST_EMPTY) {
        Session->Watched.clear();
        Session->PendingWatched.clear();
        Log(u"%1: empty notify list"_s.arg(Session->Name()));
        if (StatusWord::IsFriendsOnly(Session->Status))
            Announce(Session);
        return;
    }
    QString why;
    const std::optional<TNotifyList> list = TNotifyList::Parse(Body, why);
    if (!list) {
        ProtocolError(Session, why);
        return;
    }

    QList<quint32> answer;
    switch (Type) {
    case GG_NOTIFY_FIRST:
        // GG_NOTIFY_FIRST parts build up in PendingWatched without a reply. GG_NOTIFY_LAST
        // replaces Watched with them plus its own numbers and answers for all of them, duplicates
        // included. GG_ADD_NOTIFY skips numbers already watched but answers for every number
        // given. GG_REMOVE_NOTIFY answers nothing.
        Session->PendingWatched.append(list->Numbers);
        break;
    case GG_NOTIFY_LAST:
        Session->Watched = Session->PendingWatched + list->Numbers;
        Session->PendingWatched.clear();
        answer = Session->Watched;
        Log(u"%1: notify list of %2 numbers"_s.arg(Session->Name()).arg(answer.size()));
        break;
    case GG_ADD_NOTIFY:
        for (quint32 uid : list->Numbers) {
            if (!Session->Watched.contains(uid))
                Session->Watched.append(uid);
        }
        answer = list->Numbers;
        break;
    case GG_REMOVE_NOTIFY:
        for (quint32 uid : list->Numbers)
            Session->Watched.removeAll(uid);
        break;
    }
    // The limit is checked after the change, so a list that grows too long closes the session.
    if (Session->Watched.size() > MaxWatched || Session->PendingWatched.size() > MaxWatched) {
        ProtocolError(Session, u"notify list over %1 numbers"_s.arg(MaxWatched));
        return;
    }

    // N numbers go out in ceil(N / RecordsPerReply) GG_NOTIFY_REPLY80 packets, the last possibly
    // shorter; an empty answer sends none.
    for (qsizetype first = 0; first < answer.size(); first += RecordsPerReply) {
        QByteArray reply;
        for (quint32 uid : answer.mid(first, RecordsPerReply))
            reply += RecordFor(uid, Session).ToBytes();
        Session->Send(GG_NOTIFY_REPLY80, reply);
    }
    // Who may see a friends-only status depends on this list.
    if (Type != GG_NOTIFY_FIRST && StatusWord::IsFriendsOnly(Session->Status))
        Announce(Session);
}

TStatusRecord TGGServer::RecordFor(quint32 Uid, const TGGSession *Watcher) const
{
    // The default record is not available, with no image size and no description. It is what the
    // watcher gets for an offline or invisible number, and for a friends-only one that does not
    // watch the watcher back.
    TStatusRecord record{Uid, StatusWord::NotAvailable, 0, {}};
    const TGGSession *subject = FOnline.value(Uid);
    if (!subject || StatusWord::IsInvisible(subject->Status))
        return record;
    // Friends-only means visible only to numbers the subject itself watches.
    if (StatusWord::IsFriendsOnly(subject->Status) && !subject->Watched.contains(Watcher->Uid))
        return record;
    record.Status = subject->Status;
    record.ImageSize = subject->ImageSize;
    record.Description = subject->Description;
    return record;
}

void TGGServer::Announce(const TGGSession *Subject)
{
    // A send may close a watcher (and so change FOnline) on the way: work on a copy.
    const QList<TGGSession *> online = FOnline.values();
    for (TGGSession *watcher : online) {
        // Watchers already closing are skipped, and each remaining one gets the record as
        // RecordFor computes it for that watcher.
        if (!watcher->Closing() && watcher->Watched.contains(Subject->Uid))
            watcher->Send(GG_STATUS80, RecordFor(Subject->Uid, watcher).ToBytes());
    }
}
