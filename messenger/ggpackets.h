#pragma once

#include "ggheader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <array>
#include <optional>

// Packet bodies of protocol 8.0: each record with the function that builds its bytes and the
// one that parses them, side by side. Parsers never read outside the body they are given.
//
// A malformed body - shorter than its fixed part, or with a part that runs past its end - is
// not used at all: the parser gives std::nullopt, and the component drops the packet and
// reports a protocol error while keeping the connection. No packet is ever delivered with
// made-up (zero or empty) parts.

// GG_WELCOME: the seed, from the first 4 bytes; longer bodies are fine.
std::optional<quint32> ParseWelcome(QByteArrayView Body);

// GG_LOGIN80. Description is in code page 1250; it goes out in UTF-8 cut at byte 255.
QByteArray Login80Body(quint32 UID, const QByteArray &Hash, quint32 Status, quint32 Flags,
                       quint32 Features, quint8 ImageSize, const QByteArray &Description);
// Code page 1250 to UTF-8, cut to the first 255 bytes (even inside a character).
QByteArray DescriptionToWire(const QByteArray &Description);

// GG_NEW_STATUS80: status word, flags word, description size, description.
QByteArray NewStatus80Body(quint32 Status, quint32 Flags, const QByteArray &Description);

// GG_SEND_MSG_ACK: three numbers; bytes after the first 12 are ignored.
struct Tgg_send_msg_ack
{
    quint32 status = 0;
    quint32 recipient = 0;
    quint32 seq = 0;
};
std::optional<Tgg_send_msg_ack> ParseSendMsgAck(QByteArrayView Body);

// GG_SEND_MSG80: HTMLMessage already in UTF-8; PlainMessage and Attributes byte for byte.
QByteArray SendMsg80Body(quint32 UID, quint32 Seq, const QByteArray &HTMLMessage,
                         const QByteArray &PlainMessage, const QByteArray &Attributes);

// GG_RECV_MSG80 as the dispatch hands it on. The two parts are copies of the body's bytes up
// to their zero byte (or the body's end); attributes run from their offset to the body's end.
struct Tgg_recv_msg80
{
    quint32 sender = 0;
    quint32 seq = 0;
    quint32 time = 0;
    quint32 msgclass = 0;
    quint32 offset_plain = 0;
    quint32 offset_attributes = 0;
    QByteArray html_message;
    QByteArray plain_message;
    QByteArray attributes;
};
// Malformed: a body shorter than its 24-byte head, or an offset past the end of the body.
std::optional<Tgg_recv_msg80> ParseRecvMsg80(QByteArrayView Body);

// A received attribute block with the conference list split off its start.
struct TConferenceSplit
{
    QList<quint32> conference;
    QByteArray attributes;
};
// Malformed: a block that starts with the conference option but is too short for its count.
std::optional<TConferenceSplit> SplitConference(const QByteArray &Attributes);

// One notify-list entry: 5 bytes on the wire, number then type.
struct Tgg_notify
{
    quint32 uin = 0;
    quint8 dunno1 = 3;
};
using Tgg_notifyArray = QList<Tgg_notify>;
// The entries back to back: the body of GG_NOTIFY_LAST.
QByteArray NotifyBody(const Tgg_notifyArray &NotifyList);

// One contact status record: the 28-byte head as on the wire and a zero-filled 255-byte
// description area.
struct Tgg_notify_reply80
{
    static constexpr int HeadSize = 28;
    static constexpr int DescriptionArea = 255;

    quint32 uin = 0;
    quint32 status = 0;
    std::array<quint8, 10> reserved1{};
    quint8 image_size = 0;
    std::array<quint8, 5> reserved2{};
    quint32 descr_size = 0;
    std::array<char, DescriptionArea> description{};

    // The description area up to its first zero byte.
    QByteArray descriptionBytes() const;
};
using Tgg_notify_reply80Array = QList<Tgg_notify_reply80>;

// GG_STATUS80: the first 283 bytes over a zeroed record. Malformed: shorter than the head.
std::optional<Tgg_notify_reply80> ParseStatus80(QByteArrayView Body);
// GG_NOTIFY_REPLY80: records back to back, each head followed by its whole description (at
// most 255 bytes of it kept). Malformed: a head or a description running past the body.
std::optional<Tgg_notify_reply80Array> ParseNotifyReply80(QByteArrayView Body);
