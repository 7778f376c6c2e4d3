// ggserver and ggclient as separate processes talking TCP on loopback.

#include <QDateTime>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs the real ggserver and ggclient binaries as child processes and checks them only through
// their arguments, environment, stdin, exit codes and output. init starts a fresh server with
// three accounts before each test function (and before each data row), on ports the OS picks, and
// reads the addresses from the server's first stdout line. Tests start clients through Client,
// which keeps each one in FClients. cleanup then checks every child's stderr for sanitizer reports
// and requires the server to stop cleanly after terminate. Timeout, in milliseconds, bounds every
// wait.
constexpr int Timeout = 30000;

// A process whose output is gathered as it comes, so a test can wait for a line.
class TProcess : public QProcess
{
public:
    // Output is drained into Out and Err as soon as it arrives rather than read at the end. This
    // lets WaitOut and WaitErr see a line while the process is still running. It works because
    // QTest::qWaitFor spins the event loop, which delivers these signals.
    TProcess()
    {
        connect(this, &QProcess::readyReadStandardOutput, this,
                [this] { Out += readAllStandardOutput(); });
        connect(this, &QProcess::readyReadStandardError, this,
                [this] { Err += readAllStandardError(); });
    }
    // A child still running at teardown is killed and reaped, so no process outlives the
    // TestGGTools object or the test function that owns it.
    ~TProcess() override
    {
        if (state() != NotRunning) {
            kill();
            waitForFinished();
        }
    }

    // qWaitFor also stops as soon as the process ends, so the second contains check is what
    // separates "printed the text" from "exited without it". A timeout gives false too.
    bool WaitOut(const QByteArray &Text)
    {
        return QTest::qWaitFor([&] { return Out.contains(Text) || state() == NotRunning; },
                               Timeout) &&
               Out.contains(Text);
    }
    // The same as WaitOut, but for stderr, where the client's progress lines such as "logged in as
    // …" are printed.
    bool WaitErr(const QByteArray &Text)
    {
        return QTest::qWaitFor([&] { return Err.contains(Text) || state() == NotRunning; },
                               Timeout) &&
               Err.contains(Text);
    }
    // The exit status, or -1 when it did not end in time.
    int Exit()
    {
        // After the process ends, the pipes are drained once more, because the last bytes may
        // arrive without a readyRead signal having been handled. A crash also gives -1, so it can
        // never match an expected exit code.
        if (!QTest::qWaitFor([&] { return state() == NotRunning; }, Timeout))
            return -1;
        Out += readAllStandardOutput();
        Err += readAllStandardError();
        return exitStatus() == NormalExit ? exitCode() : -1;
    }

    // These only grow for the life of the process, so tests can check the whole output with
    // startsWith, endsWith and count.
    QByteArray Out;
    QByteArray Err;
};

} // namespace

// Each private slot is a test case. QTest runs init before and cleanup after every one of them,
// and for the _data tests around every row.
class TestGGTools : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void messageReachesListenerIntact();
    void wrongPasswordIsRefused_data();
    void wrongPasswordIsRefused();
    void secondLoginDisconnectsTheFirst();
    void messageToOfflineNumberArrivesAtNextLogin();
    void messageToUnknownNumberIsAnError();
    void watchedStatusChangeArrives();
    void chatSendsTypedLines();
    void serverSurvivesGarbage();
    void usageErrors_data();
    void usageErrors();
    void unreachableLocatorIsAConnectionError();
    void listenTimesOut();
    void serverRefusesBadAccountsFile();

private:
    // ggclient with --locator pointing at the test's server; the password goes through
    // GG_PASSWORD unless Args name one.
    TProcess *Client(const QStringList &Args, const QString &Password = {});

    // Recreated by init and reset at the end of cleanup.
    std::unique_ptr<TProcess> FServer;
    // Owns every client a test starts. cleanup can then inspect their stderr, and destroying them
    // kills any that are still running.
    std::vector<std::unique_ptr<TProcess>> FClients;
    QString FLocator;
    // Only the raw-socket test uses this; clients find the login address through the locator.
    quint16 FLoginPort = 0;
};

void TestGGTools::init()
{
    // Port 0 for both listeners lets the OS pick free ports, so concurrent runs do not collide.
    FServer = std::make_unique<TProcess>();
    FServer->start(QStringLiteral(GGSERVER_PATH),
                   {u"--port"_s, u"0"_s, u"--locator-port"_s, u"0"_s, u"--account"_s,
                    u"1001:pass-one"_s, u"--account"_s, u"1002:pass-two"_s, u"--account"_s,
                    u"1003:pass-three"_s});
    // The first full line on stdout is the address announcement. If it never comes, the server's
    // stderr is shown as the reason.
    QVERIFY2(FServer->WaitOut("\n"), FServer->Err.constData());
    // "locator ADDR:P login ADDR:Q"
    const QList<QByteArray> words = FServer->Out.trimmed().split(' ');
    QCOMPARE(words.size(), 4);
    QCOMPARE(words.at(0), "locator");
    QCOMPARE(words.at(2), "login");
    QVERIFY(words.at(1).startsWith("127.0.0.1:"));
    FLocator = QString::fromLatin1(words.at(1));
    // The port is taken from after the last colon. toUShort gives 0 on bad input, which the next
    // check rejects.
    FLoginPort = words.at(3).mid(words.at(3).lastIndexOf(':') + 1).toUShort();
    QVERIFY(FLoginPort != 0);
}

// Clients are checked and destroyed first, killing any left running, and only then is the server
// terminated. The server's final log therefore follows the clients' departure.
void TestGGTools::cleanup()
{
    // A sanitizer fault inside a child shows only in its stderr.
    const auto clean = [](const QByteArray &Err) {
        return !Err.contains("Sanitizer") && !Err.contains("runtime error:");
    };
    for (const auto &client : FClients)
        QVERIFY2(clean(client->Err), client->Err.constData());
    FClients.clear();
    if (FServer) {
        // On Unix, terminate sends SIGTERM. The server must treat this as a normal stop: exit code
        // 0, with "ggserver: stopped" as the last line of stderr.
        FServer->terminate();
        QCOMPARE(FServer->Exit(), 0);
        QVERIFY2(clean(FServer->Err), FServer->Err.constData());
        QVERIFY(FServer->Err.endsWith("ggserver: stopped\n"));
        // Passwords never reach the log.
        QVERIFY2(!FServer->Err.contains("pass-"), FServer->Err.constData());
        FServer.reset();
    }
}

// The client gets a copy of the system environment with GG_PASSWORD removed, so a value set
// outside the test never leaks in. A null Password leaves the variable unset, while an empty one
// sets it to an empty string (used by the "empty password" row). The client is started but not
// awaited. The returned pointer stays valid until cleanup clears FClients.
TProcess *TestGGTools::Client(const QStringList &Args, const QString &Password)
{
    FClients.push_back(std::make_unique<TProcess>());
    TProcess *process = FClients.back().get();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"GG_PASSWORD"_s);
    if (!Password.isNull())
        env.insert(u"GG_PASSWORD"_s, Password);
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(GGCLIENT_PATH), QStringList{u"--locator"_s, FLocator} + Args);
    return process;
}

void TestGGTools::messageReachesListenerIntact()
{
    TProcess *listener =
        Client({u"--uid"_s, u"1002"_s, u"listen"_s, u"--count"_s, u"1"_s}, u"pass-two"_s);
    // Waiting for the login first makes the send a live delivery ("delivered"). If the listener
    // were still connecting, the message would take the offline path instead.
    QVERIFY2(listener->WaitErr("logged in as 1002"), listener->Err.constData());

    // The text mixes Polish letters, a newline, a tab, a backslash and the euro sign, to cover
    // both the encoding and the escaping on the listener's side.
    const QString text = u"Zażółć gęślą jaźń, ZAŻÓŁĆ!\nDruga linia\tz tabulatorem \\ i €"_s;
    // The timestamp the listener reports must fall within 60 seconds after this moment.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    TProcess *sender =
        Client({u"--uid"_s, u"1001"_s, u"--password"_s, u"pass-one"_s, u"send"_s, u"1002"_s, text});
    QCOMPARE(sender->Exit(), 0);
    QVERIFY2(sender->Err.contains("message to 1002 delivered"), sender->Err.constData());

    QCOMPARE(listener->Exit(), 0);
    // The listener prints one line per message: sender, time and text, separated by tabs. Newline,
    // tab and backslash in the text come out as \n, \t and \\, so the line splits into exactly
    // three fields and ends with one real newline.
    const QList<QByteArray> fields = listener->Out.split('\t');
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(0), "1001");
    const qint64 time = fields.at(1).toLongLong();
    QVERIFY(time >= before && time <= before + 60);
    QCOMPARE(QString::fromUtf8(fields.at(2)),
             u"Zażółć gęślą jaźń, ZAŻÓŁĆ!\\nDruga linia\\tz tabulatorem \\\\ i €\n"_s);
}

void TestGGTools::wrongPasswordIsRefused_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("password");
    QTest::newRow("wrong password") << u"1001"_s << u"pass-two"_s;
    QTest::newRow("empty password") << u"1001"_s << u""_s;
    // An unknown number is reported the same way as a wrong password: exit code 1 with "login
    // refused".
    QTest::newRow("unknown number") << u"4242"_s << u"pass-one"_s;
}

void TestGGTools::wrongPasswordIsRefused()
{
    QFETCH(QString, uid);
    QFETCH(QString, password);
    TProcess *client = Client({u"--uid"_s, uid, u"send"_s, u"1002"_s, u"hej"_s}, password);
    QCOMPARE(client->Exit(), 1);
    QVERIFY2(client->Err.contains("login refused"), client->Err.constData());
}

void TestGGTools::secondLoginDisconnectsTheFirst()
{
    // Without --count, this listener runs until something ends its session.
    TProcess *first = Client({u"--uid"_s, u"1002"_s, u"listen"_s}, u"pass-two"_s);
    QVERIFY2(first->WaitErr("logged in as 1002"), first->Err.constData());
    TProcess *second =
        Client({u"--uid"_s, u"1002"_s, u"listen"_s, u"--count"_s, u"1"_s}, u"pass-two"_s);
    QVERIFY2(second->WaitErr("logged in as 1002"), second->Err.constData());

    // Exit code 3 is what the client gives when the server closes the session. Here that happens
    // because the same number logged in again.
    QCOMPARE(first->Exit(), 3);
    QVERIFY2(first->Err.contains("the server announced that it closes the connection"),
             first->Err.constData());

    // The number now lives in the second session.
    QCOMPARE(Client({u"--uid"_s, u"1001"_s, u"send"_s, u"1002"_s, u"do drugiej"_s}, u"pass-one"_s)
                 ->Exit(),
             0);
    QCOMPARE(second->Exit(), 0);
    // The second listener, started with --count 1, exits after exactly this message.
    QVERIFY(second->Out.endsWith("\tdo drugiej\n"));
}

void TestGGTools::messageToOfflineNumberArrivesAtNextLogin()
{
    TProcess *sender =
        Client({u"--uid"_s, u"1001"_s, u"send"_s, u"1002"_s, u"czekam na ciebie"_s}, u"pass-one"_s);
    QCOMPARE(sender->Exit(), 0);
    // Since 1002 has no session, the server acknowledges the message as kept for later rather than
    // delivered.
    QVERIFY2(sender->Err.contains("kept by the server"), sender->Err.constData());

    TProcess *later =
        Client({u"--uid"_s, u"1002"_s, u"listen"_s, u"--count"_s, u"1"_s, u"--timeout"_s, u"20"_s},
               u"pass-two"_s);
    // The message queued earlier is handed over when 1002 logs in. --timeout 20 keeps a failure
    // from hanging the test.
    QCOMPARE(later->Exit(), 0);
    QVERIFY(later->Out.startsWith("1001\t"));
    QVERIFY(later->Out.endsWith("\tczekam na ciebie\n"));
}

void TestGGTools::messageToUnknownNumberIsAnError()
{
    TProcess *sender =
        Client({u"--uid"_s, u"1001"_s, u"send"_s, u"4242"_s, u"halo?"_s}, u"pass-one"_s);
    // Sending to a number with no account gives exit code 3, the same code as a closed session.
    QCOMPARE(sender->Exit(), 3);
    QVERIFY2(sender->Err.contains("message to 4242 not delivered"), sender->Err.constData());
}

void TestGGTools::watchedStatusChangeArrives()
{
    TProcess *watcher =
        Client({u"--uid"_s, u"1002"_s, u"--watch"_s, u"1001"_s, u"listen"_s}, u"pass-two"_s);
    // Right after login the watcher reports the watched number as gsNotAvailable, because 1001 has
    // not logged in yet.
    QVERIFY2(watcher->WaitOut("1001\tstatus\tgsNotAvailable\n"), watcher->Out.constData());

    TProcess *watched = Client({u"--uid"_s, u"1001"_s, u"--description"_s, u"jestem, zaraz będę"_s,
                                u"listen"_s, u"--count"_s, u"1"_s},
                               u"pass-one"_s);
    // A description, when present, comes as a fourth tab-separated field.
    QVERIFY2(watcher->WaitOut("1001\tstatus\tgsAvailable\tjestem, zaraz będę\n"),
             watcher->Out.constData());

    // Leaving is a status change too: a message ends the watched client's listen.
    QCOMPARE(
        Client({u"--uid"_s, u"1003"_s, u"send"_s, u"1001"_s, u"pa"_s}, u"pass-three"_s)->Exit(), 0);
    QCOMPARE(watched->Exit(), 0);
    // The count reaches two when 1001's logout produces a second gsNotAvailable line after the
    // first one. The watcher has no --count, so it keeps running.
    QTRY_COMPARE_WITH_TIMEOUT(watcher->Out.count("1001\tstatus\tgsNotAvailable"), 2, Timeout);
    QCOMPARE(watcher->state(), QProcess::Running);
}

void TestGGTools::chatSendsTypedLines()
{
    TProcess *listener =
        Client({u"--uid"_s, u"1002"_s, u"listen"_s, u"--count"_s, u"2"_s}, u"pass-two"_s);
    QVERIFY2(listener->WaitErr("logged in as 1002"), listener->Err.constData());

    TProcess *chat = Client({u"--uid"_s, u"1001"_s, u"chat"_s}, u"pass-one"_s);
    QVERIFY2(chat->WaitErr("logged in as 1001"), chat->Err.constData());
    // Each line is "TO text". Lines that do not start with a number are reported on stderr and not
    // sent, yet chat still exits 0. Only the two 1002 lines should be delivered.
    chat->write("1002 pierwsza\n\nto nie jest numer\r\n1002 druga ąę\n");
    // Closing stdin gives chat end-of-file, which is what ends it.
    chat->closeWriteChannel();
    QCOMPARE(chat->Exit(), 0);
    QVERIFY2(chat->Err.contains("expected \"TO text\""), chat->Err.constData());
    QCOMPARE(chat->Err.count("message to 1002 delivered"), 2);

    QCOMPARE(listener->Exit(), 0);
    // trimmed drops the final newline, so the two messages give exactly two lines.
    const QList<QByteArray> lines = listener->Out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith("\tpierwsza"));
    QVERIFY(lines.at(1).endsWith("\tdruga ąę"));
}

void TestGGTools::serverSurvivesGarbage()
{
    // Two raw connections bypass ggclient entirely. One gets 64 KiB of random bytes, the other a
    // header announcing a body far beyond any allowed length.
    QTcpSocket noise;
    QTcpSocket oversize;
    noise.connectToHost(QHostAddress::LocalHost, FLoginPort);
    oversize.connectToHost(QHostAddress::LocalHost, FLoginPort);
    QVERIFY(noise.waitForConnected(Timeout) && oversize.waitForConnected(Timeout));

    QByteArray bytes(64 * 1024, Qt::Uninitialized);
    // The fixed seed 7 makes the garbage the same on every run, so a failure can be reproduced.
    QRandomGenerator random(7);
    for (char &b : bytes)
        b = char(random.bounded(256));
    // Past the server's welcome, so the random bytes are read as packets.
    QByteArray header(8, '\0');
    // The header's first word is a packet type and its second is the body length, 0xFFFFFFF0. The
    // server must close that connection, which QTRY_VERIFY waits for below.
    qToLittleEndian<quint32>(0x2d, header.data());
    qToLittleEndian<quint32>(0xFFFFFFF0, header.data() + 4);
    noise.write(bytes);
    oversize.write(header);
    QTRY_VERIFY_WITH_TIMEOUT(oversize.state() == QAbstractSocket::UnconnectedState, Timeout);
    noise.disconnectFromHost();
    // After both bad peers, the server has logged a protocol error, is still running, and still
    // delivers a normal send.
    QVERIFY(FServer->WaitErr("protocol error"));

    QCOMPARE(FServer->state(), QProcess::Running);
    TProcess *client =
        Client({u"--uid"_s, u"1001"_s, u"send"_s, u"1002"_s, u"nadal działa"_s}, u"pass-one"_s);
    QCOMPARE(client->Exit(), 0);
}

void TestGGTools::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("password");
    // Every row must exit with code 2, print the --help hint and write nothing to stdout. Most
    // rows give the password "p" so that only the named mistake is wrong.
    QTest::newRow("no command") << QStringList{u"--uid"_s, u"1001"_s} << u"p"_s;
    QTest::newRow("unknown command") << QStringList{u"--uid"_s, u"1001"_s, u"dance"_s} << u"p"_s;
    QTest::newRow("send without text")
        << QStringList{u"--uid"_s, u"1001"_s, u"send"_s, u"1002"_s} << u"p"_s;
    QTest::newRow("send to no number")
        << QStringList{u"--uid"_s, u"1001"_s, u"send"_s, u"abc"_s, u"x"_s} << u"p"_s;
    QTest::newRow("no uid") << QStringList{u"listen"_s} << u"p"_s;
    QTest::newRow("uid not a number") << QStringList{u"--uid"_s, u"x1"_s, u"listen"_s} << u"p"_s;
    // A null password leaves GG_PASSWORD unset, and there is no --password, so the client has no
    // password at all.
    QTest::newRow("no password") << QStringList{u"--uid"_s, u"1001"_s, u"listen"_s} << QString();
    QTest::newRow("count with send")
        << QStringList{u"--uid"_s, u"1001"_s, u"--count"_s, u"1"_s, u"send"_s, u"1002"_s, u"x"_s}
        << u"p"_s;
    QTest::newRow("unknown option")
        << QStringList{u"--uid"_s, u"1001"_s, u"--colour"_s, u"listen"_s} << u"p"_s;
}

void TestGGTools::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, password);
    TProcess *client = Client(args, password);
    QCOMPARE(client->Exit(), 2);
    QVERIFY2(client->Err.contains("Try 'ggclient --help'"), client->Err.constData());
    QVERIFY(client->Out.isEmpty());
}

void TestGGTools::unreachableLocatorIsAConnectionError()
{
    // A port that was just free: nothing listens there.
    QTcpServer probe;
    // Listening on port 0 takes a free port, and closing the server frees it again. The address
    // therefore almost surely has no listener when the client tries it.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const QString closed = u"127.0.0.1:%1"_s.arg(probe.serverPort());
    probe.close();

    // This client is started directly rather than through Client, because its --locator must be
    // the closed address instead of FLocator. The password is given with --password.
    FClients.push_back(std::make_unique<TProcess>());
    TProcess *client = FClients.back().get();
    client->start(QStringLiteral(GGCLIENT_PATH),
                  {u"--locator"_s, closed, u"--uid"_s, u"1001"_s, u"--password"_s, u"x"_s,
                   u"send"_s, u"1002"_s, u"hej"_s});
    QCOMPARE(client->Exit(), 3);
    // Exit code 3 marks the connection failure. stderr must contain more than the bare "ggclient:
    // " prefix and a newline, so some reason is printed.
    QVERIFY(client->Err.size() > QByteArray("ggclient: \n").size());
}

void TestGGTools::listenTimesOut()
{
    TProcess *client =
        Client({u"--uid"_s, u"1002"_s, u"listen"_s, u"--count"_s, u"1"_s, u"--timeout"_s, u"1"_s},
               u"pass-two"_s);
    // With --count, running out of time before enough messages arrive gives exit code 4.
    QCOMPARE(client->Exit(), 4);
    TProcess *bounded =
        Client({u"--uid"_s, u"1002"_s, u"listen"_s, u"--timeout"_s, u"1"_s}, u"pass-two"_s);
    QCOMPARE(bounded->Exit(), 0); // without --count the time limit is the plan, not a failure
}

void TestGGTools::serverRefusesBadAccountsFile()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("# test accounts\n1001:dobre\n1002 bez dwukropka\n");
    file.close();
    // This is a separate local server, not FServer. Its destructor kills it if it is still
    // running.
    TProcess server;
    server.start(QStringLiteral(GGSERVER_PATH), {u"--port"_s, u"0"_s, u"--locator-port"_s, u"0"_s,
                                                 u"--accounts"_s, file.fileName()});
    QCOMPARE(server.Exit(), 2);
    QVERIFY2(server.Err.contains(":3: expected UID:PASSWORD"), server.Err.constData());
    QVERIFY(!server.Err.contains("dobre") && !server.Err.contains("bez dwukropka"));
    QVERIFY(server.Out.isEmpty());
}

QTEST_GUILESS_MAIN(TestGGTools)
#include "tst_ggtools.moc"
