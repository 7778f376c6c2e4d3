// The protocol engine through the concrete component, against a loopback fake server: the
// login packet, framing of what arrives, the keep-alive, the notify list, and every way a
// connection can end.
#include "componentharness.h"
#include "rozmowcaerror.h"
#include "user.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QByteArray Version = "Gadu-Gadu Client build 8.0.0.7669";

// "tajne" followed by ą in code page 1250, the bytes as typed.
const QByteArray Password = "tajne\xb9";

// SHA-1 values computed outside this code base (sha1sum):
//   printf 'tajne\xb9\x78\x56\x34\x12' | sha1sum
//   printf '\x78\x56\x34\x12' | sha1sum
//   printf '\xef\xbe\xad\xde' | sha1sum
const QByteArray HashPasswordSeed = "3cfc315bbe2e3e2ec7fc1ae94004bd8456659ab2";
const QByteArray HashSeedOnly = "c0c619003e6cc5c51c1802bf771c064e366950d8";
const QByteArray HashDeadBeef = "35fff375b0adc67863e73b43e9879f81f09799ac";

QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray result;
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

} // namespace

class TestRozmowcaBase : public QObject
{
    Q_OBJECT
private slots:
    void login80WholePacket();
    void login80_data();
    void login80();
    void loginOkOrder();
    void secondWelcomeAndLoginOk();
    void notifyList_data();
    void notifyList();
    void keepAlive();
    void framing_data();
    void framing();
    void malformedBodyIsDroppedAndReported_data();
    void malformedBodyIsDroppedAndReported();
    void handlerErrorDoesNotStopNextPacket();
    void disconnectOrder();
    void failures_data();
    void failures();
    void sendWhileOfflineDoesNothing();
};

// Empty description: a 146-byte packet, every field in place.
void TestRozmowcaBase::login80WholePacket()
{
    ComponentHarness h;
    h.component->SetUID(1234567);
    h.component->SetPassword(Password);
    QVERIFY(h.connect());
    h.server.sendPacket(GG_WELCOME, QByteArray::fromHex("78563412"));
    QVERIFY(h.waitForPackets(1));

    const QByteArray expected = QByteArray::fromHex("31000000" "8a000000") // GG_LOGIN80, 138
                                + QByteArray::fromHex("87d61200")           // 1234567
                                + "pl" + QByteArray::fromHex("02")          // SHA-1
                                + QByteArray::fromHex(HashPasswordSeed) + QByteArray(44, '\0')
                                + QByteArray::fromHex("02000000")           // gsAvailable
                                + QByteArray::fromHex("01000000")           // flags
                                + QByteArray::fromHex("17000000")           // features
                                + QByteArray(12, '\0')                      // addresses, ports
                                + QByteArray::fromHex("ff" "64" "21000000") + Version
                                + QByteArray::fromHex("00000000");          // no description
    QCOMPARE(expected.size(), 146);
    QCOMPARE(h.server.received().toHex(' '), expected.toHex(' '));
}

void TestRozmowcaBase::login80_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QByteArray>("welcome");
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArray>("hashHex");
    QTest::addColumn<QByteArray>("wireDescription");

    const QByteArray seed = QByteArray::fromHex("78563412");
    QTest::newRow("empty description") << Password << seed << QByteArray() << HashPasswordSeed
                                       << QByteArray();
    // 255 letters of two UTF-8 bytes each: 127 whole letters and the first byte of the 128th.
    QTest::newRow("255 x ą cut at byte 255")
        << Password << seed << QByteArray(255, '\xb9') << HashPasswordSeed
        << repeated("\xc4\x85", 127) + "\xc4";
    QTest::newRow("empty password hashes the seed alone")
        << QByteArray() << seed << QByteArray() << HashSeedOnly << QByteArray();
    QTest::newRow("seed bytes in the order received")
        << QByteArray() << QByteArray::fromHex("efbeadde") << QByteArray() << HashDeadBeef
        << QByteArray();
    QTest::newRow("welcome longer than 4 bytes")
        << Password << seed + "\xaa\xbb\xcc" << QByteArray("opis") << HashPasswordSeed
        << QByteArray("opis");
}

void TestRozmowcaBase::login80()
{
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, welcome);
    QFETCH(QByteArray, description);
    QFETCH(QByteArray, hashHex);
    QFETCH(QByteArray, wireDescription);

    ComponentHarness h;
    h.component->SetPassword(password);
    h.component->SetDescription(description);
    QVERIFY(h.connect());
    h.server.sendPacket(GG_WELCOME, welcome);
    QVERIFY(h.waitForPackets(1));
    const FakePacket p = h.packets().at(0);
    QCOMPARE(p.type, GG_LOGIN80);
    QCOMPARE(p.body.size(), 138 + wireDescription.size());
    QCOMPARE(p.body.mid(7, 64).toHex(), hashHex + QByteArray(88, '0'));
    QCOMPARE(p.body.mid(71, 4), le32(description.isEmpty() ? 0x02 : 0x4002));
    QCOMPARE(p.body.mid(97, 37), le32(33) + Version);
    QCOMPARE(p.body.mid(134, 4), le32(quint32(wireDescription.size())));
    QCOMPARE(p.body.mid(138).toHex(' '), wireDescription.toHex(' '));
    QVERIFY(h.errors.isEmpty());
}

// OnLoginOK runs before the notify list leaves and before the component counts as logged
// in: a message sent from inside it reaches the server ahead of GG_LIST_EMPTY.
void TestRozmowcaBase::loginOkOrder()
{
    ComponentHarness h;
    QList<bool> pingingInside;
    h.component->OnLoginOK = [&](QObject *sender) {
        QCOMPARE(sender, h.component.get());
        pingingInside.append(h.component->GetPinging());
        h.component->SendMsg(5, "x");
    };
    QVERIFY(h.connect());
    h.server.sendPacket(GG_WELCOME, le32(1));
    QVERIFY(h.waitForPackets(1));
    h.server.sendPacket(GG_LOGIN80_OK, "body that is not read");
    QVERIFY(h.waitForPackets(3));
    QCOMPARE(pingingInside, QList<bool>{false});
    QCOMPARE(h.packets().at(1).type, GG_SEND_MSG80);
    QCOMPARE(h.packets().at(2).bytes().toHex(' '), "12 00 00 00 00 00 00 00");
    QTRY_VERIFY(h.component->GetPinging());
}

void TestRozmowcaBase::secondWelcomeAndLoginOk()
{
    ComponentHarness h;
    int loginOk = 0;
    h.component->OnLoginOK = [&](QObject *) { ++loginOk; };
    QVERIFY(h.login());
    h.server.sendPacket(GG_WELCOME, le32(7));
    h.server.sendPacket(GG_LOGIN80_OK);
    QVERIFY(h.waitForPackets(4));
    QCOMPARE(h.packets().at(2).type, GG_LOGIN80);
    QCOMPARE(h.packets().at(3).type, GG_LIST_EMPTY);
    QCOMPARE(loginOk, 2);
}

void TestRozmowcaBase::notifyList_data()
{
    QTest::addColumn<QList<quint32>>("contacts");
    QTest::addColumn<QByteArray>("expected"); // the whole packet; empty when none is sent

    QTest::newRow("no contacts") << QList<quint32>{} << QByteArray::fromHex("1200000000000000");
    QTest::newRow("one contact 1234")
        << QList<quint32>{1234} << QByteArray::fromHex("10000000" "05000000" "d204000003");
    QList<quint32> many;
    QByteArray manyBody;
    for (quint32 uid = 1; uid <= 400; ++uid) {
        many.append(uid);
        manyBody += le32(uid) + '\x03';
    }
    QTest::newRow("400 contacts") << many << FakeServer::packet(GG_NOTIFY_LAST, manyBody);
    many.append(401);
    QTest::newRow("401 contacts: nothing sent") << many << QByteArray();
}

void TestRozmowcaBase::notifyList()
{
    QFETCH(QList<quint32>, contacts);
    QFETCH(QByteArray, expected);

    ComponentHarness h;
    for (quint32 uid : contacts)
        h.component->AddUser(uid);
    QVERIFY(h.connect());
    h.server.sendPacket(GG_WELCOME, le32(1));
    QVERIFY(h.waitForPackets(1));
    h.server.sendPacket(GG_LOGIN80_OK);
    QTRY_VERIFY(h.component->GetPinging());
    h.component->SendMsg(1, "after"); // whatever the list, this comes right behind it
    QVERIFY(h.waitForPackets(expected.isEmpty() ? 2 : 3));
    const QList<FakePacket> packets = h.packets();
    if (expected.isEmpty()) {
        QCOMPARE(packets.at(1).type, GG_SEND_MSG80);
    } else {
        QCOMPARE(packets.at(1).bytes().toHex(' '), expected.toHex(' '));
        QCOMPARE(packets.at(2).type, GG_SEND_MSG80);
    }
}

// No ping before GG_LOGIN80_OK, then one about every second, and the timer gone with the
// connection: a later connection that has not logged in gets none.
void TestRozmowcaBase::keepAlive()
{
    ComponentHarness h;
    QVERIFY(h.connect());
    h.server.sendPacket(GG_WELCOME, le32(1));
    QVERIFY(h.server.waitForPackets(1));
    QVERIFY(!h.server.waitForPackets(2, 1300)); // connected, not logged in: silence

    QElapsedTimer clock;
    h.server.sendPacket(GG_LOGIN80_OK);
    clock.start();
    QVERIFY(h.server.waitForPackets(3)); // GG_LIST_EMPTY, first ping
    const qint64 first = clock.elapsed();
    QVERIFY(h.server.waitForPackets(4));
    const qint64 second = clock.elapsed();
    const QList<FakePacket> packets = h.server.packets();
    QCOMPARE(packets.at(2).bytes().toHex(' '), "08 00 00 00 00 00 00 00");
    QCOMPARE(packets.at(3).bytes().toHex(' '), "08 00 00 00 00 00 00 00");
    QVERIFY2(first >= 900, qPrintable(u"first ping after %1 ms"_s.arg(first)));
    QVERIFY2(second - first >= 900, qPrintable(u"pings %1 ms apart"_s.arg(second - first)));

    h.server.closeClient();
    QTRY_VERIFY(!h.component->Active());
    QVERIFY(!h.component->GetPinging());

    QVERIFY(h.connect());
    h.server.sendPacket(GG_WELCOME, le32(1));
    QVERIFY(h.server.waitForPackets(1));
    QVERIFY(!h.server.waitForPackets(2, 1300));
    QVERIFY(h.errors.isEmpty());
}

void TestRozmowcaBase::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QStringList>("events");

    const QByteArray ack = FakeServer::packet(GG_SEND_MSG_ACK, le32(0) + le32(42) + le32(0));
    const QByteArray failed = FakeServer::packet(GG_LOGIN_FAILED);
    const QByteArray disconnecting = FakeServer::packet(GG_DISCONNECTING, "ignored body");

    QTest::newRow("two packets in one write")
        << QList<QByteArray>{failed + disconnecting} << QStringList{u"failed"_s, u"disconnecting"_s};
    QList<QByteArray> bytes;
    for (char c : ack)
        bytes.append(QByteArray(1, c));
    QTest::newRow("one packet in 1-byte writes") << bytes << QStringList{u"ack 42"_s};
    QTest::newRow("split inside the header, then two and a half packets")
        << QList<QByteArray>{ack.left(5), ack.mid(5) + failed + ack.left(10), ack.mid(10)}
        << QStringList{u"ack 42"_s, u"failed"_s, u"ack 42"_s};
    QTest::newRow("unknown type ignored")
        << QList<QByteArray>{FakeServer::packet(0x07, "whatever") + failed}
        << QStringList{u"failed"_s};
    QTest::newRow("GG_LOGIN80_OK body not read")
        << QList<QByteArray>{FakeServer::packet(GG_LOGIN80_OK, QByteArray(40, '\x01'))}
        << QStringList{u"login ok"_s};
}

void TestRozmowcaBase::framing()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QStringList, events);

    ComponentHarness h;
    QStringList seen;
    h.component->OnSendMsg = [&](QObject *, quint32 uid) { seen.append(u"ack %1"_s.arg(uid)); };
    h.component->OnLoginFailed = [&](QObject *) { seen.append(u"failed"_s); };
    h.component->OnDisconnecting = [&](QObject *) { seen.append(u"disconnecting"_s); };
    h.component->OnLoginOK = [&](QObject *) { seen.append(u"login ok"_s); };
    QVERIFY(h.connect());
    for (const QByteArray &chunk : writes) {
        h.server.send(chunk);
        // Paces the writes so that they reach the component as separate reads.
        QTest::qWait(2);
    }
    QVERIFY(h.sync());
    QCOMPARE(seen, events);
    QVERIFY(h.errors.isEmpty());
    // Nothing was answered except what the events themselves send.
    const bool loginOk = events.contains(u"login ok"_s);
    QCOMPARE(h.packets().size(), loginOk ? 1 : 0);
}

// Any body too short for its fixed part, or with a part that runs past its end, is dropped
// whole and reported once; the connection stays and the next packet is handled.
void TestRozmowcaBase::malformedBodyIsDroppedAndReported_data()
{
    QTest::addColumn<quint32>("type");
    QTest::addColumn<QByteArray>("body");

    const QByteArray record1234 = le32(1234) + le32(0x02) + QByteArray(16, '\0') + le32(0);
    QTest::newRow("GG_WELCOME of 3 bytes") << GG_WELCOME << QByteArray("\x01\x02\x03");
    QTest::newRow("GG_SEND_MSG_ACK of 8 bytes") << GG_SEND_MSG_ACK << le32(0) + le32(42);
    QTest::newRow("GG_STATUS80 shorter than its head") << GG_STATUS80 << record1234.left(27);
    QTest::newRow("GG_RECV_MSG80 shorter than its head") << GG_RECV_MSG80 << QByteArray(23, '\0');
    QTest::newRow("GG_RECV_MSG80 plain offset past the body")
        << GG_RECV_MSG80 << le32(5) + le32(0) + le32(0) + le32(8) + le32(26) + le32(25) + "a";
    QTest::newRow("GG_RECV_MSG80 attributes offset past the body")
        << GG_RECV_MSG80 << le32(5) + le32(0) + le32(0) + le32(8) + le32(25) + le32(27) + "a";
    // Head, "a" and its zero, an empty plain part and its zero, then the attributes.
    const QByteArray message = le32(5) + le32(0) + le32(0) + le32(8) + le32(26) + le32(27)
                               + QByteArray("a\0\0", 3);
    QTest::newRow("conference count cut short")
        << GG_RECV_MSG80 << message + QByteArray("\x01\x02\x00", 3);
    QTest::newRow("conference numbers fewer than the count")
        << GG_RECV_MSG80 << message + "\x01" + le32(2) + le32(1111);
    QTest::newRow("GG_NOTIFY_REPLY80 second head cut short")
        << GG_NOTIFY_REPLY80 << record1234 + record1234.left(20);
    QTest::newRow("GG_NOTIFY_REPLY80 description past the body")
        << GG_NOTIFY_REPLY80 << record1234 + le32(1234) + le32(0x02) + QByteArray(16, '\0')
                                    + le32(10) + "abc";
}

void TestRozmowcaBase::malformedBodyIsDroppedAndReported()
{
    QFETCH(quint32, type);
    QFETCH(QByteArray, body);

    ComponentHarness h;
    h.component->AddUser(1234);
    QStringList seen;
    h.component->OnSendMsg = [&](QObject *, quint32 uid) { seen.append(u"ack %1"_s.arg(uid)); };
    h.component->OnUserStatus = [&](QObject *, TUser *) { seen.append(u"status"_s); };
    h.component->OnReceiveMsg = [&](QObject *, quint32, const QByteArray &, const QByteArray &,
                                    const QByteArray &, TDateTime, const QList<quint32> &) {
        seen.append(u"message"_s);
    };
    QVERIFY(h.connect());
    h.server.sendPacket(type, body);
    QVERIFY(h.sync());
    QCOMPARE(seen, QStringList());
    QCOMPARE(h.errors.size(), 1);
    QVERIFY2(h.errors.at(0).startsWith(u"Błąd protokołu"_s), qPrintable(h.errors.at(0)));
    QVERIFY(h.component->Active());
    QCOMPARE(h.component->GetUser(0)->Status, gsNotAvailable);
    QCOMPARE(h.server.received(), QByteArray()); // a short welcome gets no login
}

// An error out of one packet's handling is reported; the packets behind it in the same read
// are still handled.
void TestRozmowcaBase::handlerErrorDoesNotStopNextPacket()
{
    ComponentHarness h;
    QStringList seen;
    h.component->OnLoginFailed = [&](QObject *) { throw ERozmowcaError(u"handler failed"_s); };
    h.component->OnDisconnecting = [&](QObject *) { seen.append(u"disconnecting"_s); };
    QVERIFY(h.connect());
    h.server.send(FakeServer::packet(GG_LOGIN_FAILED) + FakeServer::packet(GG_DISCONNECTING));
    QTRY_COMPARE(seen, QStringList{u"disconnecting"_s});
    QCOMPARE(h.errors, QStringList{u"handler failed"_s});
}

// At the end of a connection: each contact is reset and announced while the keep-alive still
// runs, then OnDisconnect comes last with the component offline.
void TestRozmowcaBase::disconnectOrder()
{
    ComponentHarness h;
    TUser *first = h.component->AddUser(11);
    h.component->AddUser(22);
    QVERIFY(h.login());
    h.server.sendPacket(GG_STATUS80, le32(11) + le32(0x4003) + QByteArray(16, '\0') + le32(4)
                                         + "busy");
    QTRY_COMPARE(first->Status, gsBusy);

    QStringList seen;
    h.component->OnUserStatus = [&](QObject *, TUser *user) {
        seen.append(u"user %1 %2 pinging=%3"_s.arg(user->UID).arg(int(user->Status)).arg(
            h.component->GetPinging()));
    };
    h.component->OnDisconnect = [&](QObject *sender, TCustomWinSocket *) {
        QCOMPARE(sender, h.component.get());
        seen.append(u"disconnect %1 pinging=%2 active=%3"_s.arg(int(h.component->Status()))
                        .arg(h.component->GetPinging())
                        .arg(h.component->Active()));
    };
    h.server.closeClient();
    QTRY_COMPARE(seen.size(), 3);
    const int na = int(gsNotAvailable);
    QCOMPARE(seen, (QStringList{u"user 11 %1 pinging=1"_s.arg(na), u"user 22 %1 pinging=1"_s.arg(na),
                                u"disconnect %1 pinging=0 active=0"_s.arg(na)}));
    QCOMPARE(first->Description, QByteArray());
    QVERIFY(h.errors.isEmpty());
}

// Every way an attempt or a connection can end leaves the component offline with one
// disconnect and the error reported once (none for a normal close); the next
// SetStatus(gsAvailable) connects again.
void TestRozmowcaBase::failures_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("error"); // the start of the reported message; empty for none

    QTest::newRow("refused port") << u"refused"_s << u"Connection refused"_s;
    QTest::newRow("unresolvable name") << u"unresolvable"_s << QString();
    QTest::newRow("peer reset") << u"reset"_s << u"Connection reset by peer"_s;
    QTest::newRow("locator unreachable") << u"locator"_s << u"Lokalizator serwerów: "_s;
    QTest::newRow("oversize body") << u"oversize"_s << u"Błąd protokołu"_s;
    QTest::newRow("peer closes normally") << u"close"_s << u"<none>"_s;
}

void TestRozmowcaBase::failures()
{
    QFETCH(QString, how);
    QFETCH(QString, error);

    ComponentHarness h;
    int disconnects = 0;
    h.component->OnDisconnect = [&](QObject *, TCustomWinSocket *) { ++disconnects; };

    if (how == u"refused") {
        h.component->SetPort(FakeServer::unusedPort());
        h.component->SetStatus(gsAvailable);
    } else if (how == u"unresolvable") {
        h.component->SetHost(u"no-such-host.invalid"_s);
        h.component->SetStatus(gsAvailable);
    } else if (how == u"locator") {
        h.component->SetAutoHost(true);
        h.component->SetLocatorHost(u"127.0.0.1:%1"_s.arg(FakeServer::unusedPort()));
        h.component->SetStatus(gsAvailable);
    } else {
        QVERIFY(h.login());
        if (how == u"reset")
            h.server.resetClient();
        else if (how == u"close")
            h.server.closeClient();
        else // oversize: a header that announces 1 MiB + 1 body bytes
            h.server.send(le32(GG_RECV_MSG80) + le32(1024 * 1024 + 1));
    }

    // A name lookup may wait for a slow resolver.
    QTRY_COMPARE_WITH_TIMEOUT(disconnects, 1, 30000);
    QCOMPARE(h.component->Status(), gsNotAvailable);
    QVERIFY(!h.component->Active());
    QVERIFY(!h.component->GetPinging());
    if (how == u"oversize")
        QVERIFY(h.server.waitForDisconnect());

    // Connecting again works, and no late second report or disconnect has come meanwhile.
    h.component->SetAutoHost(false);
    h.component->SetHost(u"127.0.0.1"_s);
    h.component->SetPort(h.server.port());
    const int connections = h.server.connectionCount();
    QVERIFY(h.connect());
    QCOMPARE(h.server.connectionCount(), connections + 1);
    QCOMPARE(disconnects, 1);
    if (error == u"<none>") {
        QCOMPARE(h.errors, QStringList());
    } else {
        QCOMPARE(h.errors.size(), 1);
        QVERIFY2(h.errors.at(0).startsWith(error), qPrintable(h.errors.at(0)));
    }
}

void TestRozmowcaBase::sendWhileOfflineDoesNothing()
{
    ComponentHarness h;
    h.component->SendMsg(5, "lost");
    h.component->SendPacket({GG_PING, 0}, nullptr);
    QVERIFY(h.connect());
    h.server.sendPacket(GG_WELCOME, le32(1));
    QVERIFY(h.waitForPackets(1));
    QCOMPARE(h.packets().at(0).type, GG_LOGIN80); // nothing queued from before
    QVERIFY(h.errors.isEmpty());
}

QTEST_GUILESS_MAIN(TestRozmowcaBase)
#include "tst_rozmowcabase.moc"
