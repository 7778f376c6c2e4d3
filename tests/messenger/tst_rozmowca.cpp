// The concrete component against loopback fakes: status and description, messages, contacts'
// presence, the locator step of connecting, and destruction.
#include "componentharness.h"
#include "rozmowcaerror.h"
#include "unixtime.h"
#include "user.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// This is the attribute block the component appends after the plain part of every message it
// sends. The receive tests also expect it back unchanged as attributes; the tests treat it as
// opaque bytes.
const QByteArray BlackText = QByteArray::fromHex("020600000008000000");

// Local wall-clock seconds counted as if they were UTC, computed without the component.
qint64 localSecondsAsUtc()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Relabels the local date and time as UTC, so the result runs ahead of the true epoch seconds
    // by the local offset. For example, at 12:00 in a zone two hours east it gives the seconds of
    // 12:00 UTC, 7200 more than the real count.
    return QDateTime(now.date(), now.time(), Qt::UTC).toSecsSinceEpoch();
}

// A GG_RECV_MSG80 body with the offsets of its parts filled in.
QByteArray message(quint32 sender, quint32 time, const QByteArray &html, const QByteArray &plain,
                   const QByteArray &attributes)
{
    // The head is six 32-bit words, 24 bytes, so the html part starts at 24 and the plain part
    // follows the html and its zero. For html "hej" that is 24 + 3 + 1 = 28.
    const quint32 plainOffset = 24 + html.size() + 1;
    // With plain "hej" the attributes start at 28 + 3 + 1 = 32; both offsets count from the start
    // of the body.
    const quint32 attributesOffset = plainOffset + plain.size() + 1;
    // The head holds, in order: sender, a word fixed at 1, time, a word fixed at 8, and the two
    // offsets. The html and plain parts then each end with a zero byte, while the attributes have
    // none.
    return le32(sender) + le32(1) + le32(time) + le32(8) + le32(plainOffset)
           + le32(attributesOffset) + html + '\0' + plain + '\0' + attributes;
}

QByteArray statusRecord(quint32 uid, quint32 status, quint8 imageSize, const QByteArray &description)
{
    // Each contact gets a 28-byte head: uid, status word, 10 zero bytes, the image size at byte
    // 18, 5 more zeros and the description length. The description follows, and the same layout
    // serves GG_STATUS80 and GG_NOTIFY_REPLY80.
    return le32(uid) + le32(status) + QByteArray(10, '\0') + char(imageSize) + QByteArray(5, '\0')
           + le32(quint32(description.size())) + description;
}

QString userState(const TUser *u)
{
    // Gives one line per contact, holding the status as its enum number, the friends-only and
    // bit-8 flags as 0 or 1, and the image size. The description is read as Latin-1, so a code
    // page 1250 byte shows as the code point of the same value: ą (0xb9) appears as U+00B9.
    return u"%1 s%2 fo%3 b8%4 img%5 '%6'"_s.arg(u->UID)
        .arg(int(u->Status))
        .arg(int(u->FriendsOnly))
        .arg(int(u->StatusBit8))
        .arg(u->ImageSize)
        .arg(QString::fromLatin1(u->Description));
}

} // namespace

// Every slot builds its own ComponentHarness, so no state carries over between rows or slots.
class TestRozmowca : public QObject
{
    Q_OBJECT
private slots:
    void sendMsg_data();
    void sendMsg();
    void newStatus80_data();
    void newStatus80();
    void settersSendOnlyRealChanges();
    void statusErrors();
    void descriptionSetInsideLoginOkWaitsForNextLogin();
    void receiveMsg_data();
    void receiveMsg();
    void receiveMsgWithoutHandler();
    void contactStatus_data();
    void contactStatus();
    void addAndDeleteUsers();
    void locatorRequest_data();
    void locatorRequest();
    void locatorReply_data();
    void locatorReply();
    void connectWhileLocatorPendingStartsAgain();
    void destroyLoggedIn();
    void destroyWhileConnecting();
};

void TestRozmowca::sendMsg_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected"); // the body without the sequence number (bytes 4-7)

    // The head holds recipient, sequence, a word fixed at 8 and two offsets, 20 bytes in all.
    // "abc" and its zero fill bytes 20 to 23, so plain starts at 24 (0x18) and attributes at 28
    // (0x1c), giving 20 + 4 + 4 + 9 = 37 bytes.
    QTest::newRow("abc: 37 bytes")
        << QByteArray("abc")
        << QByteArray::fromHex("05000000" "08000000" "18000000" "1c000000") + "abc" + '\0' + "abc"
               + '\0' + BlackText;
    // Empty text still gets both zero bytes, so the offsets are 21 and 22 and the size is 20 + 1 +
    // 1 + 9 = 31.
    QTest::newRow("empty: 31 bytes")
        << QByteArray()
        << QByteArray::fromHex("05000000" "08000000" "15000000" "16000000" "00" "00") + BlackText;
    // The text is in code page 1250. The html part carries it as UTF-8, so the single byte 0xb9
    // becomes c4 85 there, while the plain part keeps b9. That gives offsets 23 and 25 and 34
    // bytes.
    QTest::newRow("ą: 34 bytes")
        << QByteArray("\xb9")
        << QByteArray::fromHex("05000000" "08000000" "17000000" "19000000" "c48500" "b900")
               + BlackText;
    // Nothing is escaped or converted: the same six bytes go into both parts, giving offsets 20 +
    // 7 = 27 and 27 + 7 = 34.
    QTest::newRow("markup and line breaks unchanged")
        << QByteArray("<b>&\r\n")
        << QByteArray::fromHex("05000000" "08000000" "1b000000" "22000000") + "<b>&\r\n" + '\0'
               + "<b>&\r\n" + '\0' + BlackText;
}

void TestRozmowca::sendMsg()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);

    ComponentHarness h;
    QVERIFY(h.login());
    // The bounds are taken just around the call, so the sequence number must be the local time in
    // seconds, counted as if it were UTC, at the moment of sending.
    const qint64 before = localSecondsAsUtc();
    h.component->SendMsg(5, text);
    const qint64 after = localSecondsAsUtc() + 1; // the sequence number rounds to the nearest
    QVERIFY(h.waitForPackets(3));
    // The packet sits at index 2 because the login packet and the notify list always come first.
    const FakePacket sent = h.packets().at(2);
    QCOMPARE(sent.type, GG_SEND_MSG80);
    QCOMPARE(sent.body.size(), expected.size() + 4);
    // Bytes 4 to 7 are cut out so the rest can be compared exactly; the sequence, which depends on
    // the time, is checked separately below.
    QCOMPARE((sent.body.left(4) + sent.body.mid(8)).toHex(' '), expected.toHex(' '));
    const auto seq = qint32(qFromLittleEndian<quint32>(sent.body.constData() + 4));
    QVERIFY2(seq >= before && seq <= after, qPrintable(u"seq %1"_s.arg(seq)));
}

void TestRozmowca::newStatus80_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<bool>("friendsOnly");
    QTest::addColumn<bool>("receiveURLS");
    QTest::addColumn<QByteArray>("expected");

    // Status word 0x4002 is code 0x02 with bit 14 set for the description. Then come flags 1, the
    // description length 4 and its bytes.
    QTest::newRow("available with a description")
        << int(gsAvailable) << QByteArray("opis") << false << false
        << QByteArray::fromHex("02400000" "01000000" "04000000") + "opis";
    // Friends only sets bit 15 (0x8003) and receiving links sets bit 23 of the flags (0x00800001).
    // There is no description, so the length is 0.
    QTest::newRow("busy, friends only, links")
        << int(gsBusy) << QByteArray() << true << true
        << QByteArray::fromHex("03800000" "01008000" "00000000");
    QTest::newRow("not available with a description")
        << int(gsNotAvailable) << QByteArray("opis") << false << false
        << QByteArray::fromHex("01400000" "01000000" "04000000") + "opis";
    // 127 copies of c4 85 plus a lone c4 make 255 bytes. The 255 code page 1250 letters become 510
    // UTF-8 bytes, and the cut at 255 falls inside a letter.
    QByteArray cut;
    for (int i = 0; i < 127; ++i)
        cut += "\xc4\x85";
    QTest::newRow("255 x ą cut at byte 255")
        << int(gsInvisible) << QByteArray(255, '\xb9') << false << false
        << QByteArray::fromHex("14400000" "01000000" "ff000000") + cut + '\xc4';
}

// While logged in each effective change sends the whole current state; the last packet
// carries all four settings.
void TestRozmowca::newStatus80()
{
    QFETCH(int, status);
    QFETCH(QByteArray, description);
    QFETCH(bool, friendsOnly);
    QFETCH(bool, receiveURLS);
    QFETCH(QByteArray, expected);

    ComponentHarness h;
    QVERIFY(h.login());
    h.component->SetDescription(description);
    h.component->SetFriendsOnly(friendsOnly);
    h.component->SetReceiveURLS(receiveURLS);
    h.component->SetStatus(TGGStatus(status));
    // Once this message reaches the server, every status packet sent before it has arrived too, so
    // the last one found is the final state.
    h.component->SendMsg(1, "marker");
    QTRY_VERIFY(!h.server.packetsOfType(GG_SEND_MSG80).isEmpty());
    const QList<FakePacket> sent = h.server.packetsOfType(GG_NEW_STATUS80);
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.last().body.toHex(' '), expected.toHex(' '));
}

void TestRozmowca::settersSendOnlyRealChanges()
{
    ComponentHarness h;
    // Offline, the status already held starts nothing.
    h.component->SetStatus(gsNotAvailable);
    QVERIFY(!h.component->Socket()->Opened());
    // Assignment keeps at most 255 bytes.
    h.component->SetDescription(QByteArray(300, 'd'));
    QCOMPARE(h.component->Description(), QByteArray(255, 'd'));

    QVERIFY(h.login());
    h.component->SetDescription(QByteArray(300, 'd')); // the same 255 bytes
    // Of the next four calls only the last changes anything. Login already made the status
    // available, and friends-only and links both start off, so only SetFriendsOnly(true) sends a
    // packet.
    h.component->SetStatus(gsAvailable);
    h.component->SetFriendsOnly(false);
    h.component->SetReceiveURLS(false);
    h.component->SetFriendsOnly(true);
    h.component->SendMsg(1, "marker");
    QTRY_COMPARE(h.server.packetsOfType(GG_SEND_MSG80).size(), 1);
    QCOMPARE(h.packets().size(), 4); // login, list, one status, the marker
    // 0xc002 is 0x02 for available, plus bit 14 for the stored description and bit 15 for friends
    // only.
    QCOMPARE(h.packets().at(2).body.left(4), le32(0xc002));
}

void TestRozmowca::statusErrors()
{
    ComponentHarness h;
    try {
        // gsBlocked can be decoded from a code but cannot be set. The refusal comes before any
        // state change, so the status stays not available and no connection opens.
        h.component->SetStatus(gsBlocked);
        QFAIL("no error");
    } catch (const ERozmowcaError &e) {
        QCOMPARE(e.message(), u"Nie można ustawić podanego statusu."_s);
    }
    QCOMPARE(h.component->Status(), gsNotAvailable);
    QVERIFY(!h.component->Socket()->Opened());

    QVERIFY(h.login());
    QVERIFY_THROWS_EXCEPTION(ERozmowcaError, h.component->SetStatus(gsBlocked));
    // Value 7 lies outside the enum and is refused the same way. The status stays available and no
    // status packet leaves, so the marker ends up as the third packet.
    QVERIFY_THROWS_EXCEPTION(ERozmowcaError, h.component->SetStatus(TGGStatus(7)));
    QCOMPARE(h.component->Status(), gsAvailable);
    h.component->SendMsg(1, "marker");
    QTRY_COMPARE(h.packets().size(), 3);
    QCOMPARE(h.packets().at(2).type, GG_SEND_MSG80);
}

// Inside OnLoginOK the component is not yet logged in: a description set there is stored and
// goes out with the next login, not at once.
void TestRozmowca::descriptionSetInsideLoginOkWaitsForNextLogin()
{
    ComponentHarness h;
    // The handler runs during login and changes the stored description, but the check below shows
    // no status packet goes out for it.
    h.component->OnLoginOK = [&](QObject *) { h.component->SetDescription("nowy"); };
    QVERIFY(h.login());
    h.component->SendMsg(1, "marker");
    QTRY_COMPARE(h.packets().size(), 3);
    QCOMPARE(h.packets().at(2).type, GG_SEND_MSG80);
    QCOMPARE(h.component->Description(), QByteArray("nowy"));

    // Closing from the server side ends this connection; the following login must then carry the
    // description set earlier.
    h.server.closeClient();
    QTRY_VERIFY(!h.component->Active());
    QVERIFY(h.connect());
    h.server.sendPacket(GG_WELCOME, le32(1));
    QVERIFY(h.waitForPackets(1));
    // In the login body the status word sits at offset 71 and the description length at 134, with
    // the description after it. 0x4002 shows bit 14 set now that a description exists.
    QCOMPARE(h.packets().at(0).body.mid(71, 4), le32(0x4002));
    QCOMPARE(h.packets().at(0).body.mid(134), le32(4) + "nowy");
}

void TestRozmowca::receiveMsg_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<double>("time");
    QTest::addColumn<QList<quint32>>("conference");

    // Time 0 maps to 25569.0 and 86400 seconds add exactly 1.0, so the time is handed over as a
    // count of days.
    QTest::newRow("the exact 9-byte attribute block")
        << message(77, 86400, "\xc4\x85 <b>", "\xb9 <b>", BlackText) << QByteArray("\xc4\x85 <b>")
        << QByteArray("\xb9 <b>") << BlackText << 25570.0 << QList<quint32>{};
    // An attribute block that starts with 0x01 carries a count and then that many contact numbers.
    // These are taken out as the conference list, and only the bytes after them are passed on as
    // attributes.
    QTest::newRow("conference block")
        << message(77, 0, "hej", "hej", "\x01" + le32(2) + le32(1111) + le32(2222) + BlackText)
        << QByteArray("hej") << QByteArray("hej") << BlackText << 25569.0
        << QList<quint32>{1111, 2222};
    // With a count of 0, the 0x01 and the four count bytes are consumed and "xyz" remains.
    QTest::newRow("conference count 0")
        << message(77, 0, "a", "b", "\x01" + le32(0) + "xyz") << QByteArray("a") << QByteArray("b")
        << QByteArray("xyz") << 25569.0 << QList<quint32>{};
    // A 0x01 that is not the first byte is not read as a conference option, so the whole block
    // passes through.
    QTest::newRow("conference option only at the start")
        << message(77, 0, "a", "b", "\x02\x01" + le32(1)) << QByteArray("a") << QByteArray("b")
        << QByteArray("\x02\x01") + le32(1) << 25569.0 << QList<quint32>{};
    // 0xffffffff is read as a signed −1: one second, or 1/86400 of a day, before 25569.0.
    QTest::newRow("negative time")
        << message(77, 0xffffffff, "a", "b", {}) << QByteArray("a") << QByteArray("b")
        << QByteArray() << 25569.0 - 1.0 / 86400 << QList<quint32>{};
    // Parts end at the body's end when no zero byte comes; offsets equal to the length are
    // empty parts.
    QTest::newRow("offsets at the end")
        << le32(77) + le32(1) + le32(0) + le32(8) + le32(27) + le32(27) + "abc" << QByteArray("abc")
        << QByteArray() << QByteArray() << 25569.0 << QList<quint32>{};
}

void TestRozmowca::receiveMsg()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, attributes);
    QFETCH(double, time);
    QFETCH(QList<quint32>, conference);

    ComponentHarness h;
    int calls = 0;
    // The handler checks every argument itself, and the call count below proves it ran exactly
    // once.
    h.component->OnReceiveMsg = [&](QObject *sender, quint32 uid, const QByteArray &htmlMessage,
                                    const QByteArray &plainMessage, const QByteArray &attrs,
                                    TDateTime when, const QList<quint32> &conf) {
        ++calls;
        QCOMPARE(sender, h.component.get());
        QCOMPARE(uid, 77u);
        QCOMPARE(htmlMessage.toHex(' '), html.toHex(' '));
        QCOMPARE(plainMessage.toHex(' '), plain.toHex(' '));
        QCOMPARE(attrs.toHex(' '), attributes.toHex(' '));
        QCOMPARE(when, time);
        QCOMPARE(conf, conference);
    };
    // Only a connection is made, with no login, yet the message is still handled.
    QVERIFY(h.connect());
    h.server.sendPacket(GG_RECV_MSG80, body);
    QVERIFY(h.sync());
    QCOMPARE(calls, 1);
    QCOMPARE(h.errors, QStringList());
}

void TestRozmowca::receiveMsgWithoutHandler()
{
    ComponentHarness h;
    QVERIFY(h.connect());
    h.server.sendPacket(GG_RECV_MSG80, message(77, 0, "a", "b", BlackText));
    QVERIFY(h.sync());
    QCOMPARE(h.errors, QStringList());
    // With no OnReceiveMsg set, the packet is read and dropped: no error is reported and nothing
    // at all is sent back.
    QCOMPARE(h.server.received(), QByteArray());
}

// Contacts 1234, 1234 (a duplicate) and 55: what each status packet does to them.
void TestRozmowca::contactStatus_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QList<quint32>>("events");
    QTest::addColumn<QString>("error");

    // New contacts hold the not-available status, shown as s2, with no flags, no image and no
    // description.
    const QString untouched1234 = u"1234 s2 fo0 b80 img0 ''"_s;
    const QString untouched55 = u"55 s2 fo0 b80 img0 ''"_s;

    // 0x4104 decodes to available; bit 8 is kept in StatusBit8 and bit 14 marks the description,
    // and image size 0x20 shows as img32. Only the first of the two 1234 entries is updated and
    // announced.
    QTest::newRow("GG_STATUS80: bits 8 and 14, first duplicate only")
        << GG_STATUS80 << statusRecord(1234, 0x4104, 0x20, "opis")
        << QStringList{u"1234 s1 fo0 b81 img32 'opis'"_s, untouched1234, untouched55}
        << QList<quint32>{1234} << QString();
    // The length field says 15 bytes, but the stored description stops at the zero byte, so "tail"
    // is dropped.
    QTest::newRow("GG_STATUS80: description ends at a zero byte")
        << GG_STATUS80 << statusRecord(55, 0x8003, 0, QByteArray("0123456789\0tail", 15))
        << QStringList{untouched1234, untouched1234, u"55 s3 fo1 b80 img0 '0123456789'"_s}
        << QList<quint32>{55} << QString();
    // ą arrives as UTF-8 c4 85 and is stored as 0xb9. 中 has no code page 1250 form and becomes
    // '?'. The status 0x4014 decodes to invisible.
    QTest::newRow("GG_STATUS80: UTF-8 to code page 1250, '?' for what it lacks")
        << GG_STATUS80 << statusRecord(55, 0x4014, 0, "\xc4\x85\xe4\xb8\xad") // ą, then 中
        << QStringList{untouched1234, untouched1234, u"55 s5 fo0 b80 img0 '\u00b9?'"_s}
        << QList<quint32>{55} << QString();
    // An incomplete UTF-8 sequence at the end leaves the whole description empty, not "ab".
    QTest::newRow("GG_STATUS80: cut inside a character")
        << GG_STATUS80 << statusRecord(55, 0x02, 0, "ab\xc4")
        << QStringList{untouched1234, untouched1234, u"55 s1 fo0 b80 img0 ''"_s}
        << QList<quint32>{55} << QString();
    // A uid that is not in the list changes nothing, announces nothing and raises no error.
    QTest::newRow("GG_STATUS80: unknown number")
        << GG_STATUS80 << statusRecord(999, 0x02, 0, "x")
        << QStringList{untouched1234, untouched1234, untouched55} << QList<quint32>{} << QString();
    // The first record is 28 + 300 bytes long. The next record is found after all 300 description
    // bytes even though only 255 are kept. Announcements follow the order of the records: 55, then
    // 1234.
    QTest::newRow("GG_NOTIFY_REPLY80: second record found after a 300-byte description")
        << GG_NOTIFY_REPLY80
        << statusRecord(55, 0x02, 0, QByteArray(300, 'x')) + statusRecord(1234, 0x03, 1, "y")
        << QStringList{u"1234 s3 fo0 b80 img1 'y'"_s, untouched1234,
                       u"55 s1 fo0 b80 img0 '"_s + QString(255, u'x') + u"'"_s}
        << QList<quint32>{55, 1234} << QString();
    QTest::newRow("GG_NOTIFY_REPLY80: empty") << GG_NOTIFY_REPLY80 << QByteArray()
        << QStringList{untouched1234, untouched1234, untouched55} << QList<quint32>{} << QString();
    // 0x0200 does not decode, so handling stops at the first record with one error reported. The
    // record for 1234 behind it is never applied, and nothing is announced.
    QTest::newRow("GG_NOTIFY_REPLY80: a status that does not decode stops the rest")
        << GG_NOTIFY_REPLY80
        << statusRecord(55, 0x0200, 0, "x") + statusRecord(1234, 0x03, 0, "y")
        << QStringList{untouched1234, untouched1234, untouched55} << QList<quint32>{}
        << u"Nieznany rodzaj statusu."_s;
}

void TestRozmowca::contactStatus()
{
    QFETCH(quint32, type);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, states);
    QFETCH(QList<quint32>, events);
    QFETCH(QString, error);

    ComponentHarness h;
    h.component->AddUser(1234);
    // The list keeps duplicates, so UserCount is 3 and both 1234 entries are reported by GetUser.
    h.component->AddUser(1234);
    h.component->AddUser(55);
    QList<quint32> seen;
    h.component->OnUserStatus = [&](QObject *, TUser *user) { seen.append(user->UID); };
    QVERIFY(h.connect());
    h.server.sendPacket(type, body);
    QVERIFY(h.sync());
    QStringList actual;
    // States are read in list order, which is the order of the AddUser calls.
    for (int i = 0; i < h.component->UserCount(); ++i)
        actual.append(userState(h.component->GetUser(i)));
    QCOMPARE(actual, states);
    QCOMPARE(seen, events);
    QCOMPARE(h.errors, error.isEmpty() ? QStringList() : QStringList{error});
}

// The list owns its contacts; each addition and removal is announced, a removal while the
// contact still exists.
void TestRozmowca::addAndDeleteUsers()
{
    ComponentHarness h;
    QStringList seen;
    h.component->OnAddUser = [&](QObject *, TUser *u) { seen.append(u"add %1"_s.arg(u->UID)); };
    h.component->OnDeleteUser = [&](QObject *, TUser *u) {
        seen.append(u"delete %1 %2"_s.arg(u->UID).arg(u->Data));
    };
    // The second argument is stored in Data, which the delete announcement reports as 7.
    TUser *first = h.component->AddUser(1234, 7);
    h.component->AddUser(55);
    // A new contact starts with NotifyType 3 and the not-available status.
    QCOMPARE(first->NotifyType, quint8(3));
    QCOMPARE(first->Status, gsNotAvailable);
    // The removal is announced while the contact still exists, so the handler can still read its
    // UID and Data.
    h.component->DeleteUser(1234);
    h.component->DeleteUser(999); // nobody: nothing
    QCOMPARE(seen, (QStringList{u"add 1234"_s, u"add 55"_s, u"delete 1234 7"_s}));
    QCOMPARE(h.component->UserCount(), 1);
    QCOMPARE(h.component->GetUser(0)->UID, 55u);
    // Indexes are checked: with one contact left, index 1 throws std::out_of_range.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, h.component->GetUser(1));
}

void TestRozmowca::locatorRequest_data()
{
    QTest::addColumn<quint32>("uid");
    QTest::addColumn<QByteArray>("fmnumber");
    QTest::newRow("0") << 0u << QByteArray("0");
    QTest::newRow("a number") << 1234567u << QByteArray("1234567");
    // The UID is written as a signed 32-bit number: 3000000000 − 4294967296 = −1294967296.
    QTest::newRow("above 2^31, read as signed") << 3000000000u << QByteArray("-1294967296");
}

void TestRozmowca::locatorRequest()
{
    QFETCH(quint32, uid);
    QFETCH(QByteArray, fmnumber);

    ComponentHarness h;
    FakeServer locator;
    // The locator takes the request but never answers, so the component keeps waiting for it.
    locator.setHttpSilent();
    h.component->SetAutoHost(true);
    h.component->SetLocatorHost(locator.endpoint());
    h.component->SetUID(uid);
    // With AutoHost on, going available first sends an HTTP request to the locator instead of
    // opening the login connection.
    h.component->SetStatus(gsAvailable);
    QTRY_VERIFY(!locator.request().isEmpty());
    // The request line carries the UID as fmnumber and fixed query fields, and the Host header
    // repeats the locator endpoint.
    QCOMPARE(locator.received(),
             "GET /appsvc/appmsg_ver8.asp?fmnumber=" + fmnumber
                 + "&lastmsg=0&version=8.0.0.7669 HTTP/1.1\r\nConnection: Keep-Alive\r\nHost: "
                 + locator.endpoint().toLatin1() + "\r\n\r\n");
    QVERIFY(!h.component->Active()); // nothing opens while the locator has not answered
}

void TestRozmowca::locatorReply_data()
{
    QTest::addColumn<QByteArray>("reply"); // PORT stands for the login server's port
    QTest::addColumn<bool>("connects");
    QTest::addColumn<QString>("error");

    // The third word, host:port, becomes Host and Port, and the login connection opens there.
    QTest::newRow("four words")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"
                      "0 0 127.0.0.1:PORT 127.0.0.1\r\n")
        << true << QString();
    // A single address with no port sets Host and leaves Port unchanged; the checks below expect
    // it to equal the login server's port.
    QTest::newRow("one word keeps the port")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n127.0.0.1") << true << QString();
    // Here the only host:port is the fourth word. The attempt fails with the conversion error
    // shown, Host and Port keep their earlier values and no login connection is made.
    QTest::newRow("':' after the last space")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\n0 0 127.0.0.1 127.0.0.1:PORT") << false
        << u"'' is not a valid integer value"_s;
    // A reply with no status line or headers is still read as the address line.
    QTest::newRow("no blank line") << QByteArray("0 0 127.0.0.1:PORT 127.0.0.1") << true << QString();
}

void TestRozmowca::locatorReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, connects);
    QFETCH(QString, error);

    ComponentHarness h;
    FakeServer locator;
    // PORT is replaced with the fake login server's real port before the reply is served.
    locator.setHttpReply(reply.replace("PORT", QByteArray::number(h.server.port())));
    h.component->SetAutoHost(true);
    h.component->SetLocatorHost(locator.endpoint());
    if (!connects) {
        // These preset values are what the failing row must leave untouched.
        h.component->SetHost(u"old.example"_s);
        h.component->SetPort(1);
    }
    int disconnects = 0;
    h.component->OnDisconnect = [&](QObject *, TCustomWinSocket *) { ++disconnects; };
    // The locator step runs asynchronously, so the checks below wait with QTRY rather than
    // checking at once.
    h.component->SetStatus(gsAvailable);

    if (connects) {
        QTRY_VERIFY(h.component->Active());
        QCOMPARE(h.server.connectionCount(), 1);
        QCOMPARE(h.component->Host(), u"127.0.0.1"_s);
        QCOMPARE(h.component->Port(), int(h.server.port()));
        QCOMPARE(h.errors, QStringList());
    } else {
        // A bad locator answer ends in exactly one OnDisconnect, with the error reported once and
        // the status back to not available.
        QTRY_COMPARE(disconnects, 1);
        QCOMPARE(h.errors, QStringList{error});
        QCOMPARE(h.component->Status(), gsNotAvailable);
        QCOMPARE(h.component->Host(), u"old.example"_s);
        QCOMPARE(h.component->Port(), 1);
        QCOMPARE(h.server.connectionCount(), 0);
        QVERIFY(!h.component->Socket()->Opened());
    }
}

// A new status while the locator is still asking abandons that request and asks again.
void TestRozmowca::connectWhileLocatorPendingStartsAgain()
{
    ComponentHarness h;
    FakeServer locator;
    locator.setHttpSilent();
    h.component->SetAutoHost(true);
    h.component->SetLocatorHost(locator.endpoint());
    h.component->SetStatus(gsAvailable);
    QTRY_VERIFY(!locator.request().isEmpty());
    // The spy is created before the second SetStatus so that the closing of the first locator
    // connection cannot be missed.
    QSignalSpy closed(&locator, &FakeServer::clientDisconnected);
    h.component->SetStatus(gsBusy);
    QTRY_COMPARE(locator.connectionCount(), 2);
    // The close may already be counted or may still be on its way; both outcomes are accepted.
    QVERIFY(closed.count() == 1 || closed.wait());
    // The second request is also left unanswered, so nothing connects and no error is reported.
    QVERIFY(!h.component->Active());
    QCOMPARE(h.errors, QStringList());
}

// A logged-in component says goodbye with a not-available status and closes; no
// OnDisconnect runs during destruction.
void TestRozmowca::destroyLoggedIn()
{
    ComponentHarness h;
    int disconnects = 0;
    h.component->OnDisconnect = [&](QObject *, TCustomWinSocket *) { ++disconnects; };
    // Friends-only is set before login so that it appears in the goodbye status.
    h.component->SetFriendsOnly(true);
    QVERIFY(h.login());
    // Destroying the component sends the goodbye status and then closes the connection.
    h.component.reset();
    QVERIFY(h.server.waitForDisconnect());
    QVERIFY(h.waitForPackets(3));
    const FakePacket last = h.packets().at(2);
    // After the header type comes length 12, then status word 0x8001 (code 0x01 for not available,
    // plus bit 15 for friends only), flags 1 and description length 0.
    QCOMPARE(last.bytes().toHex(' '),
             "38 00 00 00 0c 00 00 00 01 80 00 00 01 00 00 00 00 00 00 00");
    QCOMPARE(disconnects, 0);
}

// A component that is connecting is not logged in: its end opens nothing new, neither a
// locator request nor a login connection, and raises nothing.
void TestRozmowca::destroyWhileConnecting()
{
    ComponentHarness h;
    FakeServer locator;
    locator.setHttpSilent();
    h.component->SetAutoHost(true);
    h.component->SetLocatorHost(locator.endpoint());
    int disconnects = 0;
    h.component->OnDisconnect = [&](QObject *, TCustomWinSocket *) { ++disconnects; };
    // The attempt stops at the silent locator, so the login server never sees a connection.
    h.component->SetStatus(gsAvailable);
    QTRY_VERIFY(!locator.request().isEmpty());
    // Destruction closes the pending locator connection without opening another, and without an
    // OnDisconnect or an error.
    h.component.reset();
    QVERIFY(locator.waitForDisconnect());
    // A count of 1 shows that no new locator request was started during destruction.
    QCOMPARE(locator.connectionCount(), 1);
    QCOMPARE(h.server.connectionCount(), 0);
    QCOMPARE(disconnects, 0);
    QCOMPARE(h.errors, QStringList());
}

QTEST_GUILESS_MAIN(TestRozmowca)
#include "tst_rozmowca.moc"
