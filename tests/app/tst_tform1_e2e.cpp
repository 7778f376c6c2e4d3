// The main window against a real ggserver process, with ggclient processes on the other side:
// numbers and passwords typed into the window, logins good and refused, messages answered.

#include "ggprocesses.h"
#include "notifier.h"
#include "recordingnotifier.h"
#include "rozmowca.h"
#include "tform1.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 WindowUid = 1001;
constexpr quint32 AUid = 2002;
constexpr quint32 BUid = 3003;
const QStringList Accounts{u"1001:haslo-okna"_s, u"2002:haslo-a"_s, u"3003:haslo-b"_s};

} // namespace

class TestTForm1EndToEnd : public QObject
{
    Q_OBJECT

private:
    RecordingNotifier *notifier = nullptr;
    QTemporaryDir work;
    QString previousDir;

    struct Window
    {
        QTemporaryDir dir;
        std::unique_ptr<TForm1> form;
        QStringList captions;

        explicit Window(const QString &locator)
        {
            QDir(dir.path()).mkdir(u"Archiwum"_s);
            form = std::make_unique<TForm1>(dir.path());
            form->Rozmowca1()->SetLocatorHost(locator);
            QObject::connect(form.get(), &QWidget::windowTitleChanged, form.get(),
                             [this](const QString &title) { captions << title; });
            form->show();
        }
        template <typename T> T *get(const QString &name) const
        {
            return form->findChild<T *>(name);
        }
        // Types the number and password as a user does and clicks "Loguj".
        void login(const QString &number, const QString &password)
        {
            for (const auto &[box, text] : {std::pair{u"Edit2"_s, number},
                                            std::pair{u"Edit3"_s, password}}) {
                QLineEdit *edit = get<QLineEdit>(box);
                edit->clear();
                edit->setFocus();
                QTest::keyClicks(edit, text);
            }
            QTest::mouseClick(get<QPushButton>(u"BitBtn1"_s), Qt::LeftButton);
        }
        QString view() const { return get<QTextEdit>(u"Ricz"_s)->toPlainText(); }
    };

private slots:
    void initTestCase()
    {
        notifier = new RecordingNotifier;
        Notifier::install(notifier);
        // The icon file is looked up in the working directory.
        previousDir = QDir::currentPath();
        QVERIFY(QFile::copy(QStringLiteral(GADU_ICO_PATH), work.filePath(u"gadu.ico"_s)));
        QVERIFY(QDir::setCurrent(work.path()));
    }
    void cleanupTestCase()
    {
        QDir::setCurrent(previousDir);
        delete notifier;
    }
    void init()
    {
        notifier->errors.clear();
        notifier->notices.clear();
    }

    // A good login: connecting, then connected; the description is handed over and the icon
    // comes from "gadu.ico".
    void goodLogin()
    {
        GGServerProcess server;
        QVERIFY(server.start(Accounts));
        Window w(server.locator);
        const qint64 designedIcon = w.form->windowIcon().cacheKey();
        w.get<QLineEdit>(u"Edit5"_s)->setText(u"jestem"_s);
        w.login(u"1001"_s, u"haslo-okna"_s);
        QTRY_VERIFY_WITH_TIMEOUT(w.form->Rozmowca1()->GetPinging(), 20000);
        QCOMPARE(w.captions,
                 (QStringList{u"1001 - Trwa łączenie..."_s, u"1001 - połączony"_s}));
        QCOMPARE(w.form->Rozmowca1()->UID(), WindowUid);
        QCOMPARE(w.form->Rozmowca1()->Description(), QByteArray("jestem"));
        QCOMPARE(w.get<QLineEdit>(u"Edit4"_s)->text(), u"haslo-okna"_s);
        QVERIFY(w.form->windowIcon().cacheKey() != designedIcon);
        QVERIFY2(notifier->errors.isEmpty(), qPrintable(notifier->errors.join(u'\n')));
    }

    // A refused login shows connected, then the refusal; the caption stays when the server
    // closes, and the next "Loguj" connects again.
    void refusedLoginThenRetry()
    {
        GGServerProcess server;
        QVERIFY(server.start(Accounts));
        Window w(server.locator);
        w.login(u"1001"_s, u"zle-haslo"_s);
        QTRY_COMPARE_WITH_TIMEOUT(w.captions.size(), 3, 20000);
        QCOMPARE(w.captions, (QStringList{u"1001 - Trwa łączenie..."_s, u"1001 - połączony"_s,
                                          u"1001 - błędne hasło lub login"_s}));
        QTRY_COMPARE_WITH_TIMEOUT(w.form->Rozmowca1()->Status(), gsNotAvailable, 20000);
        QCOMPARE(w.form->windowTitle(), u"1001 - błędne hasło lub login"_s);

        w.login(u"1001"_s, u"haslo-okna"_s);
        QTRY_VERIFY_WITH_TIMEOUT(w.form->Rozmowca1()->GetPinging(), 20000);
        QCOMPARE(w.form->windowTitle(), u"1001 - połączony"_s);
    }

    // A locator that cannot be reached: the error is shown, the caption keeps its text, and the
    // next "Loguj" tries again.
    void failedAttemptThenRetry()
    {
        GGServerProcess server;
        QVERIFY(server.start(Accounts));
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString nowhere = u"127.0.0.1:%1"_s.arg(closed.serverPort());
        closed.close();

        Window w(nowhere);
        w.login(u"1001"_s, u"haslo-okna"_s);
        QTRY_COMPARE_WITH_TIMEOUT(notifier->errors.size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(w.form->Rozmowca1()->Status(), gsNotAvailable, 20000);
        QCOMPARE(w.form->windowTitle(), u"Nie połączony"_s);

        w.form->Rozmowca1()->SetLocatorHost(server.locator);
        QTest::mouseClick(w.get<QPushButton>(u"BitBtn1"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.form->Rozmowca1()->GetPinging(), 20000);
        QCOMPARE(w.form->windowTitle(), u"1001 - połączony"_s);
        QCOMPARE(notifier->errors.size(), 1);
    }

    // Messages from A, then B, then B again: each is shown and each auto-reply goes to the one
    // who wrote it. Then a click on "WYŚLIJ AUTO" while B is away waits on the server until B
    // listens.
    void autoReplyToEachSender()
    {
        GGServerProcess server;
        QVERIFY(server.start(Accounts));
        Window w(server.locator);
        w.get<QRadioButton>(u"Rad1"_s)->setChecked(true);
        w.login(u"1001"_s, u"haslo-okna"_s);
        QTRY_VERIFY_WITH_TIMEOUT(w.form->Rozmowca1()->GetPinging(), 20000);

        ChatClient a(server.locator, AUid, u"haslo-a"_s);
        ChatClient b(server.locator, BUid, u"haslo-b"_s);
        QVERIFY(a.waitLoggedIn());
        QVERIFY(b.waitLoggedIn());
        const QList<std::tuple<ChatClient *, quint32, QString, int, int>> sends = {
            {&a, AUid, u"od A"_s, 1, 0},
            {&b, BUid, u"od B raz"_s, 1, 1},
            {&b, BUid, u"od B dwa"_s, 1, 2},
        };
        for (const auto &[chat, uid, text, repliesToA, repliesToB] : sends) {
            chat->say(WindowUid, text);
            const QString line = u"<%1> :=%2"_s.arg(uid).arg(text);
            QTRY_VERIFY_WITH_TIMEOUT(w.view().contains(line), 20000);
            QTRY_COMPARE_WITH_TIMEOUT(a.lines().size(), repliesToA, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(b.lines().size(), repliesToB, 20000);
        }
        QCOMPARE(w.form->RecipientUID(), qint32(BUid));
        QCOMPARE(w.view().count(u"WYSŁANO AUTO-ODPOWIEDŹ  ("_s), 3);
        // The default text, CR LF and all, as ggclient prints it.
        const QRegularExpression reply(u"^1001\t\\d+\tAutomat: Chwilowo mnie nie ma \\\\nprzy "
                                       "\\\\nkompie:\\) zaraz wracam\\\\n$"_s);
        for (const QString &line : a.lines() + b.lines())
            QVERIFY2(reply.match(line).hasMatch(), qPrintable(line));
        QVERIFY(a.finish());
        QVERIFY(b.finish());

        QTest::mouseClick(w.get<QPushButton>(u"But2"_s), Qt::LeftButton);
        QCOMPARE(w.view().count(u"WYSŁANO AUTO-ODPOWIEDŹ  ("_s), 4);
        const ClientRun heard =
            RunClient(server.locator, BUid, u"haslo-b"_s,
                      {u"listen"_s, u"--count"_s, u"1"_s, u"--timeout"_s, u"20"_s});
        QCOMPARE(heard.exitCode, 0);
        QCOMPARE(heard.lines.size(), 1);
        QVERIFY2(reply.match(heard.lines.first()).hasMatch(), qPrintable(heard.lines.first()));
        QVERIFY2(notifier->errors.isEmpty(), qPrintable(notifier->errors.join(u'\n')));
    }
};

QTEST_MAIN(TestTForm1EndToEnd)
#include "tst_tform1_e2e.moc"
