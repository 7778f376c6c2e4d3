// The parsers of received bodies, fed bytes directly: boundaries and malformed bodies. None may
// read outside the body; a malformed one gives no record at all.
#include "ggpackets.h"

#include <QTest>
#include <QtEndian>

#include <vector>

namespace {

// Four bytes holding value in little-endian order, the byte order of the packet bodies.
QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// A 24-byte head of a received message: six little-endian words, with sender 77 first and time 3
// third. The last two are the plain-text and attribute offsets, counted from the start of the
// body.
QByteArray head(quint32 plainOffset, quint32 attributesOffset)
{
    return le32(77) + le32(2) + le32(3) + le32(8) + le32(plainOffset) + le32(attributesOffset);
}

// A status record: a 28-byte head, then the description. The head holds uin, status 0x02, ten zero
// bytes, image size 7, five zero bytes and the declared description size, which need not match the
// bytes that follow.
QByteArray record(quint32 uid, quint32 descriptionSize, const QByteArray &description)
{
    return le32(uid) + le32(0x02) + QByteArray(10, '\0') + '\x07' + QByteArray(5, '\0')
           + le32(descriptionSize) + description;
}

// The body's bytes in a heap block of exactly their size, so that the address sanitizer
// catches a read past the end (a QByteArray has a terminating zero behind its bytes).
struct Exact
{
    // The bytes are copied into a vector, whose storage ends exactly at the last byte.
    explicit Exact(const QByteArray &bytes) : data(bytes.begin(), bytes.end()) {}
    QByteArrayView view() const { return QByteArrayView(data.data(), qsizetype(data.size())); }
    std::vector<char> data;
};

} // namespace

using Strings = QList<QByteArray>;

class TestGGPackets : public QObject
{
    Q_OBJECT
private slots:
    void fixedBodies();
    void recvMsg80_data();
    void recvMsg80();
    void splitConference_data();
    void splitConference();
    void status80_data();
    void status80();
    void notifyReply80_data();
    void notifyReply80();
};

void TestGGPackets::fixedBodies()
{
    // Three bytes cannot hold the seed word. With enough bytes, anything after the first four is
    // ignored.
    QCOMPARE(ParseWelcome(QByteArray("\x01\x02\x03")), std::nullopt);
    QCOMPARE(ParseWelcome(le32(0x12345678) + "xy"), 0x12345678u);
    // Eleven bytes is one short of the three words status, recipient and seq; a fourth word is
    // ignored.
    QVERIFY(!ParseSendMsgAck(QByteArray(11, '\0')));
    const auto ack = ParseSendMsgAck(le32(1) + le32(2) + le32(3) + le32(4));
    QVERIFY(ack);
    QCOMPARE(ack->status, 1u);
    QCOMPARE(ack->recipient, 2u);
    QCOMPARE(ack->seq, 3u);
}

void TestGGPackets::recvMsg80_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<Strings>("parts"); // html, plain, attributes

    // The html "abc\0" sits at 24..27, the plain "de\0" at offset 28, and the attributes at offset
    // 31, for a 33-byte body.
    QTest::newRow("well formed") << head(28, 31) + QByteArray("abc\0de\0\x02\x03", 9) << true
                                 << Strings{"abc", "de", "\x02\x03"};
    QTest::newRow("head only, offsets at its end")
        << head(24, 24) << true << Strings{"", "", ""};
    // Body bytes 24.. are "ab\0cd\0ef". The html runs from 24 to the zero at 26, giving "ab".
    // Plain starts at 25 and gives "b". The attributes start at 30 and run to the body's end,
    // giving "ef".
    QTest::newRow("parts bounded by zero bytes, not offsets")
        << head(25, 30) + QByteArray("ab\0cd\0ef", 8) << true
        << Strings{"ab", "b", "ef"};
    // An offset equal to the body's size is allowed and gives an empty part.
    QTest::newRow("no zero byte: parts end at the body's end")
        << head(27, 27) + "abc" << true << Strings{"abc", "", ""};
    // Offset 20 points at the head's own attribute-offset word, 24 = 0x18, so the plain text reads
    // that byte and stops at the zero after it.
    QTest::newRow("plain offset inside the head")
        << head(20, 24) << true << Strings{"", QByteArray("\x18", 1), ""};
    QTest::newRow("shorter than the head") << head(24, 24).left(23) << false << Strings{};
    // The body is 27 bytes long: offset 27 would be accepted, 28 is rejected.
    QTest::newRow("plain offset past the body") << head(28, 27) + "abc" << false << Strings{};
    QTest::newRow("attributes offset past the body") << head(27, 28) + "abc" << false << Strings{};
    // The largest offset is rejected rather than wrapping around.
    QTest::newRow("offset 0xffffffff") << head(0xffffffff, 24) << false << Strings{};
}

void TestGGPackets::recvMsg80()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(Strings, parts);

    const Exact bytes(body);
    const auto msg = ParseRecvMsg80(bytes.view());
    QCOMPARE(bool(msg), valid);
    if (!valid)
        return;
    QCOMPARE(msg->sender, 77u);
    QCOMPARE(msg->time, 3u);
    QCOMPARE(msg->html_message, parts.at(0));
    QCOMPARE(msg->plain_message, parts.at(1));
    QCOMPARE(msg->attributes, parts.at(2));
}

void TestGGPackets::splitConference_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<quint32>>("conference");
    QTest::addColumn<QByteArray>("attributes");

    // A block that does not open with the conference byte 0x01 is kept whole as attributes.
    const QByteArray black = QByteArray::fromHex("020600000008000000");
    QTest::newRow("empty") << QByteArray() << true << QList<quint32>{} << QByteArray();
    QTest::newRow("no conference") << black << true << QList<quint32>{} << black;
    // 0x01, then a count, then that many numbers; whatever follows is the attributes.
    QTest::newRow("two numbers") << "\x01" + le32(2) + le32(1111) + le32(2222) + black << true
                                 << QList<quint32>{1111, 2222} << black;
    // A count of 0 is valid, and everything after it, here "x", is attributes.
    QTest::newRow("count 0") << "\x01" + le32(0) + "x" << true << QList<quint32>{}
                             << QByteArray("x");
    // The conference byte needs a full count word behind it.
    QTest::newRow("option byte alone") << QByteArray("\x01") << false << QList<quint32>{}
                                       << QByteArray();
    QTest::newRow("count cut short") << QByteArray("\x01\x01\x00\x00", 4) << false
                                     << QList<quint32>{} << QByteArray();
    QTest::newRow("fewer numbers than the count")
        << "\x01" + le32(2) + le32(1111) << false << QList<quint32>{} << QByteArray();
    // The count must fit the bytes present: four bytes cannot hold 0xffffffff numbers.
    QTest::newRow("count 0xffffffff") << "\x01" + le32(0xffffffff) + le32(1) << false
                                      << QList<quint32>{} << QByteArray();
}

void TestGGPackets::splitConference()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, valid);
    QFETCH(QList<quint32>, conference);
    QFETCH(QByteArray, attributes);

    const auto split = SplitConference(block);
    QCOMPARE(bool(split), valid);
    if (!valid)
        return;
    QCOMPARE(split->conference, conference);
    QCOMPARE(split->attributes, attributes);
}

void TestGGPackets::status80_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("description");

    QTest::newRow("head only") << record(5, 0, {}) << true << QByteArray();
    // A single status body keeps the description bytes that are present, even when the declared
    // size, 99, is larger.
    QTest::newRow("short description, zeros behind it") << record(5, 99, "abc") << true
                                                        << QByteArray("abc");
    // A zero byte ends the description even inside the declared size.
    QTest::newRow("zero byte after 10 bytes")
        << record(5, 15, QByteArray("0123456789\0rest", 15)) << true << QByteArray("0123456789");
    QTest::newRow("longer than the area: 255 bytes kept")
        << record(5, 300, QByteArray(300, 'x')) << true << QByteArray(255, 'x');
    // 27 bytes is one short of the 28-byte record head.
    QTest::newRow("shorter than the head") << record(5, 0, {}).left(27) << false << QByteArray();
}

void TestGGPackets::status80()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QByteArray, description);

    const Exact bytes(body);
    const auto reply = ParseStatus80(bytes.view());
    QCOMPARE(bool(reply), valid);
    if (!valid)
        return;
    QCOMPARE(reply->uin, 5u);
    QCOMPARE(reply->status, 0x02u);
    QCOMPARE(reply->image_size, quint8(7));
    QCOMPARE(reply->descriptionBytes(), description);
    // The area is zero behind the bytes copied in.
    for (qsizetype i = body.size() - 28; i < Tgg_notify_reply80::DescriptionArea; ++i)
        QCOMPARE(reply->description[i], '\0');
}

void TestGGPackets::notifyReply80_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<quint32>>("uins");
    QTest::addColumn<Strings>("descriptions");

    QTest::newRow("empty") << QByteArray() << true << QList<quint32>{} << Strings{};
    // The record is stepped over by its full declared 300 bytes, though only 255 are kept, so the
    // second record is found at the right place.
    QTest::newRow("300-byte description, then the next record")
        << record(1, 300, QByteArray(300, 'x')) + record(2, 1, "y") << true
        << QList<quint32>{1, 2} << Strings{QByteArray(255, 'x'), "y"};
    // A cut second record makes the whole reply invalid, the good first one included.
    QTest::newRow("second head cut short") << record(1, 0, {}) + record(2, 0, {}).left(27) << false
                                           << QList<quint32>{} << Strings{};
    // Unlike a single status body, a record in a list may not declare more description than the
    // body holds: 4 declared, 3 present.
    QTest::newRow("description past the body") << record(1, 4, "abc") << false
                                                << QList<quint32>{} << Strings{};
    // A huge declared size is rejected rather than wrapping the position around.
    QTest::newRow("description size 0xffffffff") << record(1, 0xffffffff, "abc") << false
                                                 << QList<quint32>{} << Strings{};
}

void TestGGPackets::notifyReply80()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, valid);
    QFETCH(QList<quint32>, uins);
    QFETCH(Strings, descriptions);

    const Exact bytes(body);
    const auto replies = ParseNotifyReply80(bytes.view());
    QCOMPARE(bool(replies), valid);
    if (!valid)
        return;
    // Sizes are compared first, so at(i) stays in range in the loop.
    QCOMPARE(replies->size(), uins.size());
    for (qsizetype i = 0; i < uins.size(); ++i) {
        QCOMPARE(replies->at(i).uin, uins.at(i));
        QCOMPARE(replies->at(i).descriptionBytes(), descriptions.at(i));
    }
}

QTEST_GUILESS_MAIN(TestGGPackets)
#include "tst_ggpackets.moc"
