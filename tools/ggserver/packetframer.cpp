/*
 * Appends each read to a buffer and walks it with an offset, taking whole packets until a header
 * or body is incomplete. The consumed bytes are then dropped in one remove, and an incomplete tail
 * stays for the next Feed.
 */
#include "packetframer.h"

#include "ggheader.h"

using namespace Qt::StringLiterals;

QList<TPacketFramer::TPacket> TPacketFramer::Feed(QByteArrayView Bytes)
{
    QList<TPacket> packets;
    if (Failed())
        return packets;
    FBuffer.append(Bytes);

    qsizetype at = 0;
    while (FBuffer.size() - at >= Tgg_header::Size) {
        const Tgg_header header = Tgg_header::fromBytes(FBuffer.constData() + at);
        // The limit is checked on the header alone, before waiting for the body. The buffer is
        // cleared so a failed stream holds nothing.
        if (header.length > Tgg_header::MaxBodyLength) {
            FError = u"packet 0x%1 declares a body of %2 bytes, over the limit of %3"_s
                         .arg(header.type, 2, 16, QChar(u'0'))
                         .arg(header.length)
                         .arg(Tgg_header::MaxBodyLength);
            FBuffer.clear();
            return packets;
        }
        if (FBuffer.size() - at - Tgg_header::Size < qsizetype(header.length))
            break;
        packets.append({header.type, FBuffer.sliced(at + Tgg_header::Size, header.length)});
        at += Tgg_header::Size + header.length;
    }
    FBuffer.remove(0, at);
    return packets;
}
