/*
 * Parses client packet bodies into request structs and builds server packet bodies, all
 * little-endian. Parsers read through TBodyReader, whose bounds-checked reads fail instead of
 * running past the body, and report failure as nullopt plus an error text. Builders append
 * fixed-width fields with AppendU32, and FramePacket puts the header in front. StatusWord checks
 * the status words clients send about themselves.
 */
#include "serverpackets.h"

#include <QtEndian>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype MaxDescription = 255;

// Reads a body front to back; every read checks what is left first, so nothing outside the
// body is ever touched.
class TBodyReader
{
public:
    explicit TBodyReader(QByteArrayView Body) : FBody(Body) {}

    qsizetype Remaining() const { return FBody.size() - FPos; }

    bool U8(quint8 &Value)
    {
        if (Remaining() < 1)
            return false;
        Value = quint8(FBody[FPos]);
        FPos += 1;
        return true;
    }
    bool U32(quint32 &Value)
    {
        if (Remaining() < 4)
            return false;
        Value = qFromLittleEndian<quint32>(FBody.data() + FPos);
        FPos += 4;
        return true;
    }
    bool Bytes(qsizetype Count, QByteArray &Value)
    {
        if (Count < 0 || Remaining() < Count)
            return false;
        // Copies the bytes out, so the result stays valid after the body it came from is gone.
        Value = FBody.sliced(FPos, Count).toByteArray();
        FPos += Count;
        return true;
    }
    bool Skip(qsizetype Count)
    {
        if (Count < 0 || Remaining() < Count)
            return false;
        FPos += Count;
        return true;
    }

private:
    QByteArrayView FBody;
    qsizetype FPos = 0;
};

void AppendU32(QByteArray &Out, quint32 Value)
{
    char bytes[4];
    qToLittleEndian<quint32>(Value, bytes);
    Out.append(bytes, 4);
}

// The text from Offset up to its zero byte, or to the end of the body when there is none.
QByteArray ZeroTerminatedAt(QByteArrayView Body, qsizetype Offset)
{
    // An Offset equal to the body size gives an empty text, which the message offsets below allow.
    const QByteArrayView rest = Body.sliced(Offset);
    const qsizetype zero = rest.indexOf('\0');
    return (zero < 0 ? rest : rest.first(zero)).toByteArray();
}

} // namespace

QByteArray FramePacket(quint32 Type, QByteArrayView Body)
{
    // The header carries the body length, which the receiving framer uses to find where the next
    // packet starts.
    QByteArray packet = Tgg_header{Type, quint32(Body.size())}.toBytes();
    packet.append(Body);
    return packet;
}

QByteArray TWelcome::ToBody() const
{
    QByteArray body;
    AppendU32(body, Seed);
    return body;
}

std::optional<TLoginRequest> TLoginRequest::Parse(QByteArrayView Body, QString &Error)
{
    TBodyReader in(Body);
    TLoginRequest login;
    quint32 versionLength = 0;
    quint32 descriptionLength = 0;
    // number, language (2), hash type, hash (64), status, flags, features, local address (4),
    // local port (2), external address (4), external port (2), image size, fixed byte,
    // version length, version, description size, description.
    if (!in.U32(login.Uid) || !in.Skip(2) || !in.U8(login.HashType) ||
        !in.Bytes(HashFieldSize, login.Hash) || !in.U32(login.Status) || !in.U32(login.Flags) ||
        !in.U32(login.Features) || !in.Skip(12) || !in.U8(login.ImageSize) || !in.Skip(1) ||
        !in.U32(versionLength)) {
        Error = u"GG_LOGIN80 body of %1 bytes is shorter than its fixed part"_s.arg(Body.size());
        return std::nullopt;
    }
    // Compared as unsigned 32-bit before it is used as a count, so a length such as 0xFFFFFFFF
    // gets its own message.
    if (versionLength > quint32(in.Remaining()) || !in.Bytes(versionLength, login.Version)) {
        Error = u"GG_LOGIN80 version length %1 runs past the body"_s.arg(versionLength);
        return std::nullopt;
    }
    if (!in.U32(descriptionLength)) {
        Error = u"GG_LOGIN80 body ends before its description size"_s;
        return std::nullopt;
    }
    // A description over 255 bytes is refused even when the body holds that many.
    if (descriptionLength > MaxDescription || descriptionLength > quint32(in.Remaining())) {
        Error = u"GG_LOGIN80 description size %1 is over 255 or runs past the body"_s.arg(
            descriptionLength);
        return std::nullopt;
    }
    // Cannot fail here, since both bounds were just checked; the same holds for the status change
    // below.
    in.Bytes(descriptionLength, login.Description);
    return login;
}

std::optional<TMessageRequest> TMessageRequest::Parse(QByteArrayView Body, QString &Error)
{
    // Five 32-bit fields: recipient, sequence, class and the two offsets.
    constexpr qsizetype HeadSize = 20;
    TBodyReader in(Body);
    TMessageRequest message;
    quint32 offsetPlain = 0;
    quint32 offsetAttributes = 0;
    if (!in.U32(message.Recipient) || !in.U32(message.Seq) || !in.U32(message.MsgClass) ||
        !in.U32(offsetPlain) || !in.U32(offsetAttributes)) {
        Error = u"GG_SEND_MSG80 body of %1 bytes is shorter than its head"_s.arg(Body.size());
        return std::nullopt;
    }
    // An offset into the head, or past the end, cannot name a part.
    const auto fits = [&](quint32 offset) {
        // The upper bound is inclusive, so an offset equal to the body size names an empty part.
        // The size is widened to 64 bits for the compare.
        return offset >= HeadSize && offset <= quint64(Body.size());
    };
    if (!fits(offsetPlain) || !fits(offsetAttributes)) {
        Error =
            u"GG_SEND_MSG80 offsets %1 and %2 do not lie in a body of %3 bytes"_s.arg(offsetPlain)
                .arg(offsetAttributes)
                .arg(Body.size());
        return std::nullopt;
    }
    // The HTML part starts right after the head and runs to its first zero byte. The plain part
    // does the same from its own offset, while the attributes take every byte from theirs to the
    // end.
    message.Html = ZeroTerminatedAt(Body, HeadSize);
    message.Plain = ZeroTerminatedAt(Body, offsetPlain);
    message.Attributes = Body.sliced(offsetAttributes).toByteArray();
    return message;
}

QByteArray TMessageDelivery::ToBody() const
{
    // Six 32-bit fields: sender, sequence, time, class and the two offsets. With Html "hi" and
    // Plain "ok", offsetPlain is 24+2+1 = 27 and offsetAttributes is 27+2+1 = 30; each +1 covers a
    // zero terminator.
    constexpr quint32 HeadSize = 24;
    const quint32 offsetPlain = HeadSize + quint32(Html.size()) + 1;
    const quint32 offsetAttributes = offsetPlain + quint32(Plain.size()) + 1;
    QByteArray body;
    body.reserve(offsetAttributes + Attributes.size());
    AppendU32(body, Sender);
    AppendU32(body, Seq);
    AppendU32(body, Time);
    AppendU32(body, MsgClass);
    AppendU32(body, offsetPlain);
    AppendU32(body, offsetAttributes);
    body.append(Html).append('\0');
    body.append(Plain).append('\0');
    body.append(Attributes);
    return body;
}

QByteArray TMessageAck::ToBody() const
{
    QByteArray body;
    AppendU32(body, Status);
    AppendU32(body, Recipient);
    AppendU32(body, Seq);
    return body;
}

std::optional<TStatusChange> TStatusChange::Parse(QByteArrayView Body, QString &Error)
{
    TBodyReader in(Body);
    TStatusChange change;
    quint32 descriptionLength = 0;
    if (!in.U32(change.Status) || !in.U32(change.Flags) || !in.U32(descriptionLength)) {
        Error = u"GG_NEW_STATUS80 body of %1 bytes is shorter than its head"_s.arg(Body.size());
        return std::nullopt;
    }
    if (descriptionLength > MaxDescription || descriptionLength > quint32(in.Remaining())) {
        Error = u"GG_NEW_STATUS80 description size %1 is over 255 or runs past the body"_s.arg(
            descriptionLength);
        return std::nullopt;
    }
    in.Bytes(descriptionLength, change.Description);
    return change;
}

std::optional<TNotifyList> TNotifyList::Parse(QByteArrayView Body, QString &Error)
{
    // An empty body counts as a whole number of entries and gives an empty list. Only the first 4
    // bytes of each entry are read, as the number.
    if (Body.size() % EntrySize != 0) {
        Error = u"notify list body of %1 bytes is not a whole number of entries"_s.arg(Body.size());
        return std::nullopt;
    }
    TNotifyList list;
    list.Numbers.reserve(Body.size() / EntrySize);
    for (qsizetype at = 0; at < Body.size(); at += EntrySize)
        list.Numbers.append(qFromLittleEndian<quint32>(Body.data() + at));
    return list;
}

QByteArray TStatusRecord::ToBytes() const
{
    QByteArray record;
    record.reserve(HeadSize + Description.size());
    AppendU32(record, Uid);
    AppendU32(record, Status);
    // The fixed part before the description is 4+4+10+1+5+4 = 28 bytes. The two runs of zeros are
    // written as padding around the image size.
    record.append(10, '\0');
    record.append(char(ImageSize));
    record.append(5, '\0');
    AppendU32(record, quint32(Description.size()));
    record.append(Description);
    return record;
}

namespace StatusWord {

namespace {
constexpr quint32 CodeMask = 0xFF;
// A word with any bit outside these is refused by IsValid.
constexpr quint32 KnownBits = CodeMask | (1u << 8) | DescriptionBit | FriendsOnlyBit;
// Codes a client may announce for itself: each status without and with a description.
constexpr std::array<quint32, 12> OwnCodes{0x01, 0x15, 0x02, 0x04, 0x03, 0x05,
                                           0x14, 0x16, 0x17, 0x18, 0x21, 0x22};
} // namespace

bool IsValid(quint32 Word)
{
    // For example, code 0x02 with FriendsOnlyBit set passes, while code 0x07 fails, as does any
    // word with a bit outside KnownBits.
    if (Word & ~KnownBits)
        return false;
    const quint32 code = Word & CodeMask;
    return std::find(OwnCodes.begin(), OwnCodes.end(), code) != OwnCodes.end();
}

bool IsNotAvailable(quint32 Word)
{
    // Only the low byte is compared, so the description and friends-only bits do not change the
    // answer; the same holds for IsInvisible.
    const quint32 code = Word & CodeMask;
    return code == 0x01 || code == 0x15;
}

bool IsInvisible(quint32 Word)
{
    const quint32 code = Word & CodeMask;
    return code == 0x14 || code == 0x16;
}

bool IsFriendsOnly(quint32 Word)
{
    // This is independent of the code byte, so it can be set together with any status.
    return Word & FriendsOnlyBit;
}

} // namespace StatusWord
