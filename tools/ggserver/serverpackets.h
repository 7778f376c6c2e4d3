#pragma once

#include "ggheader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The server's side of the packet bodies: what it parses from clients and what it builds for
// them, each as a plain value with its parser or builder next to it. Parsers read only inside
// the body they are given and say why a body is malformed.

// Notify-list packets that clients of protocol 8.0 may send besides those in ggheader.h.
constexpr quint32 GG_ADD_NOTIFY = 0x0d;
constexpr quint32 GG_REMOVE_NOTIFY = 0x0e;
constexpr quint32 GG_NOTIFY_FIRST = 0x0f;

// Header and body in one buffer, ready for one write.
QByteArray FramePacket(quint32 Type, QByteArrayView Body = {});

// GG_WELCOME: the seed the login hash is salted with.
struct TWelcome
{
    quint32 Seed = 0;

    QByteArray ToBody() const;
};

// GG_LOGIN80, 138 + n bytes.
struct TLoginRequest
{
    static constexpr quint8 Sha1HashType = 2;
    static constexpr int HashFieldSize = 64;
    static constexpr int Sha1Size = 20;

    quint32 Uid = 0;
    quint8 HashType = 0;
    QByteArray Hash; // the whole 64-byte field
    quint32 Status = 0;
    quint32 Flags = 0;
    quint32 Features = 0;
    quint8 ImageSize = 0;
    QByteArray Version;
    QByteArray Description; // UTF-8, at most 255 bytes

    static std::optional<TLoginRequest> Parse(QByteArrayView Body, QString &Error);
};

// GG_SEND_MSG80 from a sender: a 20-byte head, the HTML part, the plain part, attributes.
struct TMessageRequest
{
    quint32 Recipient = 0;
    quint32 Seq = 0;
    quint32 MsgClass = 0;
    QByteArray Html;
    QByteArray Plain;
    QByteArray Attributes;

    static std::optional<TMessageRequest> Parse(QByteArrayView Body, QString &Error);
};

// GG_RECV_MSG80 to a recipient: a 24-byte head, then the parts laid out afresh, so what is
// passed on is always well-formed whatever the sender's offsets were.
struct TMessageDelivery
{
    quint32 Sender = 0;
    quint32 Seq = 0;
    quint32 Time = 0;
    quint32 MsgClass = 0;
    QByteArray Html;
    QByteArray Plain;
    QByteArray Attributes;

    QByteArray ToBody() const;
};

// GG_SEND_MSG_ACK: status, recipient, sequence number.
struct TMessageAck
{
    static constexpr quint32 Blocked = 0x0001;
    static constexpr quint32 Delivered = 0x0002;
    static constexpr quint32 Queued = 0x0003;
    static constexpr quint32 MailboxFull = 0x0004;

    quint32 Status = 0;
    quint32 Recipient = 0;
    quint32 Seq = 0;

    QByteArray ToBody() const;
};

// GG_NEW_STATUS80: status word, flags word, description.
struct TStatusChange
{
    quint32 Status = 0;
    quint32 Flags = 0;
    QByteArray Description; // UTF-8, at most 255 bytes

    static std::optional<TStatusChange> Parse(QByteArrayView Body, QString &Error);
};

// GG_NOTIFY_FIRST, GG_NOTIFY_LAST, GG_ADD_NOTIFY, GG_REMOVE_NOTIFY: 5-byte entries, a number
// and a type byte each. The type byte does not matter to this server.
struct TNotifyList
{
    static constexpr int EntrySize = 5;

    QList<quint32> Numbers;

    static std::optional<TNotifyList> Parse(QByteArrayView Body, QString &Error);
};

// One contact status record: the body of GG_STATUS80, and one of the records that make up a
// GG_NOTIFY_REPLY80.
struct TStatusRecord
{
    static constexpr int HeadSize = 28;

    quint32 Uid = 0;
    quint32 Status = 0;
    quint8 ImageSize = 0;
    QByteArray Description; // UTF-8

    QByteArray ToBytes() const;
};

// The status word as clients send it: a code in the low byte, bit 8, bit 14 (a description
// goes with it) and bit 15 (friends only). What the server passes on must decode on the other
// side, so a word with any other bit, or an unknown code, is refused.
namespace StatusWord {

constexpr quint32 NotAvailable = 0x01;
constexpr quint32 DescriptionBit = 1u << 14;
constexpr quint32 FriendsOnlyBit = 1u << 15;

bool IsValid(quint32 Word);
bool IsNotAvailable(quint32 Word);
bool IsInvisible(quint32 Word);
bool IsFriendsOnly(quint32 Word);

} // namespace StatusWord
