// The server's packet values, its framer and its account store, without sockets.

#include "accountstore.h"
#include "packetframer.h"
#include "serverpackets.h"

#include <QTest>
#include <QtEndian>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Checks the server's packet parsers, packet builders, stream framer and account store directly
// in-process, with no sockets. The helpers build little-endian bodies field by field at known
// offsets. Malformed cases are made by overwriting single fields at those offsets. TExactBuffer
// copies every parsed input into an allocation of exactly its size, so AddressSanitizer catches
// any read past the end. Parses dispatches on TKind to the three request parsers and keeps only
// whether they accepted. Builder tests compare output with hex literals, framer tests feed streams
// in chunks, and account tests cover both file loading and the login hash check.
QByteArray Le32(quint32 Value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(Value, bytes.data());
    return bytes;
}

// The bytes in a heap block of exactly their size. A QByteArray keeps a terminating zero and
// spare room behind its data, so a read one byte too far would go unnoticed there; here
// AddressSanitizer catches it.
class TExactBuffer
{
public:
    // The bytes are copied into a fresh array of exactly Bytes.size() bytes. For an empty view
    // this is a zero-length array, and View() is then empty.
    explicit TExactBuffer(QByteArrayView Bytes)
        : FData(new char[size_t(Bytes.size())]), FSize(Bytes.size())
    {
        std::copy(Bytes.begin(), Bytes.end(), FData.get());
    }
    // The view borrows FData, so it is only valid while this buffer exists.
    QByteArrayView View() const { return {FData.get(), FSize}; }

private:
    std::unique_ptr<char[]> FData;
    qsizetype FSize;
};

// GG_LOGIN80 as the client builds it: 138 + n bytes.
QByteArray LoginBody(quint32 Uid, const QByteArray &Description)
{
    // Traced offsets: uid at 0, "pl" at 4, hash type at 6, the 64-byte hash at 7, the status word
    // at 71, the version length at 97, the 33-byte version at 101, the description size at 134 and
    // the description from 138. The malformed cases overwrite the fields at 97 and 134.
    return Le32(Uid) + "pl" + '\x02' + QByteArray(64, '\x11') + Le32(0x4002) + Le32(1) +
           Le32(0x17) + QByteArray(12, '\0') + '\xff' + '\x64' + Le32(33) +
           "Gadu-Gadu Client build 8.0.0.7669" + Le32(quint32(Description.size())) + Description;
}

// A 9-byte attribute block, used both as message attributes and as expected parser and builder
// output.
const QByteArray BlackText = QByteArray::fromHex("020600000008000000");

// GG_SEND_MSG80 for the text abc: 37 bytes, plain part at 24, attributes at 28.
QByteArray MessageBody()
{
    // The head is five 4-byte words (recipient 1002, seq 7, a third word 8, plain offset 24,
    // attributes offset 28), taking 20 bytes. The html "abc\0" therefore starts at 20.
    return Le32(1002) + Le32(7) + Le32(8) + Le32(24) + Le32(28) + QByteArray("abc\0abc\0", 8) +
           BlackText;
}

QByteArray StatusBody()
{
    // The status word 0x4002, then a word 1, then the description length 4 and "opis": 16 bytes in
    // all.
    return Le32(0x4002) + Le32(1) + Le32(4) + "opis";
}

enum TKind { Login, Message, Status };

// The parser's error text is thrown away; only acceptance matters here. An unknown kind counts as
// refused.
bool Parses(int Kind, QByteArrayView Body)
{
    QString error;
    switch (Kind) {
    case Login:
        return TLoginRequest::Parse(Body, error).has_value();
    case Message:
        return TMessageRequest::Parse(Body, error).has_value();
    case Status:
        return TStatusChange::Parse(Body, error).has_value();
    }
    return false;
}

} // namespace

class TestServerPackets : public QObject
{
    Q_OBJECT
private slots:
    void wellFormedBodies();
    void everyPrefixStaysInsideTheBody_data();
    void everyPrefixStaysInsideTheBody();
    void malformedBodies_data();
    void malformedBodies();
    void messageParts_data();
    void messageParts();
    void builtBytes_data();
    void builtBytes();
    void statusWords_data();
    void statusWords();

    void framerReassembles_data();
    void framerReassembles();
    void framerRefusesOversizeHeaderAtOnce();
    void framerHoldsAtMostOnePacket();

    void accountsFile_data();
    void accountsFile();
    void loginCheck_data();
    void loginCheck();
};

void TestServerPackets::wellFormedBodies()
{
    QString error;
    const auto login = TLoginRequest::Parse(LoginBody(1001, "opis"), error);
    QVERIFY2(login, qPrintable(error));
    QCOMPARE(login->Uid, 1001u);
    // HashType 2 and ImageSize 255 come from the '\x02' and '\xff' bytes that LoginBody puts at
    // offsets 6 and 96.
    QCOMPARE(login->HashType, 2);
    QCOMPARE(login->Hash, QByteArray(64, '\x11'));
    QCOMPARE(login->Status, 0x4002u);
    QCOMPARE(login->ImageSize, 255);
    QCOMPARE(login->Version, QByteArray("Gadu-Gadu Client build 8.0.0.7669"));
    QCOMPARE(login->Description, QByteArray("opis"));

    const auto status = TStatusChange::Parse(StatusBody(), error);
    QVERIFY2(status, qPrintable(error));
    QCOMPARE(status->Status, 0x4002u);
    QCOMPARE(status->Description, QByteArray("opis"));

    // Each notify-list record is 5 bytes: a number followed by one more byte. A 4-byte body ends
    // partway through a record and is refused.
    const auto list = TNotifyList::Parse(QByteArray::fromHex("d204000003e903000003"), error);
    QVERIFY2(list, qPrintable(error));
    QCOMPARE(list->Numbers, (QList<quint32>{1234, 1001}));
    QVERIFY(!TNotifyList::Parse(QByteArray::fromHex("d2040000"), error));
}

// Every prefix of a well-formed body, each in a block of exactly its size: the parser must
// refuse or accept without reading a byte past the end.
void TestServerPackets::everyPrefixStaysInsideTheBody_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("shortestAccepted");
    // 142 is the 138-byte fixed part plus the 4 bytes of "opis". Every shorter prefix, including
    // the empty body, must be refused.
    QTest::newRow("login") << int(Login) << LoginBody(1001, "opis") << 142;
    QTest::newRow("login without description") << int(Login) << LoginBody(1001, {}) << 138;
    // Attributes run to the end, so a message cut inside them is still a message.
    QTest::newRow("message") << int(Message) << MessageBody() << 28;
    QTest::newRow("status") << int(Status) << StatusBody() << 16;
}

void TestServerPackets::everyPrefixStaysInsideTheBody()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, body);
    QFETCH(int, shortestAccepted);
    // n runs from 0 up to the full size inclusive. Each prefix gets its own exact-size block, so a
    // parser reading one byte too far trips AddressSanitizer instead of reading spare room.
    for (qsizetype n = 0; n <= body.size(); ++n) {
        const TExactBuffer prefix(QByteArrayView(body).first(n));
        QCOMPARE(Parses(kind, prefix.View()), n >= shortestAccepted);
    }
}

void TestServerPackets::malformedBodies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("body");
    QByteArray hugeVersion = LoginBody(1001, {});
    // Offset 97 holds the version length. 0xFFFFFFFF there must be refused instead of wrapping
    // when added to the offset.
    hugeVersion.replace(97, 4, Le32(0xFFFFFFFF));
    QTest::newRow("login version length near 2^32") << int(Login) << hugeVersion;
    QTest::newRow("login description over 255 bytes")
        << int(Login) << LoginBody(1001, QByteArray(256, 'a'));
    QByteArray hugeDescription = LoginBody(1001, "opis");
    hugeDescription.replace(134, 4, Le32(0xFFFFFFFF));
    QTest::newRow("login description size near 2^32") << int(Login) << hugeDescription;

    QByteArray intoHead = MessageBody();
    // Offset 12 is the plain-text offset. 19 points inside the 20-byte head.
    intoHead.replace(12, 4, Le32(19));
    QTest::newRow("message plain offset inside the head") << int(Message) << intoHead;
    QByteArray pastEnd = MessageBody();
    // Offset 16 is the attributes offset. 38 lies past the 37-byte body.
    pastEnd.replace(16, 4, Le32(38));
    QTest::newRow("message attributes past the end") << int(Message) << pastEnd;
    QByteArray wrapping = MessageBody();
    wrapping.replace(12, 4, Le32(0xFFFFFFFF));
    QTest::newRow("message plain offset near 2^32") << int(Message) << wrapping;

    QTest::newRow("status description past the end")
        << int(Status) << Le32(2) + Le32(1) + Le32(5) + "opis";
    QTest::newRow("status description size near 2^32")
        << int(Status) << Le32(2) + Le32(1) + Le32(0xFFFFFFFF) + "opis";
    QTest::newRow("status description over 255 bytes")
        << int(Status) << Le32(2) + Le32(1) + Le32(256) + QByteArray(256, 'a');
}

void TestServerPackets::malformedBodies()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, body);
    const TExactBuffer exact(body);
    QVERIFY(!Parses(kind, exact.View()));
}

void TestServerPackets::messageParts_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("attributes");
    // Only 12 bytes; each row appends its own two offsets, which brings the head to 20 bytes.
    const QByteArray head = Le32(1002) + Le32(7) + Le32(8);
    QTest::newRow("abc") << MessageBody() << QByteArray("abc") << QByteArray("abc") << BlackText;
    QTest::newRow("plain and attributes at the end")
        << head + Le32(24) + Le32(24) + QByteArray("abc\0", 4) << QByteArray("abc") << QByteArray()
        << QByteArray();
    QTest::newRow("html without its zero byte runs to the end")
        << head + Le32(20) + Le32(23) + "abc" << QByteArray("abc") << QByteArray("abc")
        << QByteArray();
    QTest::newRow("utf-8 html and cp1250 plain")
        << head + Le32(23) + Le32(25) + QByteArray("\xc4\x85\0\xb9\0", 5) + BlackText
        << QByteArray("\xc4\x85") << QByteArray("\xb9") << BlackText;
}

void TestServerPackets::messageParts()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, attributes);
    QString error;
    const TExactBuffer exact(body);
    const auto message = TMessageRequest::Parse(exact.View(), error);
    QVERIFY2(message, qPrintable(error));
    QCOMPARE(message->Recipient, 1002u);
    QCOMPARE(message->Seq, 7u);
    QCOMPARE(message->Html, html);
    QCOMPARE(message->Plain, plain);
    QCOMPARE(message->Attributes, attributes);
}

void TestServerPackets::builtBytes_data()
{
    QTest::addColumn<QByteArray>("built");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("welcome") << FramePacket(GG_WELCOME, TWelcome{0x12345678}.ToBody())
                             << QByteArray::fromHex("010000000400000078563412");
    // FramePacket with no body gives only the header, so the expected bytes are 8 long.
    QTest::newRow("empty packet") << FramePacket(GG_LOGIN80_OK)
                                  << QByteArray::fromHex("3500000000000000");
    QTest::newRow("delivery abc")
        << TMessageDelivery{1001, 7, 0x5f5e1000, 8, "abc", "abc", BlackText}.ToBody()
        << QByteArray::fromHex("e90300000700000000105e5f080000001c000000200000006162630061626300"
                               "020600000008000000");
    QTest::newRow("delivery of empty text")
        << TMessageDelivery{1001, 7, 0, 8, {}, {}, {}}.ToBody()
        << QByteArray::fromHex("e9030000070000000000000008000000190000001a0000000000");
    QTest::newRow("ack") << TMessageAck{TMessageAck::Queued, 1002, 7}.ToBody()
                         << QByteArray::fromHex("03000000ea03000007000000");
    QTest::newRow("status record") << TStatusRecord{1001, 0x4002, 0xff, "opis"}.ToBytes()
                                   << QByteArray::fromHex("e903000002400000"
                                                          "00000000000000000000"
                                                          "ff"
                                                          "0000000000"
                                                          "04000000"
                                                          "6f706973");
}

void TestServerPackets::builtBytes()
{
    QFETCH(QByteArray, built);
    QFETCH(QByteArray, expected);
    // Comparing hex strings makes a mismatch print readable differing bytes instead of raw binary.
    QCOMPARE(built.toHex(), expected.toHex());
}

void TestServerPackets::statusWords_data()
{
    QTest::addColumn<quint32>("word");
    QTest::addColumn<bool>("valid");
    QTest::newRow("available") << 0x02u << true;
    QTest::newRow("available with description") << 0x4004u << true;
    QTest::newRow("not available, friends only") << 0x8015u << true;
    QTest::newRow("bit 8") << 0x0102u << true;
    QTest::newRow("do not disturb") << 0x21u << true;
    QTest::newRow("blocked is not for oneself") << 0x06u << false;
    QTest::newRow("unknown code") << 0x07u << false;
    QTest::newRow("zero") << 0x00u << false;
    QTest::newRow("bit 9") << 0x0202u << false;
    QTest::newRow("bit 16") << 0x10002u << false;
}

void TestServerPackets::statusWords()
{
    QFETCH(quint32, word);
    QFETCH(bool, valid);
    QCOMPARE(StatusWord::IsValid(word), valid);
}

void TestServerPackets::framerReassembles_data()
{
    QTest::addColumn<int>("chunk");
    // 10000 is larger than the whole stream, so that row feeds everything in one call. Chunk 1
    // splits every header.
    for (int chunk : {1, 3, 8, 13, 10000})
        QTest::addRow("chunks of %d", chunk) << chunk;
}

void TestServerPackets::framerReassembles()
{
    QFETCH(int, chunk);
    const QByteArray stream = FramePacket(GG_PING) +
                              FramePacket(GG_NOTIFY_LAST, QByteArray::fromHex("d204000003")) +
                              FramePacket(GG_SEND_MSG80, MessageBody());
    TPacketFramer framer;
    QList<TPacketFramer::TPacket> packets;
    // The last slice is cut to whatever is left, so the final chunk may be shorter than the
    // others.
    for (qsizetype at = 0; at < stream.size(); at += chunk)
        packets += framer.Feed(QByteArrayView(stream).sliced(at).first(
            std::min<qsizetype>(chunk, stream.size() - at)));
    QVERIFY(!framer.Failed());
    QCOMPARE(packets.size(), 3);
    QCOMPARE(packets.at(0).Type, GG_PING);
    QCOMPARE(packets.at(0).Body, QByteArray());
    QCOMPARE(packets.at(1).Type, GG_NOTIFY_LAST);
    QCOMPARE(packets.at(1).Body, QByteArray("\xd2\x04\0\0\x03", 5));
    QCOMPARE(packets.at(2).Type, GG_SEND_MSG80);
    QCOMPARE(packets.at(2).Body, MessageBody());
    // Nothing may be left buffered once the last packet is complete.
    QCOMPARE(framer.Buffered(), 0);
}

void TestServerPackets::framerRefusesOversizeHeaderAtOnce()
{
    TPacketFramer framer;
    // A valid ping and the oversize header arrive in one Feed call. The header is rejected as soon
    // as it is read, without waiting for its body.
    const auto packets = framer.Feed(
        FramePacket(GG_PING) + Tgg_header{GG_SEND_MSG80, Tgg_header::MaxBodyLength + 1}.toBytes());
    QCOMPARE(packets.size(), 1); // what came before the bad header still counts
    QVERIFY(framer.Failed());
    // The rejected length, MaxBodyLength + 1, appears in the error as a number.
    QVERIFY(framer.Error().contains(u"1048577"_s));
    QCOMPARE(framer.Buffered(), 0);
    // A framer that has failed stays failed: even a valid packet fed afterwards yields nothing.
    QVERIFY(framer.Feed(FramePacket(GG_PING)).isEmpty());
}

void TestServerPackets::framerHoldsAtMostOnePacket()
{
    TPacketFramer framer;
    // A body of exactly MaxBodyLength is still allowed, and type 0x99 is framed even though it is
    // not one of the named packet types.
    const QByteArray body(Tgg_header::MaxBodyLength, 'x');
    const QByteArray stream = FramePacket(0x99, body) + FramePacket(GG_PING);
    QList<TPacketFramer::TPacket> packets;
    constexpr qsizetype Chunk = 64 * 1024;
    for (qsizetype at = 0; at < stream.size(); at += Chunk) {
        packets += framer.Feed(QByteArrayView(stream).sliced(at).first(
            std::min<qsizetype>(Chunk, stream.size() - at)));
        // After every 64 KiB chunk, the framer may hold at most one header plus one maximum body.
        QVERIFY(framer.Buffered() <= Tgg_header::Size + Tgg_header::MaxBodyLength);
    }
    QVERIFY(!framer.Failed());
    QCOMPARE(packets.size(), 2);
    QCOMPARE(packets.at(0).Body.size(), body.size());
    QCOMPARE(framer.Buffered(), 0);
}

void TestServerPackets::accountsFile_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("accounts");
    QTest::addColumn<QString>("error");
    QTest::newRow("comments, blank lines, CRLF")
        << QByteArray("# accounts\n1001:secret\n\n   # indented\r\n1002:with:colons\r\n \n") << 2
        << QString();
    QTest::newRow("empty password") << QByteArray("1001:") << 1 << QString();
    QTest::newRow("missing colon")
        << QByteArray("1001:secret\nsecret2\n") << 0 << u"accounts.txt:2: expected UID:PASSWORD"_s;
    QTest::newRow("number zero") << QByteArray("0:secret") << 0 << u"accounts.txt:1:"_s;
    QTest::newRow("not a number") << QByteArray("# x\nabc:secret") << 0 << u"accounts.txt:2:"_s;
    QTest::newRow("number over 32 bits")
        << QByteArray("4294967296:secret") << 0 << u"accounts.txt:1:"_s;
    QTest::newRow("number twice") << QByteArray("7:secret\n7:secret2") << 0
                                  << u"accounts.txt:2: number 7 is given twice"_s;
}

void TestServerPackets::accountsFile()
{
    QFETCH(QByteArray, text);
    QFETCH(int, accounts);
    QFETCH(QString, error);
    TAccountStore store;
    QString why;
    // LoadText must succeed exactly for the rows with no expected error. A failure message must
    // start with the file name and line number.
    QCOMPARE(store.LoadText(text, u"accounts.txt"_s, why), error.isEmpty());
    QCOMPARE(store.Count(), accounts);
    QVERIFY2(why.startsWith(error), qPrintable(why));
    QVERIFY2(!why.contains(u"secret"_s), qPrintable(why)); // never a password in an error
}

void TestServerPackets::loginCheck_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<quint32>("uid");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QByteArray>("hash");
    QTest::addColumn<int>("result");
    const QByteArray abcde = QByteArray::fromHex("03de6c570bfe24bfc328ccd7ca46b76eadaf4334");
    const int accepted = int(TAccountStore::TLoginCheck::Accepted);
    const int wrong = int(TAccountStore::TLoginCheck::WrongPassword);
    // SHA-1("abcde"): the password "a" and the seed whose little-endian bytes are "bcde".
    QTest::newRow("ascii") << u"1001:a"_s << 1001u << 0x65646362u << abcde << accepted;
    // A 20-byte digest plus 44 bytes makes 64, the size of the login hash field. Only the first 20
    // bytes are compared.
    QTest::newRow("the 44 bytes after the digest do not count")
        << u"1001:a"_s << 1001u << 0x65646362u << abcde + QByteArray(44, '\x5a') << accepted;
    QTest::newRow("polish letters hashed as code page 1250")
        << u"1001:zażółć"_s << 1001u << 0x12345678u
        << QByteArray::fromHex("f1e7baf377b31c481686445037c88c3e64739dc8") << accepted;
    // With an empty password, the hash input is only the seed's four little-endian bytes.
    QTest::newRow("empty password: the seed alone")
        << u"1001:"_s << 1001u << 0x12345678u
        << QByteArray::fromHex("c0c619003e6cc5c51c1802bf771c064e366950d8") << accepted;
    QTest::newRow("wrong password") << u"1001:b"_s << 1001u << 0x65646362u << abcde << wrong;
    QTest::newRow("other seed") << u"1001:a"_s << 1001u << 0x65646363u << abcde << wrong;
    // A digest one byte short is refused, not compared over its length.
    QTest::newRow("digest cut short")
        << u"1001:a"_s << 1001u << 0x65646362u << abcde.left(19) << wrong;
    // A number that is not in the store gives UnknownNumber even when the hash is correct.
    QTest::newRow("unknown number") << u"1001:a"_s << 1002u << 0x65646362u << abcde
                                    << int(TAccountStore::TLoginCheck::UnknownNumber);
}

void TestServerPackets::loginCheck()
{
    QFETCH(QString, account);
    QFETCH(quint32, uid);
    QFETCH(quint32, seed);
    QFETCH(QByteArray, hash);
    QFETCH(int, result);
    TAccountStore store;
    QString error;
    // Add takes the same "UID:PASSWORD" form as a line of the accounts file and must accept it.
    QVERIFY(store.Add(account, error));
    // The enum is compared as int because the data column holds int values.
    QCOMPARE(int(store.Check(uid, seed, hash)), result);
}

QTEST_GUILESS_MAIN(TestServerPackets)
#include "tst_serverpackets.moc"
