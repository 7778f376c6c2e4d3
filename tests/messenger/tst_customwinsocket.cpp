// The client socket layer on its own: the order of notifications, and that every end of an
// attempt or connection gives exactly one disconnect, with an error only for a failure.
#include "customwinsocket.h"
#include "fakeserver.h"

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Keeps every notification in arrival order, plus every error text. The bytes are taken inside
// each read notification, so received holds the stream as it came. Events are stored as int so
// whole sequences can be compared as QList<int>.
struct Recorder
{
    explicit Recorder(TCustomWinSocket &socket)
    {
        socket.OnSocketEvent = [this, &socket](TCustomWinSocket *, TSocketEvent event) {
            events.append(int(event));
            if (event == TSocketEvent::seRead)
                received += socket.ReceiveText();
        };
        socket.OnErrorEvent = [this](TCustomWinSocket *, const QString &message) {
            errors.append(message);
        };
    }
    // How many times one kind of notification arrived, e.g. to wait for exactly one disconnect.
    int count(TSocketEvent event) const { return events.count(int(event)); }

    QList<int> events;
    QStringList errors;
    QByteArray received;
};

// Short names for the event values, used to write expected sequences as list literals.
constexpr int Lookup = int(TSocketEvent::seLookup);
constexpr int Connecting = int(TSocketEvent::seConnecting);
constexpr int Connect = int(TSocketEvent::seConnect);
constexpr int Disconnect = int(TSocketEvent::seDisconnect);
constexpr int Read = int(TSocketEvent::seRead);

} // namespace

class TestCustomWinSocket : public QObject
{
    Q_OBJECT
private slots:
    void connectsInOrder();
    void endings_data();
    void endings();
    void dataBeforeCloseComesFirst();
    void abandonIsSilent();
    void largeSendArrivesWhole();
    void detachedSocketIsSilent();
    void adoptedDescriptorIsAConnection();
};

void TestCustomWinSocket::connectsInOrder()
{
    FakeServer server;
    TCustomWinSocket socket;
    Recorder r(socket);
    // SendText returns the count of bytes taken, and 0 before a connection exists.
    QCOMPARE(socket.SendText("early"), 0); // not connected: nothing sent
    socket.Open(u"localhost"_s, QString(), QString(), server.port());
    // Open raises the lookup notification itself, before returning. Connecting and Connect come
    // only once the event loop runs, which QTRY_VERIFY below gives it.
    QCOMPARE(r.events, QList<int>{Lookup}); // the rest comes from the event loop
    // Opened is already true while the attempt is still pending, before Connected.
    QVERIFY(socket.Opened());
    QTRY_VERIFY(socket.Connected());
    QCOMPARE(r.events, (QList<int>{Lookup, Connecting, Connect}));
    QCOMPARE(socket.SendText("hello"), 5);
    QTRY_COMPARE(server.received(), QByteArray("hello"));
    server.send("world");
    QTRY_COMPARE(r.received, QByteArray("world"));
    QCOMPARE(r.errors, QStringList());
}

void TestCustomWinSocket::endings_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<QString>("error");

    QTest::newRow("peer closes") << u"close"_s
                                 << QList<int>{Lookup, Connecting, Connect, Disconnect} << QString();
    QTest::newRow("we close") << u"ourclose"_s
                              << QList<int>{Lookup, Connecting, Connect, Disconnect} << QString();
    // A reset is a failure, so unlike a close it brings one error along with the disconnect.
    QTest::newRow("peer resets") << u"reset"_s
                                 << QList<int>{Lookup, Connecting, Connect, Disconnect}
                                 << u"Connection reset by peer"_s;
    // A refused attempt never gets to Connect: Connecting is followed straight by Disconnect.
    QTest::newRow("refused") << u"refused"_s << QList<int>{Lookup, Connecting, Disconnect}
                             << u"Connection refused"_s;
    // "*" asks for exactly one error but of any text. The check below skips the comparison for it.
    QTest::newRow("name not resolved") << u"unresolved"_s << QList<int>{Lookup, Disconnect}
                                       << u"*"_s;
    // Port 70000 is above 65535. The attempt ends after the lookup notification with a Polish
    // message naming the port, and there is no Connecting event.
    QTest::newRow("port out of range") << u"badport"_s << QList<int>{Lookup, Disconnect}
                                       << u"Niepoprawny numer portu: 70000."_s;
    // Closing an attempt that is still pending gives a disconnect and no error.
    QTest::newRow("closing a pending attempt") << u"pending"_s << QList<int>{Lookup, Disconnect}
                                               << QString();
}

void TestCustomWinSocket::endings()
{
    QFETCH(QString, how);
    QFETCH(QList<int>, events);
    QFETCH(QString, error);

    FakeServer server;
    TCustomWinSocket socket;
    Recorder r(socket);
    QString host = u"127.0.0.1"_s;
    int port = server.port();
    // Each row sets up the host or port that forces its kind of ending. The other rows use the
    // live server.
    if (how == u"refused")
        port = FakeServer::unusedPort();
    else if (how == u"unresolved")
        host = u"no-such-host.invalid"_s;
    else if (how == u"badport")
        port = 70000;
    socket.Open(host, QString(), QString(), port);
    if (how == u"pending") {
        // Close comes before the event loop has run, so only the lookup has been reported.
        socket.Close();
    } else if (how == u"close" || how == u"ourclose" || how == u"reset") {
        QTRY_VERIFY(socket.Connected());
        QVERIFY(server.waitForConnection());
        if (how == u"close")
            server.closeClient();
        else if (how == u"reset")
            server.resetClient();
        else
            socket.Close();
    }
    // A name lookup may wait for a slow resolver.
    QTRY_COMPARE_WITH_TIMEOUT(r.count(TSocketEvent::seDisconnect), 1, 30000);
    QVERIFY(!socket.Opened());
    QVERIFY(!socket.Connected());
    QCOMPARE(r.events, events);
    if (error.isEmpty()) {
        QCOMPARE(r.errors, QStringList());
    } else {
        QCOMPARE(r.errors.size(), 1);
        if (error != u"*")
            QCOMPARE(r.errors.at(0), error);
    }
    // Our own Close must also reach the server as a closed connection.
    if (how == u"ourclose")
        QVERIFY(server.waitForDisconnect());

    // The same socket opens again after any ending.
    socket.Open(u"127.0.0.1"_s, QString(), QString(), server.port());
    QTRY_VERIFY(socket.Connected());
}

// Bytes that arrive together with the end are read before the disconnect notification.
void TestCustomWinSocket::dataBeforeCloseComesFirst()
{
    FakeServer server;
    TCustomWinSocket socket;
    Recorder r(socket);
    socket.Open(u"127.0.0.1"_s, QString(), QString(), server.port());
    QTRY_VERIFY(socket.Connected());
    QVERIFY(server.waitForConnection());
    server.send("last words");
    server.closeClient();
    QTRY_COMPARE(r.count(TSocketEvent::seDisconnect), 1);
    QCOMPARE(r.received, QByteArray("last words"));
    // Both events are present here, so indexOf gives real positions and the order is checked.
    QVERIFY(r.events.indexOf(Read) < r.events.indexOf(Disconnect));
    QCOMPARE(r.errors, QStringList());
}

void TestCustomWinSocket::abandonIsSilent()
{
    FakeServer server;
    TCustomWinSocket socket;
    Recorder r(socket);
    socket.Open(u"127.0.0.1"_s, QString(), QString(), server.port());
    QTRY_VERIFY(socket.Connected());
    // Abandon drops the connection without any notification, so the list still ends at Connect.
    socket.Abandon();
    QVERIFY(server.waitForDisconnect());
    QCOMPARE(r.events, (QList<int>{Lookup, Connecting, Connect}));

    // A new Open replaces an attempt still pending without a word about the old one.
    socket.Open(u"127.0.0.1"_s, QString(), QString(), FakeServer::unusedPort());
    socket.Open(u"127.0.0.1"_s, QString(), QString(), server.port());
    QTRY_VERIFY(socket.Connected());
    // The first Open, to the unused port, reports only its lookup before the second Open replaces
    // it. That attempt then goes Lookup, Connecting, Connect, with no disconnect or error for the
    // one it replaced.
    QCOMPARE(r.events, (QList<int>{Lookup, Connecting, Connect, Lookup, Lookup, Connecting, Connect}));
    QCOMPARE(r.errors, QStringList());
}

// What the system does not take at once is kept and sent in order.
void TestCustomWinSocket::largeSendArrivesWhole()
{
    FakeServer server;
    TCustomWinSocket socket;
    socket.Open(u"127.0.0.1"_s, QString(), QString(), server.port());
    QTRY_VERIFY(socket.Connected());
    // The 8 MiB are filled with i*7 taken mod 256, so a lost, doubled or reordered piece shows in
    // the comparison at the end.
    QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    // SendText counts all 5 MiB as taken even though the system cannot accept that much at once.
    // The rest is queued, and the next 3 MiB go behind it.
    QCOMPARE(socket.SendText(big.left(5 * 1024 * 1024)), 5 * 1024 * 1024);
    QCOMPARE(socket.SendText(big.mid(5 * 1024 * 1024)), 3 * 1024 * 1024);
    QTRY_COMPARE_WITH_TIMEOUT(server.received().size(), big.size(), 20000);
    QVERIFY(server.received() == big);
}

void TestCustomWinSocket::detachedSocketIsSilent()
{
    FakeServer server;
    auto *socket = new TCustomWinSocket;
    Recorder r(*socket);
    socket->Open(u"127.0.0.1"_s, QString(), QString(), server.port());
    QTRY_VERIFY(socket->Connected());
    QVERIFY(server.waitForConnection());
    // After Detach the socket still sends and deleting it still ends the connection. But no
    // notification reaches the recorder any more, not even the disconnect.
    socket->Detach();
    socket->SendText("bye");
    delete socket;
    QVERIFY(server.waitForDisconnect());
    QCOMPARE(server.received(), QByteArray("bye"));
    QCOMPARE(r.events, (QList<int>{Lookup, Connecting, Connect}));
}

// One end of a socket pair, taken over as it stands, behaves as an opened connection: it reads,
// sends, and ends with one disconnect when the other end closes.
void TestCustomWinSocket::adoptedDescriptorIsAConnection()
{
    int pair[2];
    // Both ends of the pair are connected at once; pair[1] plays the server.
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TCustomWinSocket socket;
    Recorder r(socket);
    // Adopting a connected descriptor skips lookup and connecting. Connect is raised at once,
    // inside the call.
    socket.Adopt(pair[0]);
    QVERIFY(socket.Opened());
    QVERIFY(socket.Connected());
    QCOMPARE(r.events, QList<int>{Connect});

    QCOMPARE(::write(pair[1], "ping", 4), 4);
    QTRY_COMPARE(r.received, QByteArray("ping"));
    QCOMPARE(socket.SendText("pong"), 4);
    QByteArray answer;
    // A non-blocking read that adds to answer on each call, so QTRY_COMPARE can poll it until all
    // four bytes have come, in one piece or several.
    const auto readAnswer = [&] {
        char bytes[16];
        const ssize_t n = ::recv(pair[1], bytes, sizeof bytes, MSG_DONTWAIT);
        if (n > 0)
            answer.append(bytes, n);
        return answer;
    };
    QTRY_COMPARE(readAnswer(), QByteArray("pong"));

    ::close(pair[1]);
    QTRY_COMPARE(r.count(TSocketEvent::seDisconnect), 1);
    // Closing the peer is an orderly end: one Disconnect after the Read and no error.
    QCOMPARE(r.events, (QList<int>{Connect, Read, Disconnect}));
    QVERIFY(!socket.Opened());
    QCOMPARE(r.errors, QStringList());
}

QTEST_GUILESS_MAIN(TestCustomWinSocket)
#include "tst_customwinsocket.moc"
