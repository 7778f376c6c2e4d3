/*
 * Tests the server locator: the exact HTTP request it builds, how a reply body is parsed into a
 * host and an optional port, and the asynchronous Find that fetches a reply from a FakeServer.
 * Find reports back through the OnFound or OnFailed callback. Data-driven slots pair a _data
 * function that adds rows with a slot that fetches the columns. Parse errors surface as
 * std::runtime_error, while Find failures arrive as one message through OnFailed, and each test
 * expects at most one callback per request, with Busy() false once it has come.
 */
#include "fakeserver.h"
#include "serverlocator.h"

#include <QTest>

#include <stdexcept>

using namespace Qt::StringLiterals;

class TestServerLocator : public QObject
{
    Q_OBJECT
private slots:
    void request();
    void parseReply_data();
    void parseReply();
    void fetch_data();
    void fetch();
    void failures_data();
    void failures();
    void abortAndRestart();
};

void TestServerLocator::request()
{
    // The expected bytes are exact: the path carries the fmnumber given to LocatorPath, the second
    // argument becomes the Host header, and the request ends with the blank CRLF line.
    QCOMPARE(LocatorRequest(LocatorPath(0), "appmsg.gadu-gadu.pl"),
             "GET /appsvc/appmsg_ver8.asp?fmnumber=0&lastmsg=0&version=8.0.0.7669 HTTP/1.1\r\n"
             "Connection: Keep-Alive\r\nHost: appmsg.gadu-gadu.pl\r\n\r\n");
}

void TestServerLocator::parseReply_data()
{
    // Each row gives either an expected host and port or, when error is non-empty, the exact
    // message of the exception the parser must throw.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port"); // -1: none in the reply
    QTest::addColumn<QString>("error");

    // Taken together the rows expect the host to be the text after the last space and the port the
    // text between the first ':' and that space; e.g. in "a:80 x y" that text is "80 x", which is
    // rejected.
    QTest::newRow("four words") << QByteArray("0 0 91.214.237.10:8074 91.214.237.10")
                                << u"91.214.237.10"_s << 8074 << QString();
    QTest::newRow("one word") << QByteArray("91.214.237.10") << u"91.214.237.10"_s << -1
                              << QString();
    // With no space after the ':', the port text between them is empty, so the message quotes ''.
    QTest::newRow("':' after the last space") << QByteArray("0 0 1.2.3.4 1.2.3.4:8074")
                                              << QString() << -1
                                              << u"'' is not a valid integer value"_s;
    QTest::newRow("one word with ':'") << QByteArray("1.2.3.4:8074") << QString() << -1
                                       << u"'' is not a valid integer value"_s;
    QTest::newRow("port not a number") << QByteArray("0 0 1.2.3.4:80x 1.2.3.4") << QString() << -1
                                       << u"'80x' is not a valid integer value"_s;
    QTest::newRow("port text holding a space") << QByteArray("a:80 x y") << QString() << -1
                                               << u"'80 x' is not a valid integer value"_s;
    // Leading and trailing control characters, here CR, LF, tab and 0x01, must be stripped before
    // the words are split.
    QTest::newRow("control characters trimmed")
        << QByteArray("\r\n\t 0 1.2.3.4:443 host.example \x01\r\n") << u"host.example"_s << 443
        << QString();
    // The explicit length 40 keeps the bytes after the embedded zero in the array; the parser must
    // stop at the zero, so the later words never count.
    QTest::newRow("zero byte ends the text")
        << QByteArray("0 1.2.3.4:8074 1.2.3.4\0 9.9.9.9:1 9.9.9.9", 40) << u"1.2.3.4"_s << 8074
        << QString();
    // An empty body is not an error: it yields an empty host and no port.
    QTest::newRow("empty") << QByteArray() << QString() << -1 << QString();
}

void TestServerLocator::parseReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, error);

    // If a row expects an error but parsing succeeds, the QVERIFY2 fails; if parsing throws for a
    // row expecting none, the message is compared with an empty string and fails.
    try {
        const TLocatorAnswer answer = ParseLocatorReply(body);
        QVERIFY2(error.isEmpty(), "no error");
        QCOMPARE(answer.host, host);
        // value_or(-1) maps a missing port onto the column's -1.
        QCOMPARE(answer.port.value_or(-1), port);
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestServerLocator::fetch_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("closeAfter");

    // The body is 26 bytes long, the length the Content-Length rows declare.
    const QByteArray body = "0 0 10.0.0.1:8074 10.0.0.1";
    // Bytes past Content-Length must be ignored, and since the server keeps the connection open
    // the locator has to stop on the length alone.
    QTest::newRow("Content-Length, connection kept open")
        << "HTTP/1.1 200 OK\r\nContent-Length: 26\r\n\r\n" + body + "garbage after" << false;
    // The body is split into a 4-byte chunk and a hex 16 = 22-byte chunk carrying an extension, 4
    // + 22 = 26; the zero-size chunk ends it.
    QTest::newRow("chunked, connection kept open")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\n" + body.left(4) + "\r\n16;x=y\r\n"
               + body.mid(4) + "\r\n0\r\n\r\n"
        << false;
    // HTTP/1.0 with no length: the body, with its trailing CRLF, ends only when the server closes.
    QTest::newRow("ended by close") << "HTTP/1.0 200 OK\r\n\r\n" + body + "\r\n" << true;
    // 400 bytes of padding push the header block well past 255 bytes.
    QTest::newRow("headers longer than 255 bytes")
        << "HTTP/1.1 200 OK\r\nX-Padding: " + QByteArray(400, 'p')
               + "\r\nContent-Length: 26\r\n\r\n" + body
        << false;
    // With no header block at all, the raw body followed by a close is still expected to give the
    // answer.
    QTest::newRow("no blank line at all") << body << true;
}

void TestServerLocator::fetch()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, closeAfter);

    FakeServer server;
    server.setHttpReply(reply, closeAfter);
    TServerLocator locator;
    QList<TLocatorAnswer> answers;
    QStringList failures;
    locator.OnFound = [&](const TLocatorAnswer &a) { answers.append(a); };
    locator.OnFailed = [&](const QString &m) { failures.append(m); };
    locator.Find(server.endpoint(), 1234);
    // Busy is already true straight after Find, before the event loop has run.
    QVERIFY(locator.Busy());
    QCOMPARE(answers.size(), 0); // never inside Find
    // QTRY_COMPARE spins the event loop until the answer arrives or its timeout passes.
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(failures, QStringList());
    QCOMPARE(answers.at(0).host, u"10.0.0.1"_s);
    QCOMPARE(answers.at(0).port, 8074);
    QVERIFY(!locator.Busy());
    // The fmnumber in the request is the number passed to Find.
    QVERIFY(server.request().startsWith("GET /appsvc/appmsg_ver8.asp?fmnumber=1234&"));
    QVERIFY(server.waitForDisconnect()); // the locator's side closes once it has the answer
}

void TestServerLocator::failures_data()
{
    // setup names how the failure is provoked; error is the prefix the single OnFailed message
    // must start with.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("error");

    QTest::newRow("refused") << u"refused"_s << u"Lokalizator serwerów: "_s;
    QTest::newRow("no answer in time") << u"silent"_s << u"Lokalizator serwerów nie odpowiedział"_s;
    // The reply built for this row carries a 70 KiB body.
    QTest::newRow("longer than 64 KiB") << u"long"_s << u"Odpowiedź lokalizatora serwerów jest"_s;
    QTest::newRow("cut short") << u"short"_s << u"Lokalizator serwerów przysłał niepełną"_s;
    // The chunk size 0x7ffffffffffffffe is close to the largest signed 64-bit value; with the
    // connection left open, the locator must still report an incomplete reply, not a timeout.
    QTest::newRow("chunk size near 2^63")
        << u"hugechunk"_s << u"Lokalizator serwerów przysłał niepełną"_s;
    QTest::newRow("bad endpoint") << u"endpoint"_s << u"Niepoprawny adres lokalizatora"_s;
}

void TestServerLocator::failures()
{
    QFETCH(QString, setup);
    QFETCH(QString, error);

    FakeServer server;
    QString endpoint = server.endpoint();
    // A port freed by unusedPort has no listener, so the connection attempt is refused.
    if (setup == u"refused")
        endpoint = u"127.0.0.1:%1"_s.arg(FakeServer::unusedPort());
    else if (setup == u"silent")
        server.setHttpSilent();
    else if (setup == u"long")
        server.setHttpReply("HTTP/1.0 200 OK\r\n\r\n" + QByteArray(70 * 1024, 'x'));
    else if (setup == u"short")
        server.setHttpReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0 0 1.2.3.4:1 1.2.3.4");
    else if (setup == u"hugechunk")
        server.setHttpReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "7ffffffffffffffe\r\n0 0 1.2.3.4:1 1.2.3.4\r\n0\r\n\r\n",
                            false);
    else
        endpoint = u"127.0.0.1:port"_s;

    TServerLocator locator;
    // 300 ms keeps the silent case well inside the time QTRY_COMPARE waits.
    locator.SetTimeout(300);
    int found = 0;
    QStringList failures;
    locator.OnFound = [&](const TLocatorAnswer &) { ++found; };
    locator.OnFailed = [&](const QString &m) { failures.append(m); };
    locator.Find(endpoint, 1);
    QTRY_COMPARE(failures.size(), 1);
    // Only the prefix is checked, and the full message is printed if it does not match.
    QVERIFY2(failures.at(0).startsWith(error), qPrintable(failures.at(0)));
    QCOMPARE(found, 0);
    QVERIFY(!locator.Busy());
}

// Abort ends a request without any callback; a second Find replaces the first, which is
// never answered.
void TestServerLocator::abortAndRestart()
{
    FakeServer server;
    server.setHttpReply("HTTP/1.0 200 OK\r\n\r\n0 0 10.0.0.1:1 10.0.0.1");
    TServerLocator locator;
    int calls = 0;
    locator.OnFound = [&](const TLocatorAnswer &) { ++calls; };
    locator.OnFailed = [&](const QString &) { ++calls; };

    locator.Find(server.endpoint(), 1);
    // Abort comes before any event loop turn, so nothing of the first request has been read.
    locator.Abort();
    QVERIFY(!locator.Busy());
    locator.Find(server.endpoint(), 2);
    locator.Find(server.endpoint(), 3);
    QTRY_COMPARE(calls, 1);
    // The one recorded request carries fmnumber=3, the number from the last Find.
    QVERIFY(server.request().contains("fmnumber=3&"));
    // The server accepted exactly one connection over all three Find calls.
    QCOMPARE(server.connectionCount(), 1);
}

QTEST_GUILESS_MAIN(TestServerLocator)
#include "tst_serverlocator.moc"
