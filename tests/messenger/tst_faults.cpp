// The component against servers that misbehave: a login server that stops answering half-way
// through the login, ends the connection in the middle of a packet or stops reading what it is
// sent, and a server locator that answers slowly, byte by byte, or with garbage. Each time the
// attempt ends with one disconnect and one error, and the next attempt logs in.
#include "componentharness.h"
#include "serverlocator.h"
#include "tricklelocator.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A locator reply that points at the fake login server.
QByteArray ReplyFor(const FakeServer &server)
{
    return "HTTP/1.0 200 OK\r\n\r\n0 0 127.0.0.1:" + QByteArray::number(server.port()) +
           " 127.0.0.1";
}

// The harness's component, pointed at its own fake server again and logged in.
bool LogsInAgain(ComponentHarness &h)
{
    h.component->SetAutoHost(false);
    h.component->SetHost(u"127.0.0.1"_s);
    h.component->SetPort(h.server.port());
    h.component->SetLoginTimeout(TRozmowcaBase::DefaultLoginTimeout);
    return h.login();
}

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT
private slots:
    void loginStalls_data();
    void loginStalls();
    void loginInTimeIsNotCut();
    void closedMidPacket_data();
    void closedMidPacket();
    void serverThatStopsReading();
    void locatorTrickles_data();
    void locatorTrickles();
    void locatorGarbage_data();
    void locatorGarbage();
};

// A server that accepts the connection and then stops answering, at any step of the login,
// does not hold the attempt for ever: past the login limit the connection is closed and the
// user told why.
void TestFaults::loginStalls_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("no GG_WELCOME") << u"welcome"_s;
    QTest::newRow("no answer to GG_LOGIN80") << u"login"_s;
    QTest::newRow("GG_LOGIN_FAILED, connection left open") << u"failed"_s;
}

void TestFaults::loginStalls()
{
    QFETCH(QString, step);

    ComponentHarness h;
    h.component->SetLoginTimeout(2000);
    int disconnects = 0;
    int refusals = 0;
    h.component->OnDisconnect = [&](QObject *, TCustomWinSocket *) { ++disconnects; };
    h.component->OnLoginFailed = [&](QObject *) { ++refusals; };
    QVERIFY(h.connect());
    if (step != u"welcome") {
        h.server.sendPacket(GG_WELCOME, le32(1));
        QVERIFY(h.waitForPackets(1));
    }
    if (step == u"failed")
        h.server.sendPacket(GG_LOGIN_FAILED);

    QTRY_COMPARE(disconnects, 1);
    QVERIFY(h.server.waitForDisconnect());
    QCOMPARE(h.component->Status(), gsNotAvailable);
    QVERIFY(!h.component->GetPinging());
    QCOMPARE(refusals, step == u"failed" ? 1 : 0);
    QCOMPARE(h.errors, QStringList{u"Serwer nie dokończył logowania w ciągu 2 s; połączenie"
                                   u" zostało zamknięte."_s});

    QVERIFY(LogsInAgain(h));
    QCOMPARE(disconnects, 1);
    QCOMPARE(h.errors.size(), 1);
}

// The limit ends with the login: a session that logged in in time is not cut when the limit
// has passed, and a limit of 0 waits without end.
void TestFaults::loginInTimeIsNotCut()
{
    ComponentHarness h;
    h.component->SetLoginTimeout(3000);
    QVERIFY(h.login());
    // Four keep-alive pings take longer than the limit.
    QVERIFY(h.server.waitForPackets(6, 15000));
    QVERIFY(h.component->Active());
    QVERIFY(h.component->GetPinging());

    h.server.closeClient();
    QTRY_VERIFY(!h.component->Active());
    h.component->SetLoginTimeout(0);
    QVERIFY(h.connect());
    h.server.sendPacket(GG_WELCOME, le32(1));
    QVERIFY(!h.server.waitForDisconnect(500));
    QVERIFY(h.component->Active());
    QCOMPARE(h.errors, QStringList());
}

// A server that ends the connection while a packet is only partly sent: what came whole is
// handled, the rest is reported as lost, and the next login works.
void TestFaults::closedMidPacket_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("acks");
    QTest::addColumn<int>("lost");

    const QByteArray ack = FakeServer::packet(GG_SEND_MSG_ACK, le32(0) + le32(42) + le32(0));
    QTest::newRow("inside the header") << ack.left(5) << 0 << 5;
    QTest::newRow("inside the body") << ack.left(12) << 0 << 12;
    QTest::newRow("after a whole packet") << ack + ack.left(9) << 1 << 9;
    QTest::newRow("header of a long message only") << le32(GG_RECV_MSG80) + le32(100000) << 0 << 8;
}

void TestFaults::closedMidPacket()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, acks);
    QFETCH(int, lost);

    ComponentHarness h;
    int disconnects = 0;
    int seenAcks = 0;
    h.component->OnDisconnect = [&](QObject *, TCustomWinSocket *) { ++disconnects; };
    h.component->OnSendMsg = [&](QObject *, quint32) { ++seenAcks; };
    QVERIFY(h.login());
    h.server.send(bytes);
    h.server.closeClient();

    QTRY_COMPARE(disconnects, 1);
    QCOMPARE(seenAcks, acks);
    QCOMPARE(h.component->Status(), gsNotAvailable);
    QCOMPARE(h.errors, QStringList{u"Błąd protokołu: połączenie zostało zakończone w połowie"
                                   u" pakietu; odebrane %1 B pominięto."_s.arg(lost)});

    // Nothing of the cut packet is left to mix with the next connection's bytes.
    h.component->OnSendMsg = nullptr;
    QVERIFY(LogsInAgain(h));
    QVERIFY(h.sync());
    QCOMPARE(h.errors.size(), 1);
}

// A server that logs the client in and then never reads again: what the client sends piles up
// to a bound and no further, the connection ends with the reason, and the next login works.
void TestFaults::serverThatStopsReading()
{
    ComponentHarness h;
    int disconnects = 0;
    h.component->OnDisconnect = [&](QObject *, TCustomWinSocket *) { ++disconnects; };
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int peer = pair[1];
    auto closePeer = qScopeGuard([peer] { ::close(peer); });
    h.component->Socket()->Adopt(pair[0]);
    const QByteArray greeting =
        FakeServer::packet(GG_WELCOME, le32(1)) + FakeServer::packet(GG_LOGIN80_OK);
    QCOMPARE(::send(peer, greeting.constData(), size_t(greeting.size()), MSG_NOSIGNAL),
             ssize_t(greeting.size()));
    QTRY_VERIFY(h.component->GetPinging());

    const QByteArray text(64 * 1024, 'x');
    int sends = 0;
    while (h.component->Active() && sends < 1024) { // 64 MiB at most
        h.component->SendMsg(5, text);
        ++sends;
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(disconnects, 1);
    QVERIFY2(sends < 1024, "the connection outlived 64 MiB that nobody read");
    QCOMPARE(h.errors.size(), 1);
    QVERIFY2(h.errors.at(0).startsWith(u"Serwer nie odbiera wysyłanych danych"_s),
             qPrintable(h.errors.at(0)));
    QCOMPARE(h.component->Status(), gsNotAvailable);

    QVERIFY(LogsInAgain(h));
    QCOMPARE(h.errors.size(), 1);
}

// A locator that sends its reply a little at a time is read to its end: the limit is for each
// wait, not for the whole reply.
void TestFaults::locatorTrickles_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("gapMs");
    QTest::newRow("byte by byte") << 1 << 1;
    QTest::newRow("slowly, longer in all than the limit") << 10 << 200;
}

void TestFaults::locatorTrickles()
{
    QFETCH(int, pieceSize);
    QFETCH(int, gapMs);

    const QByteArray reply = "HTTP/1.0 200 OK\r\n\r\n0 0 10.0.0.1:8074 10.0.0.1";
    TrickleLocator server(reply, pieceSize, gapMs);
    TServerLocator locator;
    locator.SetTimeout(1000);
    QList<TLocatorAnswer> answers;
    QStringList failures;
    locator.OnFound = [&](const TLocatorAnswer &a) { answers.append(a); };
    locator.OnFailed = [&](const QString &m) { failures.append(m); };
    locator.Find(server.endpoint(), 1234);
    QTRY_COMPARE_WITH_TIMEOUT(answers.size() + failures.size(), 1, 20000);
    QCOMPARE(failures, QStringList());
    QCOMPARE(answers.at(0).host, u"10.0.0.1"_s);
    QCOMPARE(answers.at(0).port, 8074);
    QVERIFY(server.request().startsWith("GET /appsvc/appmsg_ver8.asp?fmnumber=1234&"));
}

// Whatever a locator answers, an answer that gives no usable server ends the attempt with one
// error, and the next attempt, to a locator that works, logs in.
void TestFaults::locatorGarbage_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");

    // Every byte value but the zero byte (which ends the text) and the colon, in no order.
    QByteArray noise;
    for (int i = 0; i < 3000; ++i) {
        const char c = char((i * 7919 + 13) % 256);
        noise += (c == '\0' || c == ':') ? 'x' : c;
    }
    const QString integer = u" is not a valid integer value"_s;
    QTest::newRow("noise with a colon") << noise + ":80x y" << u"'80x'"_s + integer;
    QTest::newRow("noise in the port place")
        << noise + " 1.2.3.4:" + noise.left(40) + " h" << integer;
    QTest::newRow("chunk size not a number")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n")
        << u"Lokalizator serwerów przysłał niepełną lub niepoprawną odpowiedź."_s;
    QTest::newRow("length not a number")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: \xff\xfe\r\n\r\nabc")
        << u"Lokalizator serwerów przysłał niepełną lub niepoprawną odpowiedź."_s;
    QTest::newRow("nothing at all") << QByteArray() << QString();
}

void TestFaults::locatorGarbage()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);

    ComponentHarness h;
    FakeServer locator;
    locator.setHttpReply(reply);
    int disconnects = 0;
    h.component->OnDisconnect = [&](QObject *, TCustomWinSocket *) { ++disconnects; };
    h.component->SetAutoHost(true);
    h.component->SetLocatorHost(locator.endpoint());
    h.component->SetStatus(gsAvailable);

    // An empty answer names no server: the lookup of an empty name fails.
    QTRY_COMPARE_WITH_TIMEOUT(disconnects, 1, 20000);
    QTRY_COMPARE(h.errors.size(), 1);
    if (!error.isEmpty())
        QVERIFY2(h.errors.at(0).endsWith(error), qPrintable(h.errors.at(0)));
    QCOMPARE(h.component->Status(), gsNotAvailable);
    QVERIFY(!h.component->Active());
    QCOMPARE(h.server.connectionCount(), 0);

    FakeServer good;
    good.setHttpReply(ReplyFor(h.server));
    h.component->SetLocatorHost(good.endpoint());
    QVERIFY(h.login());
    QCOMPARE(disconnects, 1);
    QCOMPARE(h.errors.size(), 1);
}

QTEST_GUILESS_MAIN(TestFaults)
#include "tst_faults.moc"
