#pragma once

#include <QByteArray>
#include <QtGlobal>

// The 8-byte header in front of every packet, in both directions: type, then body length,
// both unsigned 32-bit little-endian.
struct Tgg_header
{
    quint32 type = 0;
    quint32 length = 0;

    static constexpr int Size = 8;
    // Bodies above this are a protocol error: no packet of protocol 8.0 comes near it.
    static constexpr quint32 MaxBodyLength = 1024 * 1024;

    QByteArray toBytes() const;
    // Reads the first Size bytes of data; the caller makes sure they are there.
    static Tgg_header fromBytes(const char *data);
};

// Packet types of protocol 8.0 known to the component.
constexpr quint32 GG_WELCOME = 0x01;
constexpr quint32 GG_SEND_MSG_ACK = 0x05;
constexpr quint32 GG_PING = 0x08;
constexpr quint32 GG_LOGIN_FAILED = 0x09;
constexpr quint32 GG_DISCONNECTING = 0x0b;
constexpr quint32 GG_NOTIFY_LAST = 0x10;
constexpr quint32 GG_LIST_EMPTY = 0x12;
constexpr quint32 GG_SEND_MSG80 = 0x2d;
constexpr quint32 GG_RECV_MSG80 = 0x2e;
constexpr quint32 GG_LOGIN80 = 0x31;
constexpr quint32 GG_LOGIN80_OK = 0x35;
constexpr quint32 GG_STATUS80 = 0x36;
constexpr quint32 GG_NOTIFY_REPLY80 = 0x37;
constexpr quint32 GG_NEW_STATUS80 = 0x38;
