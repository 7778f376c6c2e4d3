#pragma once

#include "ggstatus.h"
#include "rozmowcabase.h"
#include "unixtime.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class TUser;
class TServerLocator;
struct TLocatorAnswer;

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TUserEvent = std::function<void(QObject *Sender, TUser *User)>;
using TMsgSendEvent = std::function<void(QObject *Sender, quint32 UID)>;
// Texts are byte strings: HTMLMessage UTF-8, PlainMessage code page 1250, both unconverted.
using TMsgRecvEvent = std::function<void(
    QObject *Sender, quint32 UID, const QByteArray &HTMLMessage, const QByteArray &PlainMessage,
    const QByteArray &Attributes, TDateTime Time, const QList<quint32> &Conference)>;

// The messenger component: status, description, contacts and messages on top of the engine.
class TRozmowca : public TRozmowcaBase
{
    Q_OBJECT
public:
    explicit TRozmowca(QObject *Owner = nullptr);
    ~TRozmowca() override;

    // Published properties.
    bool AutoHost() const { return FAutoHost; }
    void SetAutoHost(bool Value) { FAutoHost = Value; }
    bool ReceiveURLS() const { return FReceiveURLS; }
    void SetReceiveURLS(bool Value);
    // Code page 1250, at most 255 bytes: a longer value is cut on assignment.
    QByteArray Description() const { return FDescription; }
    void SetDescription(const QByteArray &Value);
    bool FriendsOnly() const { return FFriendsOnly; }
    void SetFriendsOnly(bool Value);
    // The server locator's endpoint, "host" or "host:port" (port 80 when absent).
    QString LocatorHost() const { return FLocatorHost; }
    void SetLocatorHost(const QString &Value) { FLocatorHost = Value; }

    TGGStatus Status() const { return FStatus; }
    // The way to go online: a new status while not logged in connects; while logged in it is
    // announced. Raises ERozmowcaError for gsBlocked.
    void SetStatus(TGGStatus Value);

    void SendMsg(quint32 UID, const QByteArray &Text);

    // Contacts: the list owns them.
    TUser *GetUser(int Index) const;
    int UserCount() const { return FUsers.size(); }
    // Adds a contact (owned by the list) and raises OnAddUser.
    TUser *AddUser(quint32 UID, quint32 Data = 0);
    // Removes and frees the first contact with this number, raising OnDeleteUser first.
    void DeleteUser(quint32 UID);

    void SendStatus(TGGStatus Status, const QByteArray &Description, bool FriendsOnly,
                    bool ReceiveURLS);

    TUserEvent OnUserStatus;
    TUserEvent OnAddUser;
    TUserEvent OnDeleteUser;
    TMsgRecvEvent OnReceiveMsg;
    TMsgSendEvent OnSendMsg;
    TNotifyEvent OnLoginFailed;
    TNotifyEvent OnLoginOK;
    TNotifyEvent OnDisconnecting;

    static constexpr const char *DefaultLocatorHost = "appmsg.gadu-gadu.pl";

protected:
    void DoDisconnected(QObject *Sender, TCustomWinSocket *Socket) override;
    void GetLoginStatus(quint32 &Status, quint32 &Flags, QByteArray &Description) override;
    void DoLoginOK(Tgg_notifyArray &NotifyList) override;
    void DoLoginFailed() override;
    void DoDisconnecting() override;
    void DoNotifyReply(const Tgg_notify_reply80Array &Replies) override;
    void DoUserStatus(const Tgg_notify_reply80 &Reply) override;
    void DoSendMsgAck(const Tgg_send_msg_ack &Ack) override;
    void DoReceiveMsg(const Tgg_recv_msg80 &Msg) override;
    // Asks the locator first when AutoHost is on and not Active; the request runs on the event
    // loop and the connection opens when it answers.
    void Connect() override;

private:
    // The locator answered: Host, and Port when the reply held one, then the socket opens.
    void LocatorFound(const TLocatorAnswer &Answer);

    bool FAutoHost = true;
    QList<TUser *> FUsers;
    QByteArray FDescription;
    TGGStatus FStatus = gsNotAvailable;
    bool FFriendsOnly = false;
    bool FReceiveURLS = false;
    QString FLocatorHost = QString::fromLatin1(DefaultLocatorHost);
    TServerLocator *FLocator = nullptr;
};
