/*
 * Implements the protocol engine. Outgoing packets are framed as a header plus a body and sent in
 * one write while connected. Incoming bytes are buffered, split into complete packets and routed
 * by type to a parser and a virtual reaction. Connecting clears the buffer and starts the login
 * timer. GG_WELCOME is answered with the login packet, and GG_LOGIN80_OK stops that timer, sends
 * the notify list and starts the keep-alive. A disconnect clears the buffer and stops both timers.
 */
#include "rozmowcabase.h"

#include "errorreporter.h"
#include "codec.h"
#include "pingtimer.h"
#include "unixtime.h"

#include <QCryptographicHash>
#include <QTimer>
#include <QtEndian>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void malformed(quint32 type, quint32 length)
{
    // The type prints with at least two hex digits, so type 1 shows as 0x01.
    throw std::runtime_error(
        u"Błąd protokołu: niepoprawny pakiet typu 0x%1 (%2 B treści) został pominięty."_s
            .arg(type, 2, 16, QLatin1Char('0'))
            .arg(length)
            .toStdString());
}

} // namespace

TRozmowcaBase::TRozmowcaBase(QObject *Owner)
    : TGGSocket(Owner), FPingTimer(new TPingTimer(this)), FLoginTimer(new QTimer(this))
{
    // The timer fires at most once for each start, and it is restarted on every new connection.
    FLoginTimer->setSingleShot(true);
    connect(FLoginTimer, &QTimer::timeout, this, [this] {
        ErrorReporter::guard([this] {
            // The timeout is shown in seconds, so the default of 60000 ms reads as 60.
            CloseWithError(FClientSocket,
                           u"Serwer nie dokończył logowania w ciągu %1 s; połączenie zostało"
                           u" zamknięte."_s.arg(FLoginTimeout / 1000.0));
        });
    });
}

TRozmowcaBase::~TRozmowcaBase()
{
    delete FPingTimer;
}

bool TRozmowcaBase::GetPinging() const
{
    return FPingTimer->isActive();
}

void TRozmowcaBase::SetPinging(bool Value)
{
    // Switching on while on keeps the running interval, as an enabled switch would.
    if (Value == FPingTimer->isActive())
        return;
    if (Value)
        FPingTimer->start();
    else
        FPingTimer->stop();
}

void TRozmowcaBase::SendPacket(const Tgg_header &Header, const char *Body)
{
    // When not connected, the packet is dropped without any report.
    if (!FClientSocket->Connected())
        return;
    QByteArray packet = Header.toBytes();
    // Header.length bytes are copied from Body, so Body must hold at least that many.
    packet.append(Body, Header.length);
    FClientSocket->SendText(packet);
}

void TRozmowcaBase::SendLogin80(quint32 UID, const QByteArray &Password, quint32 Seed,
                                quint8 ImageSize, quint32 Status, quint32 Flags,
                                quint32 Features, const QByteArray &Description)
{
    // The password itself never goes out; only its SHA-1 hash combined with the server's seed is
    // sent.
    const QByteArray body = Login80Body(UID, LoginHash(Password, Seed), Status, Flags, Features,
                                        ImageSize, Description);
    SendPacket({GG_LOGIN80, quint32(body.size())}, body.constData());
}

void TRozmowcaBase::SendMsg80(quint32 UID, const QByteArray &HTMLMessage,
                              const QByteArray &PlainMessage, const QByteArray &Attributes)
{
    // The current Unix time is used as the message's sequence number.
    const QByteArray body = SendMsg80Body(UID, quint32(ToUnixTime(Now())),
                                          Codec::cp1250ToUtf8(HTMLMessage), PlainMessage,
                                          Attributes);
    SendPacket({GG_SEND_MSG80, quint32(body.size())}, body.constData());
}

void TRozmowcaBase::SendNewStatus80(quint32 Status, quint32 Flags, const QByteArray &Description)
{
    const QByteArray body = NewStatus80Body(Status, Flags, Description);
    SendPacket({GG_NEW_STATUS80, quint32(body.size())}, body.constData());
}

void TRozmowcaBase::SendNotifyList(const Tgg_notifyArray &NotifyList)
{
    if (NotifyList.isEmpty()) {
        // An empty list has its own packet type with no body.
        SendPacket({GG_LIST_EMPTY, 0}, nullptr);
        return;
    }
    // A longer list would need a packet type this client does not speak; it is not sent.
    if (NotifyList.size() > 400)
        return;
    // At most 400 entries of 5 bytes each, so the body is at most 2000 bytes.
    const QByteArray body = NotifyBody(NotifyList);
    SendPacket({GG_NOTIFY_LAST, quint32(body.size())}, body.constData());
}

void TRozmowcaBase::ReadPacket(QObject *, TCustomWinSocket *Socket)
{
    FReceiveBuffer.append(Socket->ReceiveText());
    // The members are read afresh on every round: a handler may end the connection, which
    // empties the buffer, or run a nested read.
    while (FReceiveBuffer.size() - FReadOffset >= Tgg_header::Size) {
        // The header is read at the current offset: the packets already dispatched in this read
        // are removed only after the loop.
        const Tgg_header header = Tgg_header::fromBytes(FReceiveBuffer.constData() + FReadOffset);
        // The length is checked before waiting for the body, so an oversized declared length
        // cannot make the buffer grow without limit.
        if (header.length > Tgg_header::MaxBodyLength) {
            CloseWithError(Socket,
                           u"Błąd protokołu: pakiet typu 0x%1 zapowiada %2 B treści (najwyżej %3 B);"
                           u" połączenie zostało zamknięte."_s
                               .arg(header.type, 2, 16, QLatin1Char('0'))
                               .arg(header.length)
                               .arg(Tgg_header::MaxBodyLength));
            return;
        }
        const qsizetype total = Tgg_header::Size + qsizetype(header.length);
        // An incomplete packet stays in the buffer for the next read.
        if (FReceiveBuffer.size() - FReadOffset < total)
            break;
        // The body is copied and the offset advanced before dispatch. A handler that clears the
        // buffer then ends the loop cleanly, and a nested read cannot dispatch this packet twice.
        const QByteArray body = FReceiveBuffer.mid(FReadOffset + Tgg_header::Size, header.length);
        FReadOffset += total;
        ErrorReporter::guard(
            [&] { DispatchPacket(header.type, header.length, body.constData()); });
    }
    // Dispatched bytes are dropped once per read, which moves any partial packet to the front of
    // the buffer.
    FReceiveBuffer.remove(0, FReadOffset);
    FReadOffset = 0;
}

void TRozmowcaBase::DispatchPacket(quint32 PacketType, quint32 Length, const char *Body)
{
    // The view carries the body's length, so the parsers see exactly this packet's bytes.
    const QByteArrayView body(Body, Length);
    switch (PacketType) {
    case GG_WELCOME: {
        const auto seed = ParseWelcome(body);
        if (!seed)
            malformed(PacketType, Length);
        quint32 status = 0;
        quint32 flags = 0;
        QByteArray description;
        GetLoginStatus(status, flags, description);
        // The description is cut to 255 bytes here, before it is converted for the wire.
        SendLogin80(FUID, FPassword, *seed, FImageSize, status, flags, 23, description.left(255));
        break;
    }
    case GG_LOGIN80_OK: {
        // Login has finished, so the timeout no longer applies.
        FLoginTimer->stop();
        Tgg_notifyArray notifyList;
        // The subclass fills the list, which is sent before the keep-alive starts.
        DoLoginOK(notifyList);
        SendNotifyList(notifyList);
        SetPinging(true);
        break;
    }
    case GG_LOGIN_FAILED:
        DoLoginFailed();
        break;
    case GG_DISCONNECTING:
        DoDisconnecting();
        break;
    case GG_SEND_MSG_ACK: {
        const auto ack = ParseSendMsgAck(body);
        if (!ack)
            malformed(PacketType, Length);
        DoSendMsgAck(*ack);
        break;
    }
    case GG_NOTIFY_REPLY80: {
        const auto replies = ParseNotifyReply80(body);
        if (!replies)
            malformed(PacketType, Length);
        DoNotifyReply(*replies);
        break;
    }
    case GG_STATUS80: {
        const auto reply = ParseStatus80(body);
        if (!reply)
            malformed(PacketType, Length);
        DoUserStatus(*reply);
        break;
    }
    case GG_RECV_MSG80: {
        const auto msg = ParseRecvMsg80(body);
        if (!msg)
            malformed(PacketType, Length);
        DoReceiveMsg(*msg);
        break;
    }
    default:
        break; // a type this client does not know: ignored
    }
}

void TRozmowcaBase::DoDisconnected(QObject *, TCustomWinSocket *)
{
    // Stopping the keep-alive makes GetPinging false, which marks the component as logged out.
    SetPinging(false);
}

void TRozmowcaBase::Connect()
{
    // The socket opens with the current Host and Port through the inherited activation.
    SetActive(true);
}

void TRozmowcaBase::Event(TCustomWinSocket *Socket, TSocketEvent SocketEvent)
{
    qsizetype cutShort = 0; // bytes of a packet whose rest never came
    switch (SocketEvent) {
    case TSocketEvent::seConnect:
        // Every new connection starts with an empty buffer.
        FReceiveBuffer.clear();
        FReadOffset = 0;
        if (FLoginTimeout > 0)
            FLoginTimer->start(FLoginTimeout);
        break;
    case TSocketEvent::seDisconnect:
        // Bytes still waiting count as cut short: with 20 bytes of an unfinished packet buffered,
        // cutShort is 20.
        cutShort = FReceiveBuffer.size() - FReadOffset;
        FReceiveBuffer.clear();
        FReadOffset = 0;
        FLoginTimer->stop();
        // The disconnect steps always finish: Active cleared and OnDisconnect raised even
        // when a handler inside them fails.
        ErrorReporter::guard([&] { DoDisconnected(this, Socket); });
        break;
    case TSocketEvent::seRead:
        ReadPacket(this, Socket);
        break;
    default:
        break;
    }
    // With nothing lost, the inherited handling runs unguarded.
    if (cutShort <= 0) {
        TCustomSocket::Event(Socket, SocketEvent);
        return;
    }
    // The server ended the connection in the middle of a packet: what it held is lost, and
    // the user is told so once the disconnect has been announced.
    ErrorReporter::guard([&] { TCustomSocket::Event(Socket, SocketEvent); });
    Error(Socket, u"Błąd protokołu: połączenie zostało zakończone w połowie pakietu; odebrane"
                  u" %1 B pominięto."_s.arg(cutShort));
}

void TRozmowcaBase::CloseWithError(TCustomWinSocket *Socket, const QString &Message)
{
    // The buffer is cleared before Close, so when the disconnect arrives there are no waiting
    // bytes to report as cut short.
    FReceiveBuffer.clear();
    FReadOffset = 0;
    Socket->Close();
    Error(Socket, Message);
}

void TRozmowcaBase::AttemptFailed(const QString &Message)
{
    // The steps that a closing socket takes run here too, so the subclass reset and the inherited
    // disconnect handling come before the error.
    ErrorReporter::guard([&] { Event(FClientSocket, TSocketEvent::seDisconnect); });
    Error(FClientSocket, Message);
}

QByteArray LoginHash(const QByteArray &Password, quint32 Seed)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(Password);
    char seed[4];
    // The seed's byte order is fixed whatever the host's: seed 1 is hashed as bytes 01 00 00 00
    // after the password.
    qToLittleEndian<quint32>(Seed, seed);
    hash.addData(QByteArrayView(seed, 4));
    return hash.result();
}
