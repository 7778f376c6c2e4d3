/*
 * Builds the bodies of outgoing packets and parses incoming ones, every number a little-endian
 * 32-bit field at a fixed offset. Builders append fields in wire order and convert descriptions
 * from cp1250 to UTF-8 through Codec. Parsers first check that the body is long enough and that
 * each offset or declared length stays inside it, returning nullopt when it does not. Contact
 * status records share one reader for their 28-byte head, used both for a single status and for a
 * list of them.
 */
#include "ggpackets.h"

#include "codec.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

void appendLE32(QByteArray &bytes, quint32 value)
{
    char le[4];
    qToLittleEndian<quint32>(value, le);
    bytes.append(le, 4);
}

// No bounds check here: callers first make sure that offset plus 4 fits in bytes.
quint32 readLE32(QByteArrayView bytes, qsizetype offset)
{
    return qFromLittleEndian<quint32>(bytes.data() + offset);
}

// The text from offset up to its zero byte, or up to the end of the body.
QByteArray zeroEnded(QByteArrayView body, qsizetype offset)
{
    // An offset equal to the body's size gives an empty text.
    const QByteArrayView rest = body.sliced(offset);
    const qsizetype zero = rest.indexOf('\0');
    return (zero < 0 ? rest : rest.first(zero)).toByteArray();
}

// Sent in the login body after its 32-bit length, with no terminating zero.
constexpr QByteArrayView ClientVersion = "Gadu-Gadu Client build 8.0.0.7669";

// Reads one 28-byte head into record; the caller has checked that it is there.
void readHead(QByteArrayView head, Tgg_notify_reply80 &record)
{
    record.uin = readLE32(head, 0);
    record.status = readLE32(head, 4);
    std::memcpy(record.reserved1.data(), head.data() + 8, record.reserved1.size());
    record.image_size = quint8(head[18]);
    std::memcpy(record.reserved2.data(), head.data() + 19, record.reserved2.size());
    record.descr_size = readLE32(head, 24);
}

} // namespace

std::optional<quint32> ParseWelcome(QByteArrayView Body)
{
    // A body shorter than one 32-bit field is rejected.
    if (Body.size() < 4)
        return std::nullopt;
    return readLE32(Body, 0);
}

QByteArray DescriptionToWire(const QByteArray &Description)
{
    // The 255-byte limit applies to the UTF-8 bytes, not to characters.
    return Codec::cp1250ToUtf8(Description).left(255);
}

QByteArray Login80Body(quint32 UID, const QByteArray &Hash, quint32 Status, quint32 Flags,
                       quint32 Features, quint8 ImageSize, const QByteArray &Description)
{
    const QByteArray description = DescriptionToWire(Description);
    QByteArray body;
    // 138 is the fixed part: 4 for UID, 2 language, 1 hash type, 64 hash, 12 for status, flags and
    // features, 12 address bytes, 2 single bytes, 4 version length, 33 version bytes and 4
    // description length.
    body.reserve(138 + description.size());
    appendLE32(body, UID);
    body.append("pl", 2);
    body.append(char(2)); // SHA-1
    // The hash field is always 64 bytes: a shorter hash is zero-padded, a longer one cut.
    QByteArray hash(64, '\0');
    std::copy_n(Hash.constData(), std::min<qsizetype>(Hash.size(), 64), hash.data());
    body.append(hash);
    appendLE32(body, Status);
    appendLE32(body, Flags);
    appendLE32(body, Features);
    body.append(12, '\0'); // local and external address and port
    body.append(char(ImageSize));
    body.append(char(0x64));
    appendLE32(body, quint32(ClientVersion.size()));
    body.append(ClientVersion);
    appendLE32(body, quint32(description.size()));
    body.append(description);
    return body;
}

QByteArray NewStatus80Body(quint32 Status, quint32 Flags, const QByteArray &Description)
{
    const QByteArray description = DescriptionToWire(Description);
    QByteArray body;
    // Status, flags and the description length take 12 bytes.
    body.reserve(12 + description.size());
    appendLE32(body, Status);
    appendLE32(body, Flags);
    appendLE32(body, quint32(description.size()));
    body.append(description);
    return body;
}

std::optional<Tgg_send_msg_ack> ParseSendMsgAck(QByteArrayView Body)
{
    if (Body.size() < 12)
        return std::nullopt;
    return Tgg_send_msg_ack{readLE32(Body, 0), readLE32(Body, 4), readLE32(Body, 8)};
}

QByteArray SendMsg80Body(quint32 UID, quint32 Seq, const QByteArray &HTMLMessage,
                         const QByteArray &PlainMessage, const QByteArray &Attributes)
{
    const auto html = quint32(HTMLMessage.size());
    const auto plain = quint32(PlainMessage.size());
    QByteArray body;
    // 20 bytes of fields plus the two zero terminators.
    body.reserve(22 + HTMLMessage.size() + PlainMessage.size() + Attributes.size());
    appendLE32(body, UID);
    appendLE32(body, Seq);
    appendLE32(body, 8); // message class
    // Offsets count from the body's start: the HTML begins at 20 and ends with a zero, so a 5-byte
    // HTML puts the plain text at 26 and, with 3 plain bytes, the attributes at 30.
    appendLE32(body, html + 21);
    appendLE32(body, html + 21 + plain + 1);
    body.append(HTMLMessage).append('\0');
    body.append(PlainMessage).append('\0');
    body.append(Attributes);
    return body;
}

std::optional<Tgg_recv_msg80> ParseRecvMsg80(QByteArrayView Body)
{
    // Six 32-bit fields come before the HTML text, which starts at byte 24.
    constexpr qsizetype Head = 24;
    if (Body.size() < Head)
        return std::nullopt;
    Tgg_recv_msg80 msg;
    msg.sender = readLE32(Body, 0);
    msg.seq = readLE32(Body, 4);
    msg.time = readLE32(Body, 8);
    msg.msgclass = readLE32(Body, 12);
    msg.offset_plain = readLE32(Body, 16);
    msg.offset_attributes = readLE32(Body, 20);
    // An offset may equal the body's size, giving an empty part; one beyond it rejects the packet.
    if (msg.offset_plain > quint64(Body.size()) || msg.offset_attributes > quint64(Body.size()))
        return std::nullopt;
    msg.html_message = zeroEnded(Body, Head);
    msg.plain_message = zeroEnded(Body, msg.offset_plain);
    msg.attributes = Body.sliced(msg.offset_attributes).toByteArray();
    return msg;
}

std::optional<TConferenceSplit> SplitConference(const QByteArray &Attributes)
{
    // Attributes that do not begin with byte 0x01, empty ones included, carry no conference list
    // and pass through whole.
    if (Attributes.isEmpty() || Attributes.at(0) != 0x01)
        return TConferenceSplit{{}, Attributes};
    if (Attributes.size() < 5)
        return std::nullopt;
    // Widened to 64 bits so that 5 + 4 * count cannot wrap; count 2 needs 13 bytes, with numbers
    // at 5 and 9 and the attributes from 13.
    const quint64 count = readLE32(Attributes, 1);
    const quint64 end = 5 + 4 * count;
    if (end > quint64(Attributes.size()))
        return std::nullopt;
    TConferenceSplit split;
    split.conference.reserve(qsizetype(count));
    for (quint64 i = 0; i < count; ++i)
        split.conference.append(readLE32(Attributes, qsizetype(5 + 4 * i)));
    split.attributes = Attributes.sliced(qsizetype(end));
    return split;
}

QByteArray NotifyBody(const Tgg_notifyArray &NotifyList)
{
    QByteArray body;
    // Each entry takes 5 bytes: its 32-bit number, then one byte.
    body.reserve(5 * NotifyList.size());
    for (const Tgg_notify &entry : NotifyList) {
        appendLE32(body, entry.uin);
        body.append(char(entry.dunno1));
    }
    return body;
}

QByteArray Tgg_notify_reply80::descriptionBytes() const
{
    // The text ends at the first zero byte, or fills the whole array if it has none.
    const auto zero = std::find(description.begin(), description.end(), '\0');
    return QByteArray(description.data(), zero - description.begin());
}

std::optional<Tgg_notify_reply80> ParseStatus80(QByteArrayView Body)
{
    constexpr qsizetype Head = Tgg_notify_reply80::HeadSize;
    if (Body.size() < Head)
        return std::nullopt;
    Tgg_notify_reply80 record;
    readHead(Body, record);
    // The description is whatever follows the head; its size field is not used here.
    const qsizetype n = std::min<qsizetype>(Body.size() - Head, Tgg_notify_reply80::DescriptionArea);
    // A description longer than DescriptionArea is cut to fit the array.
    std::memcpy(record.description.data(), Body.data() + Head, size_t(n));
    return record;
}

std::optional<Tgg_notify_reply80Array> ParseNotifyReply80(QByteArrayView Body)
{
    constexpr qsizetype Head = Tgg_notify_reply80::HeadSize;
    Tgg_notify_reply80Array records;
    qsizetype pos = 0;
    // Records follow one another with no separator, each a 28-byte head plus descr_size
    // description bytes; an empty body gives an empty list.
    while (pos < Body.size()) {
        if (Body.size() - pos < Head)
            return std::nullopt;
        Tgg_notify_reply80 record;
        readHead(Body.sliced(pos, Head), record);
        pos += Head;
        // A declared size past the body's end rejects the whole reply; a size above
        // DescriptionArea is still skipped in full below, only its start being kept.
        if (record.descr_size > quint64(Body.size() - pos))
            return std::nullopt;
        const qsizetype n =
            std::min<qsizetype>(record.descr_size, Tgg_notify_reply80::DescriptionArea);
        std::memcpy(record.description.data(), Body.data() + pos, size_t(n));
        pos += record.descr_size;
        records.append(record);
    }
    return records;
}
