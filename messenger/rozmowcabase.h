#pragma once

#include "ggpackets.h"
#include "ggsocket.h"

#include <QByteArray>

class QTimer;
class TPingTimer;

// The protocol engine: frames and sends packets, reads and routes them, keeps the keep-alive,
// and declares one virtual operation for each protocol reaction.
class TRozmowcaBase : public TGGSocket
{
    Q_OBJECT
public:
    explicit TRozmowcaBase(QObject *Owner = nullptr);
    ~TRozmowcaBase() override;

    quint32 UID() const { return FUID; }
    void SetUID(quint32 Value) { FUID = Value; }
    // Code page 1250 bytes, as typed.
    QByteArray Password() const { return FPassword; }
    void SetPassword(const QByteArray &Value) { FPassword = Value; }
    quint8 ImageSize() const { return FImageSize; }
    void SetImageSize(quint8 Value) { FImageSize = Value; }

    // Logged in: the keep-alive runs from the handling of GG_LOGIN80_OK to the disconnect.
    bool GetPinging() const;
    void SetPinging(bool Value);

    // How long a connection may stand without GG_LOGIN80_OK: past it the connection is closed
    // and the error reported, so that a server that stops answering mid-login does not leave
    // the attempt hanging. 0 waits without a limit.
    int LoginTimeout() const { return FLoginTimeout; }
    void SetLoginTimeout(int Milliseconds) { FLoginTimeout = Milliseconds; }
    static constexpr int DefaultLoginTimeout = 60000;

    // Frames one packet into one buffer and hands it to the socket in one send; nothing is
    // sent, and nothing reported, while not connected.
    void SendPacket(const Tgg_header &Header, const char *Body);
    void SendLogin80(quint32 UID, const QByteArray &Password, quint32 Seed, quint8 ImageSize,
                     quint32 Status, quint32 Flags, quint32 Features,
                     const QByteArray &Description);
    void SendMsg80(quint32 UID, const QByteArray &HTMLMessage, const QByteArray &PlainMessage,
                   const QByteArray &Attributes);
    void SendNewStatus80(quint32 Status, quint32 Flags, const QByteArray &Description);
    void SendNotifyList(const Tgg_notifyArray &NotifyList);

    // Reads what the socket holds and dispatches every complete packet in order; a partial
    // packet waits for the rest (a connection that ends before the rest arrives reports it).
    // A declared body over Tgg_header::MaxBodyLength closes the connection and reports a
    // protocol error. An error in one packet's handling is reported and the next packet is
    // still dispatched.
    void ReadPacket(QObject *Sender, TCustomWinSocket *Socket);
    // Raises for a malformed body (see ggpackets.h): the packet is dropped and nothing runs.
    void DispatchPacket(quint32 PacketType, quint32 Length, const char *Body);

protected:
    // The protocol reactions, in slot order.
    virtual void DoDisconnected(QObject *Sender, TCustomWinSocket *Socket);
    virtual void GetLoginStatus(quint32 &Status, quint32 &Flags, QByteArray &Description) = 0;
    virtual void DoLoginOK(Tgg_notifyArray &NotifyList) = 0;
    virtual void DoLoginFailed() = 0;
    virtual void DoDisconnecting() = 0;
    virtual void DoNotifyReply(const Tgg_notify_reply80Array &Replies) = 0;
    virtual void DoUserStatus(const Tgg_notify_reply80 &Reply) = 0;
    virtual void DoSendMsgAck(const Tgg_send_msg_ack &Ack) = 0;
    virtual void DoReceiveMsg(const Tgg_recv_msg80 &Msg) = 0;
    virtual void Connect();

    // Routes the client socket's notifications: our reaction first, then the inherited one.
    void Event(TCustomWinSocket *Socket, TSocketEvent SocketEvent) override;

    // An attempt that ended before its socket opened (the locator failed): the disconnect
    // steps, then the error, as for a failed socket.
    void AttemptFailed(const QString &Message);

private:
    // Ends the connection from our side, with nothing of it left to report, then the error.
    void CloseWithError(TCustomWinSocket *Socket, const QString &Message);

    TPingTimer *FPingTimer;
    QTimer *FLoginTimer;
    int FLoginTimeout = DefaultLoginTimeout;
    quint32 FUID = 0;
    QByteArray FPassword;
    quint8 FImageSize = 255;
    QByteArray FReceiveBuffer;
    qsizetype FReadOffset = 0; // bytes of FReceiveBuffer already dispatched
};

// SHA-1 of the password's bytes followed by the seed's 4 little-endian bytes.
QByteArray LoginHash(const QByteArray &Password, quint32 Seed);
