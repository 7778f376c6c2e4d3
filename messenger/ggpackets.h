#pragma once

#include "ggheader.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <array>

// Packet bodies of protocol 8.0: each record with the function that builds its bytes and the
// one that parses them, side by side. Parsers never read outside the body they are given.

// GG_SEND_MSG_ACK: three numbers; bytes after the first 12 are ignored.
struct Tgg_send_msg_ack
{
    quint32 status = 0;
    quint32 recipient = 0;
    quint32 seq = 0;
};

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

// One notify-list entry: 5 bytes on the wire, number then type.
struct Tgg_notify
{
    quint32 uin = 0;
    quint8 dunno1 = 3;
};
using Tgg_notifyArray = QList<Tgg_notify>;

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
