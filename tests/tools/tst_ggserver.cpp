// The server in-process, spoken to in raw bytes over loopback: the locator, logins, message
// routing, presence, and what it does with malformed or hostile input.

#include "accountstore.h"
#include "codec.h"
#include "ggserver.h"
#include "packetframer.h"
#include "serverpackets.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds allowed to every wait in these tests, both in TRawClient and in the QTRY macros.
constexpr int Timeout = 10000;

QByteArray Le32(quint32 Value)
{
    // Four bytes, least significant first: 1002 (0x3EA) becomes ea 03 00 00.
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(Value, bytes.data());
    return bytes;
}

// A number from a packet the server sent; a packet too short for it gives a value no check
// expects rather than a read past its end.
quint32 U32At(const QByteArray &Bytes, qsizetype At)
{
    if (At < 0 || At + 4 > Bytes.size())
        return 0xDEADBEEF;
    return qFromLittleEndian<quint32>(Bytes.mid(At, 4).constData());
}

QByteArray LoginHash(const QString &Password, quint32 Seed)
{
    // SHA-1 over the password's cp1250 bytes followed by the seed. The result is 20 bytes, and an
    // empty password hashes the seed alone.
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(Codec::unicodeToCp1250(Password));
    sha1.addData(Le32(Seed));
    return sha1.result();
}

QByteArray LoginBody(quint32 Uid, const QByteArray &Hash, quint32 Status,
                     const QByteArray &Description = {}, quint8 HashType = 2)
{
    // The 20-byte hash fills the start of a fixed 64-byte field and the remaining 44 bytes are
    // zero.
    QByteArray hashField = Hash.left(64);
    hashField.resize(64, '\0');
    // Offsets in the result: uid at 0, "pl" at 4, hash type at 6, hash field at 7–70, status at
    // 71. The 4-byte field at 97 holds 33, the length of the version string that follows it. Last
    // come the description length and the description. A login without a description is 138 bytes.
    return Le32(Uid) + "pl" + char(HashType) + hashField + Le32(Status) + Le32(1) + Le32(0x17) +
           QByteArray(12, '\0') + '\xff' + '\x64' + Le32(33) + "Gadu-Gadu Client build 8.0.0.7669" +
           Le32(quint32(Description.size())) + Description;
}

const QByteArray BlackText = QByteArray::fromHex("020600000008000000");

QByteArray MessageBody(quint32 To, quint32 Seq, const QByteArray &Html, const QByteArray &Plain,
                       const QByteArray &Attributes = BlackText)
{
    // The send head is five 32-bit fields, 20 bytes, and each text ends with a NUL. For html "abc"
    // and plain "abc", offsetPlain is 24, offsetAttributes is 28, and the body is 37 bytes.
    const quint32 offsetPlain = 20 + quint32(Html.size()) + 1;
    const quint32 offsetAttributes = offsetPlain + quint32(Plain.size()) + 1;
    return Le32(To) + Le32(Seq) + Le32(8) + Le32(offsetPlain) + Le32(offsetAttributes) + Html +
           '\0' + Plain + '\0' + Attributes;
}

QByteArray StatusBody(quint32 Status, const QByteArray &Description = {})
{
    // StatusBody(2, "opis") is 12 bytes of head plus 4 bytes of text, 16 bytes in all.
    return Le32(Status) + Le32(1) + Le32(quint32(Description.size())) + Description;
}

QByteArray NotifyBody(const QList<quint32> &Numbers)
{
    QByteArray body;
    for (quint32 uid : Numbers)
        body += Le32(uid) + '\x03';
    return body;
}

struct TRecord
{
    quint32 Uid = 0;
    quint32 Status = 0;
    quint8 ImageSize = 0;
    QByteArray Description;
};

// Each record has a 28-byte head: uid at 0, status at 4, image size at byte 18, description length
// at 24. The description follows the head, and the next record starts after it.
QList<TRecord> Records(const QByteArray &Body)
{
    QList<TRecord> records;
    // A tail shorter than 28 bytes is ignored, so every field read from the head is in range. mid
    // cuts a description whose stated length runs past the end.
    for (qsizetype at = 0; at + 28 <= Body.size();) {
        TRecord record{U32At(Body, at), U32At(Body, at + 4), quint8(Body.at(at + 18)), {}};
        const quint32 size = U32At(Body, at + 24);
        record.Description = Body.mid(at + 28, size);
        records.append(record);
        at += 28 + size;
    }
    return records;
}

// A client that speaks raw bytes and keeps every packet the server sends it.
class TRawClient : public QObject
{
public:
    TRawClient()
    {
        // Packets collects, in order, whatever FFramer.Feed returns for each chunk read.
        connect(&Socket, &QTcpSocket::readyRead, this,
                [this] { Packets += FFramer.Feed(Socket.readAll()); });
        connect(&Socket, &QTcpSocket::disconnected, this, [this] { Closed = true; });
    }

    bool Connect(quint16 Port)
    {
        Socket.connectToHost(QHostAddress::LocalHost, Port);
        // Waiting also ends on a close, so a refused connection fails at once instead of after the
        // whole Timeout.
        if (!QTest::qWaitFor([this] { return Has(GG_WELCOME) || Closed; }, Timeout))
            return false;
        const auto welcome = Take(GG_WELCOME);
        // Take removes the welcome, so later Has or Take calls only see packets that came after
        // login. Its 4-byte body is the seed that Login hashes with.
        if (!welcome || welcome->Body.size() != 4)
            return false;
        Seed = U32At(welcome->Body, 0);
        return true;
    }

    void Send(quint32 Type, const QByteArray &Body = {}) { Socket.write(FramePacket(Type, Body)); }

    bool Has(quint32 Type) const
    {
        return std::any_of(Packets.begin(), Packets.end(),
                           [Type](const auto &p) { return p.Type == Type; });
    }
    bool WaitFor(quint32 Type)
    {
        // Only checks for the packet; it stays in Packets for Take or Next.
        return QTest::qWaitFor([&] { return Has(Type); }, Timeout);
    }
    bool WaitClosed()
    {
        return QTest::qWaitFor([this] { return Closed; }, Timeout);
    }

    // Removes and returns the first packet of this type.
    std::optional<TPacketFramer::TPacket> Take(quint32 Type)
    {
        // Packets is in arrival order, so this returns the oldest match.
        for (qsizetype i = 0; i < Packets.size(); ++i) {
            if (Packets.at(i).Type == Type)
                return Packets.takeAt(i);
        }
        return std::nullopt;
    }
    // Waits for the next packet of this type and hands it over.
    TPacketFramer::TPacket Next(quint32 Type)
    {
        // If the wait times out, the placeholder type 0xFFFFFFFF with an empty body is returned.
        // The caller's value checks then fail (U32At yields its sentinel) instead of the code
        // touching an empty optional.
        WaitFor(Type);
        return Take(Type).value_or(TPacketFramer::TPacket{0xFFFFFFFF, {}});
    }

    bool Login(quint32 Uid, const QString &Password, quint32 Status = 0x02,
               const QByteArray &Description = {})
    {
        // Uses the Seed stored by Connect, so Connect must have succeeded first.
        Send(GG_LOGIN80, LoginBody(Uid, LoginHash(Password, Seed), Status, Description));
        // Either answer ends the wait, but only GG_LOGIN80_OK makes this true. A GG_LOGIN_FAILED
        // packet is left in Packets.
        return QTest::qWaitFor([this] { return Has(GG_LOGIN80_OK) || Has(GG_LOGIN_FAILED); },
                               Timeout) &&
               Take(GG_LOGIN80_OK).has_value();
    }

    QTcpSocket Socket;
    QList<TPacketFramer::TPacket> Packets;
    quint32 Seed = 0;
    bool Closed = false;

private:
    TPacketFramer FFramer;
};

} // namespace

class TestGGServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void locator_data();
    void locator();
    void welcomeSeedIsFreshPerConnection();
    void login_data();
    void login();
    void messageToAnOnlineNumber();
    void messageToAnOfflineNumberWaitsForItsLogin();
    void messageToAnUnknownNumberIsRefused();
    void presenceOfWatchedNumbers();
    void invisibleAndFriendsOnlyLookNotAvailable();
    void secondLoginEndsTheFirstSession();
    void notAvailableStatusLogsOut();
    void malformedPacketClosesOnlyItsSession_data();
    void malformedPacketClosesOnlyItsSession();
    void largestBodyIsAccepted();
    void silentSessionIsClosed();
    void randomBytesDoNotHurtTheServer();

private:
    // The client is owned by FClients; the returned pointer stays valid until cleanup.
    TRawClient *NewClient();
    // A client connected and logged in; nullptr (and a failed check) when that did not work.
    TRawClient *LoggedIn(quint32 Uid, const QString &Password, quint32 Status = 0x02,
                         const QByteArray &Description = {});
    bool LogHas(const QString &Text) const
    {
        return std::any_of(FLog.begin(), FLog.end(),
                           [&](const QString &line) { return line.contains(Text); });
    }

    std::unique_ptr<TGGServer> FServer;
    std::vector<std::unique_ptr<TRawClient>> FClients;
    QStringList FLog;
};

void TestGGServer::init()
{
    TAccountStore accounts;
    QString error;
    // Four "UID:PASSWORD" accounts: 1003 has an empty password, and 1004 has a non-ASCII one that
    // exercises the cp1250 conversion in the hash.
    for (const QString &account :
         {u"1001:secret-one"_s, u"1002:secret-two"_s, u"1003:"_s, u"1004:zażółć"_s})
        QVERIFY(accounts.Add(account, error));
    FLog.clear();
    FServer = std::make_unique<TGGServer>(std::move(accounts));
    // The log callback is set before Listen, so startup lines are captured too.
    FServer->SetLog([this](const QString &Line) { FLog.append(Line); });
    // The ports actually in use are read back through LocatorPort and LoginPort.
    QVERIFY2(FServer->Listen(QHostAddress::LocalHost, 0, 0, error), qPrintable(error));
}

void TestGGServer::cleanup()
{
    // Whatever happened in the test, no log line may hold a password.
    for (const QString &line : std::as_const(FLog)) {
        // Checking for "secret" covers the passwords of both 1001 and 1002.
        QVERIFY2(!line.contains(u"secret"_s) && !line.contains(u"zażółć"_s), qPrintable(line));
    }
    // Clients are destroyed before the server.
    FClients.clear();
    FServer.reset();
}

TRawClient *TestGGServer::NewClient()
{
    FClients.push_back(std::make_unique<TRawClient>());
    return FClients.back().get();
}

TRawClient *TestGGServer::LoggedIn(quint32 Uid, const QString &Password, quint32 Status,
                                   const QByteArray &Description)
{
    TRawClient *client = NewClient();
    // Any failure in connecting or logging in gives nullptr, which callers check with QVERIFY.
    if (!client->Connect(FServer->LoginPort()) ||
        !client->Login(Uid, Password, Status, Description))
        return nullptr;
    return client;
}

void TestGGServer::locator_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("namesTheServer");
    QTest::newRow("the component's request")
        << QByteArray("GET /appsvc/appmsg_ver8.asp?fmnumber=1001&lastmsg=0&version=8.0.0.7669 "
                      "HTTP/1.1\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\n\r\n")
        << QByteArray("200 OK") << true;
    QTest::newRow("other path") << QByteArray("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n")
                                << QByteArray("404 Not Found") << false;
    QTest::newRow("other method") << QByteArray(
                                         "POST /appsvc/appmsg_ver8.asp HTTP/1.1\r\nHost: x\r\n\r\n")
                                  << QByteArray("405 Method Not Allowed") << false;
    QTest::newRow("not http") << QByteArray("HELLO\r\n\r\n") << QByteArray("400 Bad Request")
                              << false;
    // A 9000-byte head with no blank line must still get a 400 reply and a close, not an endless
    // wait for more bytes.
    QTest::newRow("head without end")
        << QByteArray("GET /" + QByteArray(9000, 'a')) << QByteArray("400 Bad Request") << false;
}

void TestGGServer::locator()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(bool, namesTheServer);

    QTcpSocket socket;
    QByteArray response;
    bool closed = false;
    connect(&socket, &QTcpSocket::readyRead, this, [&] { response += socket.readAll(); });
    connect(&socket, &QTcpSocket::disconnected, this, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, FServer->LocatorPort());
    socket.write(request);
    // The reply is parsed only after the server has closed the connection, so it is complete.
    QTRY_VERIFY_WITH_TIMEOUT(closed, Timeout); // the server closes after its answer

    const qsizetype headEnd = response.indexOf("\r\n\r\n");
    // Requiring a position greater than 0 also rejects an empty reply.
    QVERIFY(headEnd > 0);
    const QByteArray head = response.left(headEnd);
    const QByteArray body = response.mid(headEnd + 4);
    QCOMPARE(head.left(head.indexOf("\r\n")), "HTTP/1.1 " + status);
    // The stated length must equal the body bytes actually received after the head.
    QVERIFY(head.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    QVERIFY(head.contains("\r\nConnection: close"));
    if (namesTheServer) {
        QCOMPARE(body, "0 0 127.0.0.1:" + QByteArray::number(FServer->LoginPort()) + " 127.0.0.1");
    }
}

void TestGGServer::welcomeSeedIsFreshPerConnection()
{
    TRawClient *first = NewClient();
    TRawClient *second = NewClient();
    QVERIFY(first->Connect(FServer->LoginPort()));
    QVERIFY(second->Connect(FServer->LoginPort()));
    // Different seeds mean the same password gives a different login hash on each connection.
    QVERIFY(first->Seed != second->Seed);
    // The same line format is what GGServerProcess::start parses with its regular expression.
    QCOMPARE(FServer->ReadyLine(),
             u"locator 127.0.0.1:%1 login 127.0.0.1:%2"_s.arg(FServer->LocatorPort())
                 .arg(FServer->LoginPort()));
}

void TestGGServer::login_data()
{
    QTest::addColumn<quint32>("uid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("hashType");
    QTest::addColumn<QString>("refusal");
    // refusal is the text expected in the log; an empty refusal means the login must succeed.
    QTest::newRow("right password") << 1001u << u"secret-one"_s << 2 << QString();
    QTest::newRow("empty password") << 1003u << QString() << 2 << QString();
    QTest::newRow("polish password") << 1004u << u"zażółć"_s << 2 << QString();
    QTest::newRow("wrong password") << 1001u << u"secret-two"_s << 2 << u"wrong password"_s;
    QTest::newRow("unknown number") << 4242u << u"secret-one"_s << 2 << u"unknown number"_s;
    QTest::newRow("not sha-1") << 1001u << u"secret-one"_s << 1 << u"hash type 1"_s;
}

void TestGGServer::login()
{
    QFETCH(quint32, uid);
    QFETCH(QString, password);
    QFETCH(int, hashType);
    QFETCH(QString, refusal);
    TRawClient *client = NewClient();
    QVERIFY(client->Connect(FServer->LoginPort()));
    // The packet is built by hand so the hash type can vary. The hash is SHA-1 in every row, so
    // the "not sha-1" refusal can come only from the type byte.
    client->Send(GG_LOGIN80,
                 LoginBody(uid, LoginHash(password, client->Seed), 0x02, {}, quint8(hashType)));
    if (refusal.isEmpty()) {
        QVERIFY(client->WaitFor(GG_LOGIN80_OK));
        QVERIFY(FServer->IsOnline(uid));
        QVERIFY(LogHas(u"login ok"_s));
    } else {
        QVERIFY(client->WaitFor(GG_LOGIN_FAILED));
        QVERIFY(client->WaitClosed());
        QVERIFY(!FServer->IsOnline(uid));
        QVERIFY(LogHas(refusal));
    }
    // The session is closed exactly when the login was refused.
    QCOMPARE(client->Closed, !refusal.isEmpty());
}

void TestGGServer::messageToAnOnlineNumber()
{
    TRawClient *alice = LoggedIn(1001, u"secret-one"_s);
    TRawClient *bob = LoggedIn(1002, u"secret-two"_s);
    QVERIFY(alice && bob);

    // The same text goes as UTF-8 html and as cp1250 plain, and both must arrive byte for byte.
    const QByteArray html = u"Zażółć <b>&</b>"_s.toUtf8();
    const QByteArray plain = Codec::unicodeToCp1250(u"Zażółć <b>&</b>"_s);
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    alice->Send(GG_SEND_MSG80, MessageBody(1002, 77, html, plain));

    const QByteArray ack = alice->Next(GG_SEND_MSG_ACK).Body;
    // The acknowledgement holds the delivery status, the recipient and the sequence number.
    QCOMPARE(ack.toHex(), (Le32(TMessageAck::Delivered) + Le32(1002) + Le32(77)).toHex());
    const QByteArray received = bob->Next(GG_RECV_MSG80).Body;
    QVERIFY(received.size() >= 24);
    QCOMPARE(U32At(received, 0), 1001u);
    QCOMPARE(U32At(received, 4), 77u);
    // The timestamp is set by the server and must fall within 60 s after the send.
    QVERIFY(U32At(received, 8) >= before && U32At(received, 8) <= before + 60);
    QCOMPARE(U32At(received, 12), 8u);
    const quint32 offsetPlain = U32At(received, 16);
    const quint32 offsetAttributes = U32At(received, 20);
    // The receive head is 24 bytes, four more than the send head, so the offsets shift by 4. The
    // UTF-8 html is 19 bytes, so offsetPlain = 24 + 19 + 1 = 44.
    QCOMPARE(offsetPlain, 24u + html.size() + 1);
    QCOMPARE(received.mid(24, offsetPlain - 25), html);
    QCOMPARE(received.mid(offsetPlain, offsetAttributes - offsetPlain - 1), plain);
    QCOMPARE(received.mid(offsetAttributes), BlackText);
    // The sender gets no copy of its own message.
    QVERIFY(!alice->Has(GG_RECV_MSG80));
}

void TestGGServer::messageToAnOfflineNumberWaitsForItsLogin()
{
    TRawClient *alice = LoggedIn(1001, u"secret-one"_s);
    QVERIFY(alice);
    alice->Send(GG_SEND_MSG80, MessageBody(1002, 1, "first", "first"));
    alice->Send(GG_SEND_MSG80, MessageBody(1002, 2, "second", "second"));
    // Both messages are acknowledged as queued while 1002 is offline.
    QCOMPARE(U32At(alice->Next(GG_SEND_MSG_ACK).Body, 0), TMessageAck::Queued);
    QCOMPARE(U32At(alice->Next(GG_SEND_MSG_ACK).Body, 0), TMessageAck::Queued);

    TRawClient *bob = LoggedIn(1002, u"secret-two"_s);
    QVERIFY(bob);
    // Both queued messages arrive on login, in the order they were sent.
    const QByteArray first = bob->Next(GG_RECV_MSG80).Body;
    const QByteArray second = bob->Next(GG_RECV_MSG80).Body;
    QCOMPARE(U32At(first, 0), 1001u);
    QCOMPARE(first.mid(24, 5), QByteArray("first"));
    QCOMPARE(second.mid(24, 6), QByteArray("second"));

    // Delivered once: the next login of the number finds nothing waiting.
    bob->Socket.disconnectFromHost();
    // The server must see the disconnect first, so the next login starts a fresh session instead
    // of replacing the live one.
    QTRY_VERIFY_WITH_TIMEOUT(!FServer->IsOnline(1002), Timeout);
    TRawClient *again = LoggedIn(1002, u"secret-two"_s);
    QVERIFY(again);
    alice->Send(GG_SEND_MSG80, MessageBody(1002, 3, "third", "third"));
    QCOMPARE(again->Next(GG_RECV_MSG80).Body.mid(24, 5), QByteArray("third"));
    // Only the new message arrives; the first two are not delivered again.
    QVERIFY(!again->Has(GG_RECV_MSG80));
}

void TestGGServer::messageToAnUnknownNumberIsRefused()
{
    TRawClient *alice = LoggedIn(1001, u"secret-one"_s);
    QVERIFY(alice);
    alice->Send(GG_SEND_MSG80, MessageBody(4242, 5, "hi", "hi"));
    // A number missing from the account store gets a Blocked acknowledgement with the recipient
    // and sequence echoed.
    QCOMPARE(alice->Next(GG_SEND_MSG_ACK).Body.toHex(),
             (Le32(TMessageAck::Blocked) + Le32(4242) + Le32(5)).toHex());
    QVERIFY(LogHas(u"unknown number"_s));
}

void TestGGServer::presenceOfWatchedNumbers()
{
    TRawClient *bob = LoggedIn(1002, u"secret-two"_s);
    QVERIFY(bob);
    bob->Send(GG_NOTIFY_LAST, NotifyBody({1001, 4242}));
    QList<TRecord> records = Records(bob->Next(GG_NOTIFY_REPLY80).Body);
    // Every listed number gets a record, including 4242, which has no account.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).Uid, 1001u);
    QCOMPARE(records.at(0).Status, StatusWord::NotAvailable);
    QCOMPARE(records.at(1).Uid, 4242u);
    QCOMPARE(records.at(1).Status, StatusWord::NotAvailable);

    // Login with a description: announced as it was given.
    TRawClient *alice = LoggedIn(1001, u"secret-one"_s, 0x4004, "zaraz wracam");
    QVERIFY(alice);
    records = Records(bob->Next(GG_STATUS80).Body);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).Uid, 1001u);
    QCOMPARE(records.at(0).Status, 0x4004u);
    QCOMPARE(records.at(0).ImageSize, 255);
    QCOMPARE(records.at(0).Description, QByteArray("zaraz wracam"));

    // A list sent while the number is online names its present status.
    TRawClient *carol = LoggedIn(1003, {});
    QVERIFY(carol);
    carol->Send(GG_NOTIFY_LAST, NotifyBody({1001}));
    records = Records(carol->Next(GG_NOTIFY_REPLY80).Body);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).Status, 0x4004u);
    QCOMPARE(records.at(0).Description, QByteArray("zaraz wracam"));

    alice->Send(GG_NEW_STATUS80, StatusBody(0x03));
    records = Records(bob->Next(GG_STATUS80).Body);
    QCOMPARE(records.at(0).Status, 0x03u);
    // A status change without a description clears the description that was announced at login.
    QCOMPARE(records.at(0).Description, QByteArray());

    // Dropping the connection is logging out.
    alice->Socket.abort();
    records = Records(bob->Next(GG_STATUS80).Body);
    QCOMPARE(records.at(0).Uid, 1001u);
    QCOMPARE(records.at(0).Status, StatusWord::NotAvailable);
    // Carol watches 1001 too and gets both updates in order.
    QCOMPARE(Records(carol->Next(GG_STATUS80).Body).at(0).Status, 0x03u);
    QCOMPARE(Records(carol->Next(GG_STATUS80).Body).at(0).Status, StatusWord::NotAvailable);

    // An empty list stops the announcements.
    carol->Send(GG_LIST_EMPTY);
    bob->Send(GG_PING);
    // The wait is on the log line, so the empty list has been handled before 1001 logs in again.
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(u"empty notify list"_s), Timeout);
    TRawClient *aliceAgain = LoggedIn(1001, u"secret-one"_s);
    QVERIFY(aliceAgain);
    QCOMPARE(Records(bob->Next(GG_STATUS80).Body).at(0).Status, 0x02u);
    // Bob's announcement has arrived by now, yet Carol got nothing.
    QVERIFY(!carol->Has(GG_STATUS80));
}

void TestGGServer::invisibleAndFriendsOnlyLookNotAvailable()
{
    TRawClient *bob = LoggedIn(1002, u"secret-two"_s);
    QVERIFY(bob);
    bob->Send(GG_NOTIFY_LAST, NotifyBody({1001}));
    QVERIFY(bob->WaitFor(GG_NOTIFY_REPLY80));

    TRawClient *alice = LoggedIn(1001, u"secret-one"_s, 0x4016, "hidden");
    QVERIFY(alice);
    // value(0) gives an empty record if none was parsed, so the checks fail instead of indexing
    // out of range.
    TRecord seen = Records(bob->Next(GG_STATUS80).Body).value(0);
    QCOMPARE(seen.Status, StatusWord::NotAvailable);
    // The description is withheld as well as the status.
    QCOMPARE(seen.Description, QByteArray());

    // Friends only: Bob is a stranger until Alice lists him.
    alice->Send(GG_NEW_STATUS80, StatusBody(0x8002));
    seen = Records(bob->Next(GG_STATUS80).Body).value(0);
    QCOMPARE(seen.Status, StatusWord::NotAvailable);
    // Once Alice lists 1002, Bob is sent her real status.
    alice->Send(GG_NOTIFY_LAST, NotifyBody({1002}));
    seen = Records(bob->Next(GG_STATUS80).Body).value(0);
    QCOMPARE(seen.Status, 0x8002u);
}

void TestGGServer::secondLoginEndsTheFirstSession()
{
    TRawClient *watcher = LoggedIn(1002, u"secret-two"_s);
    QVERIFY(watcher);
    watcher->Send(GG_NOTIFY_LAST, NotifyBody({1001}));
    QVERIFY(watcher->WaitFor(GG_NOTIFY_REPLY80));
    TRawClient *first = LoggedIn(1001, u"secret-one"_s);
    QVERIFY(first);
    QCOMPARE(Records(watcher->Next(GG_STATUS80).Body).value(0).Status, 0x02u);

    TRawClient *second = LoggedIn(1001, u"secret-one"_s, 0x03);
    QVERIFY(second);
    QVERIFY(first->WaitFor(GG_DISCONNECTING));
    QVERIFY(first->WaitClosed());
    // Only the earlier session is ended; the new one stays open.
    QVERIFY(!second->Closed);

    // The watcher sees the new status, with no not-available in between.
    QCOMPARE(Records(watcher->Next(GG_STATUS80).Body).value(0).Status, 0x03u);
    // After the 0x03 record is taken, no other status packet is left.
    QVERIFY(!watcher->Has(GG_STATUS80));

    // Messages now reach the second session.
    watcher->Send(GG_SEND_MSG80, MessageBody(1001, 9, "x", "x"));
    QVERIFY(second->WaitFor(GG_RECV_MSG80));
    // The message reaches the second session and not the closed first one.
    QVERIFY(!first->Has(GG_RECV_MSG80));
}

void TestGGServer::notAvailableStatusLogsOut()
{
    TRawClient *watcher = LoggedIn(1002, u"secret-two"_s);
    TRawClient *leaving = LoggedIn(1001, u"secret-one"_s);
    QVERIFY(watcher && leaving);
    watcher->Send(GG_NOTIFY_LAST, NotifyBody({1001}));
    QVERIFY(watcher->WaitFor(GG_NOTIFY_REPLY80));

    leaving->Send(GG_NEW_STATUS80, StatusBody(0x4015, "do jutra"));
    const TRecord seen = Records(watcher->Next(GG_STATUS80).Body).value(0);
    QCOMPARE(seen.Status, 0x4015u);
    QCOMPARE(seen.Description, QByteArray("do jutra"));
    // The server announces the status with its description first and closes the session
    // afterwards.
    QVERIFY(leaving->WaitClosed());
    QVERIFY(!FServer->IsOnline(1001));
    // The description it left with is the last word: no second announcement.
    watcher->Send(GG_PING);
    // The ping and the wait for the logout log line give any second announcement time to arrive
    // before the check below.
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(u"logged out"_s), Timeout);
    QVERIFY(!watcher->Has(GG_STATUS80));
}

void TestGGServer::malformedPacketClosesOnlyItsSession_data()
{
    QTest::addColumn<bool>("logInFirst");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray anyHash(20, 'h');
    QByteArray badVersion = LoginBody(1001, anyHash, 0x02);
    // Offset 97 is the version length field. Raising it from 33 to 34 makes the version take one
    // byte of the 4-byte description length, which then runs past the end of the body.
    badVersion.replace(97, 4, Le32(34));

    QTest::newRow("message before login")
        << false << FramePacket(GG_SEND_MSG80, MessageBody(1002, 1, "a", "a"));
    QTest::newRow("login cut short")
        << false << FramePacket(GG_LOGIN80, LoginBody(1001, anyHash, 2).left(100));
    QTest::newRow("login version past the body") << false << FramePacket(GG_LOGIN80, badVersion);
    QTest::newRow("login with unknown status")
        << false << FramePacket(GG_LOGIN80, LoginBody(1001, anyHash, 0x07));
    QTest::newRow("oversize header")
        << false << Tgg_header{GG_SEND_MSG80, Tgg_header::MaxBodyLength + 1}.toBytes();
    QTest::newRow("oversize header after login") << true << Tgg_header{0x99, 0xFFFFFFFF}.toBytes();
    // A second login on a session that is already logged in.
    QTest::newRow("second login") << true << FramePacket(GG_LOGIN80, LoginBody(1001, anyHash, 2));
    QTest::newRow("message head cut short")
        << true << FramePacket(GG_SEND_MSG80, MessageBody(1002, 1, "a", "a").left(19));
    QTest::newRow("message offsets past the body")
        << true << FramePacket(GG_SEND_MSG80, MessageBody(1002, 1, "abc", "abc").left(27));
    QTest::newRow("status description past the body")
        << true << FramePacket(GG_NEW_STATUS80, StatusBody(2, "opis").left(15));
    QTest::newRow("status with unknown bits")
        << true << FramePacket(GG_NEW_STATUS80, StatusBody(0x20002));
    QTest::newRow("notify list of broken entries")
        << true << FramePacket(GG_NOTIFY_LAST, NotifyBody({1002}) + "xy");
}

void TestGGServer::malformedPacketClosesOnlyItsSession()
{
    QFETCH(bool, logInFirst);
    QFETCH(QByteArray, bytes);
    TRawClient *bystander = LoggedIn(1002, u"secret-two"_s);
    QVERIFY(bystander);

    TRawClient *bad = logInFirst ? LoggedIn(1001, u"secret-one"_s) : NewClient();
    QVERIFY(bad);
    if (!logInFirst)
        QVERIFY(bad->Connect(FServer->LoginPort()));
    // The rows already hold complete bytes, some of them a bare header, so they are written
    // directly instead of through Send.
    bad->Socket.write(bytes);
    QVERIFY(bad->WaitClosed());
    QVERIFY(LogHas(u"protocol error"_s));
    // In every row 1001 ends up offline: either it never logged in, or its session was closed.
    QVERIFY(!FServer->IsOnline(1001));

    // The server goes on: the bystander is served and a new login works.
    bystander->Send(GG_SEND_MSG80, MessageBody(1003, 1, "a", "a"));
    QVERIFY(bystander->WaitFor(GG_SEND_MSG_ACK));
    QVERIFY(!bystander->Closed);
    // 1001 can log in again, so the bad session left nothing behind.
    QVERIFY(LoggedIn(1001, u"secret-one"_s));
}

void TestGGServer::largestBodyIsAccepted()
{
    TRawClient *client = LoggedIn(1001, u"secret-one"_s);
    QVERIFY(client);
    // 0x99 is not a type these tests use. Its body is exactly the maximum length, and the session
    // must skip it and keep reading.
    client->Send(0x99, QByteArray(Tgg_header::MaxBodyLength, '\x01'));
    // A message to itself proves the following packet is still parsed: it yields both an
    // acknowledgement and a delivery.
    client->Send(GG_SEND_MSG80, MessageBody(1001, 1, "me", "me"));
    QVERIFY(client->WaitFor(GG_SEND_MSG_ACK));
    QVERIFY(client->WaitFor(GG_RECV_MSG80));
    QVERIFY(!client->Closed);
    QVERIFY(LogHas(u"packet 0x0099 of 1048576 bytes ignored"_s));
}

void TestGGServer::silentSessionIsClosed()
{
    TRawClient *watcher = LoggedIn(1002, u"secret-two"_s);
    QVERIFY(watcher);
    watcher->Send(GG_NOTIFY_LAST, NotifyBody({1001}));
    QVERIFY(watcher->WaitFor(GG_NOTIFY_REPLY80));

    // The short timeout is set after the watcher's exchange and before the silent client logs in.
    FServer->SetIdleTimeout(std::chrono::milliseconds(300));
    TRawClient *silent = LoggedIn(1001, u"secret-one"_s);
    QVERIFY(silent);
    // The silent client is first announced as online and only afterwards timed out.
    QCOMPARE(Records(watcher->Next(GG_STATUS80).Body).value(0).Status, 0x02u);
    QVERIFY(silent->WaitClosed());
    QVERIFY(LogHas(u"ping timeout"_s));
    QCOMPARE(Records(watcher->Next(GG_STATUS80).Body).value(0).Status, StatusWord::NotAvailable);
}

void TestGGServer::randomBytesDoNotHurtTheServer()
{
    // A fixed seed makes every run send the same bytes.
    QRandomGenerator random(20240607);
    for (int round = 0; round < 20; ++round) {
        TRawClient *noise = NewClient();
        QVERIFY(noise->Connect(FServer->LoginPort()));
        // Between 1 and 4000 random bytes per round.
        QByteArray bytes(1 + random.bounded(4000), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random.bounded(256));
        // Half the rounds look like a packet header of a known type with a random body.
        if (round % 2 == 0) {
            const quint32 types[] = {GG_LOGIN80, GG_SEND_MSG80, GG_NEW_STATUS80, GG_NOTIFY_LAST};
            bytes = FramePacket(types[random.bounded(4)], bytes);
        }
        noise->Socket.write(bytes);
        // Each connection is closed right after its bytes are written, so the server may still be
        // parsing them.
        noise->Socket.disconnectFromHost();
    }
    // The server must end up with no sessions, whether it closed them or the clients did.
    QTRY_COMPARE_WITH_TIMEOUT(FServer->SessionCount(), 0, Timeout);
    QVERIFY(LoggedIn(1001, u"secret-one"_s));
}

// Runs the tests with a console-only application object and no GUI.
QTEST_GUILESS_MAIN(TestGGServer)
#include "tst_ggserver.moc"
