// The main window when things go wrong around it: a login server that stops answering, ends
// the connection in the middle of a packet or resets it, or floods the window; a server locator
// that answers byte by byte or with garbage; a disk that fills up while the archive or the
// settings are saved; a missing or unreadable "gadu.ico" or "message.wav". Each time the window
// goes on, says what happened, keeps what was saved, and logs in again (to a real ggserver).

#include "codec.h"
#include "ggprocesses.h"
#include "notifier.h"
#include "recordingnotifier.h"
#include "rozmowca.h"
#include "rtfreader.h"
#include "serverlocator.h"
#include "tform1.h"
#include "tricklelocator.h"

#include "fakeserver.h"
#include "ggheader.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 WindowUid = 1001;
constexpr quint32 PeerUid = 2002;
const QStringList Accounts{u"1001:haslo-okna"_s, u"2002:haslo-a"_s};

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// The body of GG_RECV_MSG80 as the network sends it: the text as HTML (UTF-8) and as plain
// text (code page 1250), no attributes.
QByteArray MessageBody(quint32 sender, const QString &text)
{
    const QByteArray html = text.toUtf8();
    const QByteArray plain = Codec::unicodeToCp1250(text);
    const quint32 plainOffset = quint32(24 + html.size() + 1);
    const quint32 attributesOffset = plainOffset + quint32(plain.size() + 1);
    return le32(sender) + le32(1) + le32(0) + le32(0x08) + le32(plainOffset) +
           le32(attributesOffset) + html + '\0' + plain + '\0';
}

QStringList ArchiveTexts(const QByteArray &rtf)
{
    QTextDocument document;
    TRtfReader::read(rtf, document);
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

// Resident memory of this process in KiB, 0 where the system does not say.
qint64 ResidentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// While it lives, no file of this process can grow past the given size: a write past it fails
// the way one fails on a full disk (the system says "File too large" instead of "No space left
// on device"), and files already written stay as they are. Unlike a read-only folder, this binds
// for root too.
class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FPrevious);
        const rlimit limit{bytes, FPrevious.rlim_max};
        FActive = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FullDisk() { ::setrlimit(RLIMIT_FSIZE, &FPrevious); }
    bool active() const { return FActive; }

private:
    rlimit FPrevious{};
    bool FActive = false;
};

// A window in a temporary program folder with "Archiwum", the archive ticked.
struct Window
{
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;

    Window()
    {
        QDir(dir.path()).mkdir(u"Archiwum"_s);
        form = std::make_unique<TForm1>(dir.path());
        check(u"Ar"_s, true);
        get<QLineEdit>(u"Edit2"_s)->setText(QString::number(WindowUid));
        get<QLineEdit>(u"Edit3"_s)->setText(u"haslo-okna"_s);
    }

    template <typename T> T *get(const QString &name) const
    {
        T *control = form->findChild<T *>(name);
        if (!control)
            qFatal("no control %s", qPrintable(name));
        return control;
    }
    TRozmowca *component() const { return form->Rozmowca1(); }
    void check(const QString &name, bool on) const { get<QAbstractButton>(name)->setChecked(on); }
    void loguj() const { QTest::mouseClick(get<QPushButton>(u"BitBtn1"_s), Qt::LeftButton); }
    QString view() const { return get<QTextEdit>(u"Ricz"_s)->toPlainText(); }
    QString status() const { return get<QStatusBar>(u"StatusBar1"_s)->currentMessage(); }
    QByteArray archive() const
    {
        QFile file(form->ArchivePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList archiveFolder() const
    {
        return QDir(dir.filePath(u"Archiwum"_s)).entryList(QDir::Files | QDir::Hidden);
    }
    // A message as the component hands it over.
    void receive(quint32 uid, const QString &text) const
    {
        const QByteArray plain = Codec::unicodeToCp1250(text);
        component()->OnReceiveMsg(component(), uid, text.toUtf8(), plain, QByteArray(), 0.0, {});
    }
    bool waitSaved() const
    {
        return QTest::qWaitFor([this] { return status().startsWith(u"[Zapisano w Archiwum]"_s); });
    }

    // The login server: the fake one, without the locator.
    void useServer(const FakeServer &server) const
    {
        component()->SetAutoHost(false);
        component()->SetHost(u"127.0.0.1"_s);
        component()->SetPort(server.port());
    }
    // Plays the login server's side of a good login.
    bool logInTo(FakeServer &server) const
    {
        loguj();
        if (!server.waitForConnection(server.connectionCount() + 1, 20000))
            return false;
        server.sendPacket(GG_WELCOME, le32(7));
        if (!server.waitForPackets(1, 20000))
            return false;
        server.sendPacket(GG_LOGIN80_OK);
        return QTest::qWaitFor([this] { return component()->GetPinging(); }, 20000);
    }
    // "Loguj" again, to the real server through its locator.
    bool logInAgain(const QString &locator) const
    {
        component()->SetLoginTimeout(TRozmowcaBase::DefaultLoginTimeout);
        component()->SetAutoHost(true);
        component()->SetLocatorHost(locator);
        loguj();
        return QTest::qWaitFor([this] { return component()->GetPinging(); }, 20000) &&
               form->windowTitle() == u"1001 - połączony"_s;
    }
};

} // namespace

class TestTForm1Faults : public QObject
{
    Q_OBJECT

private:
    RecordingNotifier *notifier = nullptr;
    GGServerProcess ggserver;
    QTemporaryDir work;
    QString previousDir;

private slots:
    void initTestCase()
    {
        // A write past the file size limit fails instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        notifier = new RecordingNotifier;
        Notifier::install(notifier);
        QVERIFY(ggserver.start(Accounts));
        // "gadu.ico" and "message.wav" are looked up in the working directory.
        previousDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(previousDir);
        delete notifier;
    }
    void init()
    {
        // A usable icon, so that a good login reports nothing.
        // The working directory itself stays: only what a test left in it goes.
        const QDir folder(work.path());
        for (const QFileInfo &entry :
             folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            QVERIFY(entry.isDir() ? QDir(entry.filePath()).removeRecursively()
                                  : QFile::remove(entry.filePath()));
        }
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(work.filePath(u"gadu.ico"_s), "ICO"));
        notifier->errors.clear();
        notifier->notices.clear();
    }

    // The login server fails in one of the ways a network fails. The window reports it, is
    // offline, keeps its view and its archive file as they were, and the next "Loguj" logs in.
    void loginServerFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error"); // the start of the one error shown

        const QString stalled = u"Serwer nie dokończył logowania w ciągu 2 s"_s;
        QTest::newRow("silent from the start") << u"silent"_s << stalled;
        QTest::newRow("no answer to the login") << u"no-login-ok"_s << stalled;
        QTest::newRow("closed in the middle of a message")
            << u"cut"_s << u"Błąd protokołu: połączenie zostało zakończone w połowie pakietu"_s;
        QTest::newRow("reset") << u"reset"_s << u"Connection reset by peer"_s;
    }
    void loginServerFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);

        Window w;
        FakeServer server;
        w.useServer(server);
        w.component()->SetLoginTimeout(2000);
        w.receive(PeerUid, u"zapisana wcześniej"_s);
        QVERIFY(w.waitSaved());

        if (fault == u"silent" || fault == u"no-login-ok") {
            w.loguj();
            QVERIFY(server.waitForConnection(1, 20000));
            if (fault == u"no-login-ok") {
                server.sendPacket(GG_WELCOME, le32(7));
                QVERIFY(server.waitForPackets(1, 20000));
            }
        } else {
            QVERIFY(w.logInTo(server));
            // A message over the network, saved, before the fault.
            server.sendPacket(GG_RECV_MSG80, MessageBody(PeerUid, u"z sieci"_s));
            QTRY_VERIFY(ArchiveTexts(w.archive()).contains(u"<2002> :=z sieci"_s));
            QVERIFY(w.waitSaved());
            if (fault == u"cut") {
                const QByteArray next =
                    FakeServer::packet(GG_RECV_MSG80, MessageBody(PeerUid, u"ucięta"_s));
                server.send(next.left(next.size() - 4));
                server.closeClient();
            } else {
                server.resetClient();
            }
        }
        const QByteArray saved = w.archive();
        const QString shown = w.view();

        QTRY_COMPARE_WITH_TIMEOUT(notifier->errors.size(), 1, 20000);
        QVERIFY2(notifier->errors.first().startsWith(error), qPrintable(notifier->errors.first()));
        QTRY_COMPARE(w.component()->Status(), gsNotAvailable);
        QVERIFY(!w.component()->Active());
        QCOMPARE(w.view(), shown);
        QCOMPARE(w.archive(), saved);
        QVERIFY(ArchiveTexts(saved).contains(u"<2002> :=zapisana wcześniej"_s));
        QVERIFY(!w.view().contains(u"ucięta"_s));

        QVERIFY(w.logInAgain(ggserver.locator));
        QCOMPARE(notifier->errors.size(), 1);
    }

    // A locator that answers byte by byte is read to its end and the window logs in; one that
    // answers garbage ends the attempt with an error, and the next "Loguj" logs in.
    void locatorFaults_data()
    {
        QTest::addColumn<bool>("garbage");
        QTest::newRow("byte by byte") << false;
        QTest::newRow("garbage") << true;
    }
    void locatorFaults()
    {
        QFETCH(bool, garbage);

        // Where the real server takes logins, as its own locator says.
        TServerLocator ask;
        std::optional<TLocatorAnswer> real;
        ask.OnFound = [&](const TLocatorAnswer &answer) { real = answer; };
        ask.Find(ggserver.locator, WindowUid);
        QTRY_VERIFY_WITH_TIMEOUT(real.has_value(), 20000);

        QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
        if (garbage) {
            // Every byte value but the zero byte, which would end the text early.
            for (int i = 0; i < 600; ++i) {
                const char c = char((i * 131 + 7) % 256);
                reply += c == '\0' ? 'x' : c;
            }
            reply += ":8o74 x";
        } else {
            reply += "0 0 " + real->host.toLatin1() + ':' + QByteArray::number(*real->port) + ' ' +
                     real->host.toLatin1();
        }
        TrickleLocator locator(reply, 1, 1);
        Window w;
        w.component()->SetLocatorHost(locator.endpoint());
        w.loguj();

        if (garbage) {
            QTRY_COMPARE_WITH_TIMEOUT(notifier->errors.size(), 1, 20000);
            QVERIFY2(notifier->errors.first().endsWith(u"is not a valid integer value."_s),
                     qPrintable(notifier->errors.first()));
            QTRY_COMPARE(w.component()->Status(), gsNotAvailable);
            QCOMPARE(w.form->windowTitle(), u"Nie połączony"_s);
            QVERIFY(w.logInAgain(ggserver.locator));
            QCOMPARE(notifier->errors.size(), 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(w.component()->GetPinging(), 20000);
            QCOMPARE(w.form->windowTitle(), u"1001 - połączony"_s);
            QCOMPARE(notifier->errors, QStringList());
        }
    }

    // A server that pours messages into the window: each is shown, answered and archived, the
    // event loop keeps turning while the flood is read, and memory grows with the conversation,
    // not beyond it.
    void flood()
    {
        constexpr int Count = 6000;
        Window w;
        w.check(u"Rad1"_s, true);
        FakeServer server;
        w.useServer(server);
        QVERIFY(w.logInTo(server));

        QByteArray stream;
        for (int i = 0; i < Count; ++i)
            stream +=
                FakeServer::packet(GG_RECV_MSG80, MessageBody(PeerUid, u"wiadomość %1"_s.arg(i)));
        QTextDocument *document = w.get<QTextEdit>(u"Ricz"_s)->document();
        const int before = document->blockCount();
        QList<int> seen; // the view's paragraphs each time a timer got its turn
        QTimer tick;
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, &tick,
                         [&] { seen.append(document->blockCount()); });
        const qint64 startKiB = ResidentKiB();
        tick.start();
        server.send(stream);

        const QString last = u"<2002> :=wiadomość %1"_s.arg(Count - 1);
        QTRY_VERIFY_WITH_TIMEOUT(document->lastBlock().previous().text() == last, 300000);
        const int after = document->blockCount();
        tick.stop();
        const qint64 grownKiB = ResidentKiB() - startKiB;

        QVERIFY(std::any_of(seen.cbegin(), seen.cend(),
                            [&](int blocks) { return blocks > before && blocks < after; }));
        const QString text = w.view();
        QCOMPARE(text.count(u"WYSŁANO AUTO-ODPOWIEDŹ  ("_s), Count);
        QVERIFY(text.contains(u"<2002> :=wiadomość 0\n"_s));
        QTRY_COMPARE_WITH_TIMEOUT(server.packetsOfType(GG_SEND_MSG80).size(), Count, 60000);
        QTRY_VERIFY(ArchiveTexts(w.archive()).contains(last));
        QVERIFY(w.component()->GetPinging());
        QVERIFY2(notifier->errors.isEmpty(), qPrintable(notifier->errors.join(u'\n')));

        qInfo("%d messages, %d paragraphs: resident memory grew by %lld KiB", Count, after - before,
              grownKiB);
        // A message with its answer takes about 2 KiB, view and archive included; five times
        // that is a bound that only a leak or a blow-up crosses. Under AddressSanitizer or
        // valgrind the resident size is mostly the checker's own.
#if !defined(__SANITIZE_ADDRESS__)
        if (!qEnvironmentVariable("LD_PRELOAD").contains(u"vgpreload"_s))
            QVERIFY2(grownKiB < 10 * Count, qPrintable(u"%1 KiB"_s.arg(grownKiB)));
#endif
    }

    // The disk fills up while the archive is saved: the error is shown, the old file stays whole
    // with no temporary file left beside it, and once there is room the next save holds every
    // message, the one that arrived meanwhile too.
    void fullDiskWhileSavingTheArchive()
    {
        Window w;
        w.receive(PeerUid, u"pierwsza"_s);
        QVERIFY(w.waitSaved());
        const QByteArray old = w.archive();
        QVERIFY(!old.isEmpty());
        {
            FullDisk full(rlim_t(old.size()));
            QVERIFY(full.active());
            w.receive(PeerUid, u"druga"_s);
            QTRY_COMPARE(notifier->errors.size(), 1);
        }
        QCOMPARE(notifier->errors.first(), u"Failed to Save Stream."_s);
        QCOMPARE(w.archive(), old);
        QCOMPARE(w.archiveFolder(), QStringList{w.form->ArchiveFileName()});
        QVERIFY(w.view().contains(u"<2002> :=druga"_s));

        w.receive(PeerUid, u"trzecia"_s);
        QTRY_VERIFY(ArchiveTexts(w.archive()).contains(u"<2002> :=trzecia"_s));
        const QStringList texts = ArchiveTexts(w.archive());
        QVERIFY(texts.contains(u"<2002> :=pierwsza"_s));
        QVERIFY(texts.contains(u"<2002> :=druga"_s));
        QCOMPARE(notifier->errors.size(), 1);
    }

    // The disk fills up while the settings are saved: the error is shown, "settings.cfg" keeps
    // its old bytes, no temporary file is left, and the credential store is not asked.
    void fullDiskWhileSavingTheSettings()
    {
        Window w;
        const QString path = w.dir.filePath(u"settings.cfg"_s);
        const QByteArray old = "stary tekst\r\n1001\r\n\r\nopis\r\n1\r\n1\r\n0\r\n";
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        w.get<QLineEdit>(u"Edit5"_s)->setText(u"nowy opis, dłuższy niż miejsce na dysku"_s);
        {
            FullDisk full(16);
            QVERIFY(full.active());
            QTest::mouseClick(w.get<QPushButton>(u"BitBtn2"_s), Qt::LeftButton);
        }
        QCOMPARE(notifier->errors.size(), 1);
        QVERIFY2(notifier->errors.first().startsWith(u"Cannot write file"_s),
                 qPrintable(notifier->errors.first()));
        QVERIFY(notifier->errors.first().contains(u"settings.cfg"_s));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        QCOMPARE(QDir(w.dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{u"settings.cfg"_s});
        QCOMPARE(notifier->notices, QStringList());
    }

    // Without a usable "gadu.ico" the login is reported connected with the icon's error and the
    // designed icon; without a usable "message.wav" a message still arrives, is answered and
    // shown (the sound falls back to the system beep). The session goes on.
    void missingOrUnreadableMedia_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing") << u"missing"_s << u"Cannot open file \""_s;
        QTest::newRow("folders in their place") << u"folders"_s << u"Cannot open file \""_s;
        QTest::newRow("not what they claim to be") << u"garbage"_s << u"Cannot read icon \""_s;
    }
    void missingOrUnreadableMedia()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);

        QVERIFY(QFile::remove(work.filePath(u"gadu.ico"_s)));
        for (const QString &name : {u"gadu.ico"_s, u"message.wav"_s}) {
            if (kind == u"folders") {
                QVERIFY(QDir(work.path()).mkdir(name));
            } else if (kind == u"garbage") {
                QFile file(work.filePath(name));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(QByteArray(300, '\x5a'));
            }
        }
        Window w;
        w.check(u"Rad1"_s, true);
        w.check(u"dzwiek"_s, true);
        const qint64 designed = w.form->windowIcon().cacheKey();
        QVERIFY(w.logInAgain(ggserver.locator));
        QCOMPARE(notifier->errors.size(), 1);
        QVERIFY2(notifier->errors.first().startsWith(error), qPrintable(notifier->errors.first()));
        QVERIFY(notifier->errors.first().contains(u"gadu.ico"_s));
        QCOMPARE(w.form->windowIcon().cacheKey(), designed);

        ChatClient peer(ggserver.locator, PeerUid, u"haslo-a"_s);
        QVERIFY(peer.waitLoggedIn());
        peer.say(WindowUid, u"czy ktoś jest?"_s);
        QTRY_VERIFY_WITH_TIMEOUT(w.view().contains(u"<2002> :=czy ktoś jest?"_s), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(peer.lines().size(), 1, 20000);
        QVERIFY(peer.finish());
        QVERIFY(w.component()->GetPinging());
        QCOMPARE(notifier->errors.size(), 1);
    }
};

QTEST_MAIN(TestTForm1Faults)
#include "tst_tform1_faults.moc"
