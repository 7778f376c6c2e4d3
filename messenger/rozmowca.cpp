/*
 * Implements the messenger layer on the protocol engine: it keeps the user's status, description
 * and options, and once logged in announces each change with a status packet. It owns the contact
 * list, whose entries are filled from status replies and reset on disconnect. Setting a status
 * while not logged in starts a connection, through the server locator when AutoHost is on. The
 * locator's answer sets the endpoint before the socket opens, and a locator failure runs the
 * disconnect steps. Incoming messages have their conference list split off before OnReceiveMsg
 * sees them.
 */
#include "rozmowca.h"

#include "codec.h"
#include "errorreporter.h"
#include "rozmowcaerror.h"
#include "serverlocator.h"
#include "user.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// The 9 attribute bytes that go with every message sent: rich text, one format entry from
// position 0 with a colour, black.
const QByteArray BlackText = QByteArrayLiteral("\x02\x06\x00\x00\x00\x08\x00\x00\x00");
} // namespace

TRozmowca::TRozmowca(QObject *Owner) : TRozmowcaBase(Owner), FLocator(new TServerLocator(this))
{
    FLocator->OnFound = [this](const TLocatorAnswer &Answer) { LocatorFound(Answer); };
    FLocator->OnFailed = [this](const QString &Message) { AttemptFailed(Message); };
    SetStatus(gsNotAvailable); // already held: no effect
}

TRozmowca::~TRozmowca()
{
    // No notification of any kind reaches the window from here on, and nothing new is
    // opened: a component that is not logged in has nothing to announce.
    Socket()->Detach();
    // The callbacks are cleared before Abort, so nothing the locator reports from here on runs
    // against this object.
    FLocator->OnFound = nullptr;
    FLocator->OnFailed = nullptr;
    FLocator->Abort();
    // While logged in, SetStatus announces gsNotAvailable, or sends nothing if that status is
    // already held; the guard keeps any error from leaving the destructor.
    if (GetPinging())
        ErrorReporter::guard([this] { SetStatus(gsNotAvailable); });
    // The list owns its contacts, so each one is freed here.
    qDeleteAll(FUsers);
    FUsers.clear();
}

void TRozmowca::SetReceiveURLS(bool Value)
{
    if (Value == FReceiveURLS)
        return;
    FReceiveURLS = Value;
    if (GetPinging())
        SendStatus(FStatus, FDescription, FFriendsOnly, FReceiveURLS);
}

void TRozmowca::SetDescription(const QByteArray &Value)
{
    // The value is cut to 255 bytes before the comparison, so a 300-byte value whose first 255
    // bytes match the current description changes nothing.
    const QByteArray description = Value.left(255);
    if (description == FDescription)
        return;
    FDescription = description;
    if (GetPinging())
        SendStatus(FStatus, FDescription, FFriendsOnly, FReceiveURLS);
}

void TRozmowca::SetFriendsOnly(bool Value)
{
    if (Value == FFriendsOnly)
        return;
    FFriendsOnly = Value;
    if (GetPinging())
        SendStatus(FStatus, FDescription, FFriendsOnly, FReceiveURLS);
}

void TRozmowca::SetStatus(TGGStatus Value)
{
    // The same value sends no packet and starts no connection.
    if (Value == FStatus)
        return;
    // gsBlocked can come from the server for a contact, but the user can never set it.
    if (Value == gsBlocked)
        throw ERozmowcaError(u"Nie można ustawić podanego statusu."_s);
    // A value outside the seven is refused before it is stored, not when it is first sent.
    if (Value > gsBlocked)
        throw ERozmowcaError(u"Nieznany rodzaj statusu."_s);
    FStatus = Value;
    // When logged in, the change is announced. Otherwise the value is stored and a connection
    // starts, and the login packet will carry the stored status.
    if (GetPinging())
        SendStatus(FStatus, FDescription, FFriendsOnly, FReceiveURLS);
    else
        Connect();
}

void TRozmowca::SendMsg(quint32 UID, const QByteArray &Text)
{
    // The same bytes go out as both HTML and plain text; SendMsg80 converts the HTML copy from
    // code page 1250 to UTF-8.
    SendMsg80(UID, Text, Text, BlackText);
}

TUser *TRozmowca::GetUser(int Index) const
{
    // Valid indexes run from 0 to UserCount() - 1; any other index raises std::out_of_range.
    if (Index < 0 || Index >= FUsers.size())
        throw std::out_of_range(
            u"Indeks listy poza zakresem (%1)."_s.arg(Index).toStdString());
    return FUsers.at(Index);
}

TUser *TRozmowca::AddUser(quint32 UID, quint32 Data)
{
    auto *user = new TUser(Data, UID);
    FUsers.append(user);
    // The handler sees the new contact already in the list.
    if (OnAddUser)
        OnAddUser(this, user);
    return user;
}

void TRozmowca::DeleteUser(quint32 UID)
{
    // The search stops at the first contact with this number, so any later duplicates stay in the
    // list.
    for (qsizetype i = 0; i < FUsers.size(); ++i) {
        TUser *user = FUsers.at(i);
        if (user->UID != UID)
            continue;
        if (OnDeleteUser)
            OnDeleteUser(this, user);
        FUsers.removeOne(user); // the handler may have moved it
        delete user;
        return;
    }
}

void TRozmowca::SendStatus(TGGStatus Status, const QByteArray &Description, bool FriendsOnly,
                           bool ReceiveURLS)
{
    // The description bit is set only for a non-empty description.
    const TStatusWords words =
        ComposeStatus(Status, !Description.isEmpty(), FriendsOnly, ReceiveURLS);
    SendNewStatus80(words.status, words.flags, Description);
}

void TRozmowca::DoDisconnected(QObject *Sender, TCustomWinSocket *Socket)
{
    FStatus = gsNotAvailable; // stored directly: nothing is sent, nothing connects
    // Indexed, as a handler may change the list.
    for (qsizetype i = 0; i < FUsers.size(); ++i) {
        TUser *user = FUsers.at(i);
        user->Status = gsNotAvailable;
        user->FriendsOnly = false;
        user->StatusBit8 = false;
        user->ImageSize = 0;
        user->Description.clear();
        // The guard reports a handler's error and lets the remaining contacts still be reset and
        // announced.
        if (OnUserStatus)
            ErrorReporter::guard([&] { OnUserStatus(this, user); });
    }
    // The inherited step stops the keep-alive, and it runs only after every contact has been
    // reset.
    TRozmowcaBase::DoDisconnected(Sender, Socket);
}

// The engine calls this on GG_WELCOME and uses these values to fill the login packet.
void TRozmowca::GetLoginStatus(quint32 &Status, quint32 &Flags, QByteArray &Description)
{
    const TStatusWords words =
        ComposeStatus(FStatus, !FDescription.isEmpty(), FFriendsOnly, FReceiveURLS);
    Status = words.status;
    Flags = words.flags;
    Description = FDescription;
}

void TRozmowca::DoLoginOK(Tgg_notifyArray &NotifyList)
{
    // The list is rebuilt from the contacts in list order, each entry with its own notify type;
    // the engine sends it after this returns.
    NotifyList.clear();
    for (const TUser *user : std::as_const(FUsers))
        NotifyList.append({user->UID, user->NotifyType});
    if (OnLoginOK)
        OnLoginOK(this);
}

void TRozmowca::DoLoginFailed()
{
    if (OnLoginFailed)
        OnLoginFailed(this);
}

void TRozmowca::DoDisconnecting()
{
    if (OnDisconnecting)
        OnDisconnecting(this);
}

void TRozmowca::DoNotifyReply(const Tgg_notify_reply80Array &Replies)
{
    for (const Tgg_notify_reply80 &reply : Replies)
        DoUserStatus(reply);
}

void TRozmowca::DoUserStatus(const Tgg_notify_reply80 &Reply)
{
    // A reply for a number not on the list is ignored. If numbers repeat, only the first contact
    // is updated.
    TUser *user = nullptr;
    for (TUser *candidate : std::as_const(FUsers)) {
        if (candidate->UID == Reply.uin) {
            user = candidate;
            break;
        }
    }
    if (!user)
        return;
    const TGGStatus status = StatusFromCode(Reply.status); // raises before anything changes
    user->Status = status;
    // StatusFromCode strips bits 15 and 8 from the code, so they are read separately from the raw
    // status word.
    user->FriendsOnly = BitIsSet(Reply.status, 15);
    user->StatusBit8 = BitIsSet(Reply.status, 8);
    user->ImageSize = Reply.image_size;
    // Received descriptions are UTF-8. They are stored in code page 1250 and cut to 255 bytes, the
    // same limit SetDescription keeps.
    user->Description = Codec::utf8ToCp1250(Reply.descriptionBytes()).left(255);
    if (OnUserStatus)
        OnUserStatus(this, user);
}

void TRozmowca::DoSendMsgAck(const Tgg_send_msg_ack &Ack)
{
    // Only the recipient is passed on; the ack's status and sequence number are not.
    if (OnSendMsg)
        OnSendMsg(this, Ack.recipient);
}

void TRozmowca::DoReceiveMsg(const Tgg_recv_msg80 &Msg)
{
    // A malformed conference block drops the message like any malformed body, whether or not
    // a handler is assigned.
    const std::optional<TConferenceSplit> split = SplitConference(Msg.attributes);
    if (!split) {
        throw std::runtime_error(
            u"Błąd protokołu: wiadomość od %1 ma niepełną listę konferencji i została pominięta."_s
                .arg(Msg.sender)
                .toStdString());
    }
    if (!OnReceiveMsg)
        return;
    // The packet's time field is read as a signed 32-bit Unix time before it is converted.
    OnReceiveMsg(this, Msg.sender, Msg.html_message, Msg.plain_message, split->attributes,
                 FromUnixTime(qint32(Msg.time)), split->conference);
}

void TRozmowca::Connect()
{
    // While not Active with AutoHost on, the endpoint comes from the locator. Otherwise any
    // locator request still running is aborted and the socket opens with the current Host and
    // Port.
    if (FAutoHost && !Active()) {
        // An attempt still pending gives way to this one.
        Socket()->Abandon();
        // The attempt continues in LocatorFound on an answer or in AttemptFailed on failure, as
        // wired in the constructor.
        FLocator->Find(FLocatorHost, UID());
        return;
    }
    FLocator->Abort();
    TRozmowcaBase::Connect();
}

void TRozmowca::LocatorFound(const TLocatorAnswer &Answer)
{
    // Any std::exception from setting the endpoint or opening the socket becomes a failed attempt,
    // so the disconnect steps and the error report still follow.
    try {
        SetHost(Answer.host);
        if (Answer.port)
            SetPort(*Answer.port); // without one, the current Port stays
        TRozmowcaBase::Connect();
    } catch (const std::exception &e) {
        AttemptFailed(QString::fromUtf8(e.what()));
    }
}
