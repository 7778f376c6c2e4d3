// The main window's settings: saving with the floppy-disk button, loading at start-up, the
// password in the credential store, and the "&Info" button. In temporary program folders under
// the offscreen platform, against the private keyring of scripts/with-keyring. Registered a second
// time with ZASTEPCA_NO_CREDENTIAL_STORE set and no session bus: then only the cases of an
// unavailable store run.

#include "credentials.h"
#include "notifier.h"
#include "recordingnotifier.h"
#include "rozmowca.h"
#include "settings.h"
#include "tform1.h"
#include "tform2.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Saved = u"Zapisano Obecne Ustawienia"_s;
const QString DefaultAutoReply =
    u"Automat: Chwilowo mnie nie ma \r\nprzy \r\nkompie:) zaraz wracam\r\n"_s;

// True only when the credential store is not switched off and the keyring session variable is set,
// so one test binary serves both registrations and decides per case from its environment.
bool haveStore()
{
    return !qEnvironmentVariableIsSet("ZASTEPCA_NO_CREDENTIAL_STORE") &&
           qEnvironmentVariableIsSet("ZASTEPCA_IN_KEYRING_SESSION");
}

// Reads the entry synchronously; a read error comes back as "<error …>" instead of an empty
// password, so a comparison against an expected password fails and shows the error text rather
// than passing by accident.
QString storedPassword()
{
    const TCredentials::ReadResult read = TCredentials().readPasswordAndWait();
    return read.error.isEmpty() ? read.password : u"<error %1>"_s.arg(read.error);
}

// True when the write reports no error; writing an empty QString is how init starts each case, and
// later cases expect QString() back after such an entry.
bool storePassword(const QString &password)
{
    return TCredentials().writePasswordAndWait(password).isEmpty();
}

// A program folder with "Archiwum" and, when given, a settings file.
struct Folder
{
    // The temporary folder and everything written into it are removed when the Folder goes out of
    // scope, after any Window built on it has been destroyed.
    QTemporaryDir dir;

    // "Archiwum" is made so the window's start-up finds it; without it, start-up reports a "Cannot
    // create file" error, as settingsLoadWithoutArchiveFolder shows.
    Folder() { QDir(dir.path()).mkdir(u"Archiwum"_s); }
    QString settingsPath() const { return dir.filePath(u"settings.cfg"_s); }
    // Writes raw bytes, so a case controls every line end and byte of the file exactly as the
    // program would read it.
    void writeSettings(const QByteArray &bytes) const
    {
        QFile file(settingsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // An unreadable or absent file yields "<missing>" rather than empty bytes, so a comparison
    // with expected contents fails visibly instead of matching an empty file.
    QByteArray settings() const
    {
        QFile file(settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

// Owns a TForm1 built on the given program folder; the tests check the controls right after
// construction, so loading the settings happens in the TForm1 constructor.
struct Window
{
    std::unique_ptr<TForm1> form;

    explicit Window(const QString &folder) : form(std::make_unique<TForm1>(folder))
    {
        // A "Loguj" click goes nowhere: nothing listens on this port.
        form->Rozmowca1()->SetLocatorHost(u"127.0.0.1:1"_s);
    }

    // Looks a control up by object name; a wrong name stops the whole run with qFatal rather than
    // returning null into a comparison.
    template <typename T> T *get(const QString &name) const
    {
        T *control = form->findChild<T *>(name);
        if (!control)
            qFatal("no control %s", qPrintable(name));
        return control;
    }
    QString text(const QString &name) const { return get<QLineEdit>(name)->text(); }
    void setText(const QString &name, const QString &text) const
    {
        get<QLineEdit>(name)->setText(text);
    }
    bool checked(const QString &name) const { return get<QAbstractButton>(name)->isChecked(); }
    void check(const QString &name, bool on) const { get<QAbstractButton>(name)->setChecked(on); }
    // Reads and writes the auto-reply through TForm1's own static helpers, so the compared text
    // has line breaks in the same form as DefaultAutoReply, CR LF.
    QString autoReply() const { return TForm1::MemoText(get<QPlainTextEdit>(u"Trans"_s)); }
    void setAutoReply(const QString &text) const
    {
        TForm1::SetMemoText(get<QPlainTextEdit>(u"Trans"_s), text);
    }
    void click(const QString &name) const
    {
        // A real left click through QTest, so the button's clicked handling runs as it does for a
        // user.
        QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton);
    }
};

} // namespace

// Skips the case in the registration without the private keyring; the do/while (false) wrapper
// makes the macro behave as one statement.
#define NEEDS_STORE()                                                                              \
    do {                                                                                           \
        if (!haveStore())                                                                          \
            QSKIP("needs the private keyring: run through scripts/with-keyring");                  \
    } while (false)

// The opposite guard: the case runs only when the credential store is switched off.
#define NEEDS_NO_STORE()                                                                           \
    do {                                                                                           \
        if (!qEnvironmentVariableIsSet("ZASTEPCA_NO_CREDENTIAL_STORE"))                            \
            QSKIP("runs in the registration without a session bus");                               \
    } while (false)

// All cases share one RecordingNotifier installed for the whole run; its errors and notices lists
// are the only view the tests have of what the window reports, and init empties both before every
// case.
class TestTForm1Settings : public QObject
{
    Q_OBJECT

    RecordingNotifier *notifier = nullptr;

    // Clicks "Loguj" with what the boxes hold; the login attempt fails on its own.
    void loguj(const Window &w)
    {
        // Counting errors before the click means only an error added by this login attempt ends
        // the wait.
        const qsizetype before = notifier->errors.size();
        w.click(u"BitBtn1"_s);
        // The wait runs only when both Edit2 and Edit3 are filled; the 20-second limit covers the
        // failed connection to port 1 set up in Window.
        if (!w.text(u"Edit2"_s).isEmpty() && !w.text(u"Edit3"_s).isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(notifier->errors.size() > before, 20000);
        // Clearing here keeps the login failure out of the later comparisons of errors and
        // notices.
        notifier->errors.clear();
        notifier->notices.clear();
    }

private slots:
    void initTestCase()
    {
        // Installed once for the run; the test keeps ownership and deletes it in cleanupTestCase.
        notifier = new RecordingNotifier;
        Notifier::install(notifier);
    }
    void cleanupTestCase() { delete notifier; }
    void init()
    {
        notifier->errors.clear();
        notifier->notices.clear();
        // With a store, every case starts from an empty entry, so no password leaks from one case
        // into the next.
        if (haveStore())
            QVERIFY(storePassword(QString()));
    }

    void noSettingsFile()
    {
        NEEDS_STORE();
        // Something is put in the store first, so the empty Edit3 below shows that the store is
        // not read when no settings file exists.
        QVERIFY(storePassword(u"nie do wczytania"_s));
        Folder folder;
        Window w(folder.dir.path());
        QCOMPARE(w.autoReply(), DefaultAutoReply);
        QCOMPARE(w.text(u"Edit3"_s), QString()); // the store is read only with a settings file
        QCOMPARE(w.text(u"Edit4"_s), QString());
        QCOMPARE(notifier->errors, QStringList());
    }

    void saveThenStartAgain()
    {
        NEEDS_STORE();
        Folder folder;
        {
            Window w(folder.dir.path());
            w.setAutoReply(u"Zaraz wracam, żółw"_s);
            w.setText(u"Edit2"_s, u"1234"_s);
            w.setText(u"Edit3"_s, u"hasło-loguj"_s);
            // "Loguj" copies Edit3 into Edit4 (checked next); Edit3 is then changed, so the saved
            // password is shown to come from Edit4.
            loguj(w);
            QCOMPARE(w.text(u"Edit4"_s), u"hasło-loguj"_s);
            w.setText(u"Edit3"_s, u"wpisane później"_s); // not the one that is saved
            w.setText(u"Edit5"_s, u"mój opis"_s);
            w.check(u"dzwiek"_s, true);
            w.check(u"Ar"_s, false);
            w.check(u"Ent"_s, true);
            w.check(u"Rad1"_s, true);
            w.setText(u"Edit1"_s, u"777"_s);
            // The save finishes asynchronously after the store write, so the Saved notice is
            // awaited with QTRY.
            w.click(u"BitBtn2"_s);
            QTRY_COMPARE_WITH_TIMEOUT(notifier->notices, QStringList{Saved}, 20000);
            QCOMPARE(notifier->errors, QStringList());
        }
        // Seven CR LF lines: auto-reply, number, an empty third line where a password could stand,
        // description, then the dzwiek, Ar and Ent boxes as 1 or 0; the text is written one byte
        // per character, not as UTF-8.
        QCOMPARE(folder.settings(),
                 QByteArray(
                     "Zaraz wracam, \xbf\xf3\xb3w\r\n1234\r\n\r\nm\xf3j opis\r\n1\r\n0\r\n1\r\n"));
        // The password went to the store, not into the file.
        QCOMPARE(storedPassword(), u"hasło-loguj"_s);

        Window again(folder.dir.path());
        QCOMPARE(again.autoReply(), u"Zaraz wracam, żółw"_s);
        // On load the But2 tooltip is set to the auto-reply text.
        QCOMPARE(again.get<QPushButton>(u"But2"_s)->toolTip(), u"Zaraz wracam, żółw"_s);
        QCOMPARE(again.text(u"Edit2"_s), u"1234"_s);
        QCOMPARE(again.text(u"Edit3"_s), u"hasło-loguj"_s);
        QCOMPARE(again.text(u"Edit4"_s), u"hasło-loguj"_s);
        QCOMPARE(again.text(u"Edit5"_s), u"mój opis"_s);
        QVERIFY(again.checked(u"dzwiek"_s));
        QVERIFY(!again.checked(u"Ar"_s));
        QVERIFY(again.checked(u"Ent"_s));
        // Neither the auto-reply switch nor the recipient is kept.
        QVERIFY(again.checked(u"Rad2"_s));
        // Edit1 comes back as "0" despite "777" having been entered before the save.
        QCOMPARE(again.text(u"Edit1"_s), u"0"_s);
        QCOMPARE(notifier->errors, QStringList());
    }

    void multiLineAutoReplyRoundTrips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("designed default") << DefaultAutoReply;
        QTest::newRow("backslashes") << u"C:\\Archiwum\\\r\n\\r\\n nie jest końcem\r\nTrans=x"_s;
    }
    void multiLineAutoReplyRoundTrips()
    {
        NEEDS_STORE();
        QFETCH(QString, text);
        Folder folder;
        {
            Window w(folder.dir.path());
            w.setAutoReply(text);
            w.setText(u"Edit2"_s, u"42"_s);
            w.click(u"BitBtn2"_s);
            QTRY_COMPARE_WITH_TIMEOUT(notifier->notices, QStringList{Saved}, 20000);
        }
        // Splitting on '\n' leaves each '\r' in place; the second line must be the number, so a
        // multi-line auto-reply takes only the first line of the file.
        const QList<QByteArray> lines = folder.settings().split('\n');
        QCOMPARE(lines.at(1), "42\r"); // the number stays in its own line

        Window again(folder.dir.path());
        QCOMPARE(again.autoReply(), text);
        QCOMPARE(again.text(u"Edit2"_s), u"42"_s);
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("autoReply");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("archive");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("errors");

        // load() stores this same value before each case; a row with an empty third line expects
        // it in both password boxes.
        const QString stored = u"z magazynu"_s;
        QTest::newRow("1 0 1") << QByteArray("tekst\r\n5\r\n\r\nopis\r\n1\r\n0\r\n1\r\n")
                               << u"tekst"_s << u"5"_s << u"opis"_s << true << false << true
                               << stored << QStringList();
        QTest::newRow("0 1 0") << QByteArray("tekst\r\n5\r\n\r\nopis\r\n0\r\n1\r\n0\r\n")
                               << u"tekst"_s << u"5"_s << u"opis"_s << false << true << false
                               << stored << QStringList();
        // A "2" in the sound line leaves dzwiek unchecked while the 1s check Ar and Ent, so only 1
        // turns a box on.
        QTest::newRow("a 2") << QByteArray("t\r\n5\r\n\r\no\r\n2\r\n1\r\n1\r\n") << u"t"_s << u"5"_s
                             << u"o"_s << false << true << true << stored << QStringList();
        // Empty lines between the flag lines are skipped and leading spaces or tabs are ignored: "
        // 1", " 0", "\t1" give true, false, true.
        QTest::newRow("blanks and empty lines")
            << QByteArray("t\r\n5\r\n\r\no\r\n\r\n\r\n   1\r\n\r\n 0\r\n\t1\r\n") << u"t"_s
            << u"5"_s << u"o"_s << true << false << true << stored << QStringList();
        // An empty file gives empty texts, not DefaultAutoReply, and three unchecked boxes, with
        // no error.
        QTest::newRow("empty file") << QByteArray() << QString() << QString() << QString() << false
                                    << false << false << stored << QStringList();
        // Missing flag lines leave the boxes unchecked without an error.
        QTest::newRow("four lines") << QByteArray("t\r\n5\r\n\r\no\r\n") << u"t"_s << u"5"_s
                                    << u"o"_s << false << false << false << stored << QStringList();
        // A letter in the sound line reports "Invalid numeric input" and leaves all three boxes
        // unchecked, even though the next two lines hold 1, while the text lines before it still
        // load.
        QTest::newRow("letter in line 5")
            << QByteArray("t\r\n5\r\n\r\no\r\nx\r\n1\r\n1\r\n") << u"t"_s << u"5"_s << u"o"_s
            << false << false << false << stored << QStringList{u"Invalid numeric input"_s};
        // A non-empty third line is unscrambled and replaces the stored password in both boxes.
        QTest::newRow("scrambled password line")
            << QByteArray("t\r\n5\r\n") + TSettings::scramble("stare \xb9", 7) +
                   "\r\no\r\n0\r\n0\r\n0\r\n"
            << u"t"_s << u"5"_s << u"o"_s << false << false << false << u"stare ą"_s
            << QStringList();
    }
    void load()
    {
        NEEDS_STORE();
        QFETCH(QByteArray, file);
        QFETCH(QString, autoReply);
        QFETCH(QString, number);
        QFETCH(QString, description);
        QFETCH(bool, sound);
        QFETCH(bool, archive);
        QFETCH(bool, enter);
        QFETCH(QString, password);
        QFETCH(QStringList, errors);

        // The same value the data rows call "stored".
        QVERIFY(storePassword(u"z magazynu"_s));
        Folder folder;
        folder.writeSettings(file);
        Window w(folder.dir.path());
        QCOMPARE(w.autoReply(), autoReply);
        QCOMPARE(w.text(u"Edit2"_s), number);
        QCOMPARE(w.text(u"Edit5"_s), description);
        QCOMPARE(w.checked(u"dzwiek"_s), sound);
        QCOMPARE(w.checked(u"Ar"_s), archive);
        QCOMPARE(w.checked(u"Ent"_s), enter);
        QCOMPARE(w.text(u"Edit3"_s), password);
        QCOMPARE(w.text(u"Edit4"_s), password);
        QCOMPARE(w.get<QPushButton>(u"But2"_s)->toolTip(), autoReply);
        // Each reported error ends with a full stop, added here so the rows stay short.
        QStringList expected;
        for (const QString &e : errors)
            expected << e + u"."_s;
        QCOMPARE(notifier->errors, expected);
    }

    // The older scrambled line is read once; the next save moves the password into the store.
    void scrambledLineMovesToTheStore()
    {
        NEEDS_STORE();
        Folder folder;
        folder.writeSettings("t\r\n5\r\n" + TSettings::scramble("stare", 7) +
                             "\r\no\r\n0\r\n0\r\n0\r\n");
        {
            Window w(folder.dir.path());
            QCOMPARE(w.text(u"Edit3"_s), u"stare"_s);
            w.click(u"BitBtn2"_s);
            QTRY_COMPARE_WITH_TIMEOUT(notifier->notices, QStringList{Saved}, 20000);
        }
        // After the save the third line is empty and the rest of the file is unchanged.
        QCOMPARE(folder.settings(), QByteArray("t\r\n5\r\n\r\no\r\n0\r\n0\r\n0\r\n"));
        QCOMPARE(storedPassword(), u"stare"_s);
        Window again(folder.dir.path());
        QCOMPARE(again.text(u"Edit3"_s), u"stare"_s);
    }

    // "Loguj" with an empty number gives the "Nie wpisano numeru" notice and empties Edit4; saving
    // then writes that empty password, so the store entry is emptied and the next start shows
    // none.
    void logujWithoutNumberThenSaveRemovesTheEntry()
    {
        NEEDS_STORE();
        QVERIFY(storePassword(u"zapisane"_s));
        Folder folder;
        folder.writeSettings("t\r\n\r\n\r\no\r\n0\r\n0\r\n0\r\n");
        {
            Window w(folder.dir.path());
            QCOMPARE(w.text(u"Edit3"_s), u"zapisane"_s);
            w.click(u"BitBtn1"_s);
            QCOMPARE(notifier->notices, QStringList{u"Nie wpisano numeru"_s});
            QCOMPARE(w.text(u"Edit4"_s), QString());
            notifier->notices.clear();
            w.click(u"BitBtn2"_s);
            QTRY_COMPARE_WITH_TIMEOUT(notifier->notices, QStringList{Saved}, 20000);
        }
        QCOMPARE(storedPassword(), QString());
        Window again(folder.dir.path());
        QCOMPARE(again.text(u"Edit3"_s), QString());
        QCOMPARE(notifier->errors, QStringList());
    }

    // A failed file ends the save before the store: no notice, the store keeps its entry.
    void unwritableFolder()
    {
        NEEDS_STORE();
        QVERIFY(storePassword(u"zostaje"_s));
        QTemporaryDir dir;
        // The path given as the program folder is a regular file, so nothing can be created inside
        // it.
        const QString notAFolder = dir.filePath(u"plik"_s);
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Window w(notAFolder); // the archive cannot be created either
        // Start-up reports its own failure about the folder; clearing leaves only the save's error
        // to count.
        notifier->errors.clear();
        w.setText(u"Edit4"_s, u"nowe"_s);
        w.click(u"BitBtn2"_s);
        // Checked without QTRY: the file error is reported during the click, and the store write
        // is never reached.
        QCOMPARE(notifier->errors.size(), 1);
        QVERIFY2(notifier->errors.first().startsWith(u"Cannot create file"_s),
                 qPrintable(notifier->errors.first()));
        QCOMPARE(storedPassword(), u"zostaje"_s);
        QCOMPARE(notifier->notices, QStringList());
    }

    // With the store off, the file is still written but the password cannot be saved: one error,
    // whose text must not contain the password, and no Saved notice.
    void storeUnavailableAtSave()
    {
        NEEDS_NO_STORE();
        Folder folder;
        Window w(folder.dir.path());
        w.setText(u"Edit2"_s, u"99"_s);
        w.setText(u"Edit4"_s, u"sekret-987"_s);
        w.click(u"BitBtn2"_s);
        QTRY_COMPARE_WITH_TIMEOUT(notifier->errors.size(), 1, 20000);
        QVERIFY2(notifier->errors.first().startsWith(u"Nie można zapisać hasła"_s),
                 qPrintable(notifier->errors.first()));
        QVERIFY(!notifier->errors.first().contains(u"sekret-987"_s));
        QCOMPARE(notifier->notices, QStringList());
        // The file was written before the store was asked, and never holds the password.
        QVERIFY(folder.settings().startsWith("Automat: Chwilowo mnie nie ma \r\n99\r\n\r\n"));
    }

    // With the store off, the file's lines still load, the password boxes stay empty, and the
    // failed read is the one error.
    void storeUnavailableAtLoad()
    {
        NEEDS_NO_STORE();
        Folder folder;
        folder.writeSettings("t\r\n5\r\n\r\no\r\n1\r\n1\r\n1\r\n");
        Window w(folder.dir.path());
        QCOMPARE(w.text(u"Edit3"_s), QString());
        QCOMPARE(w.text(u"Edit2"_s), u"5"_s);
        QVERIFY(w.checked(u"Ent"_s));
        QCOMPARE(notifier->errors.size(), 1);
        QVERIFY2(notifier->errors.first().startsWith(u"Nie można odczytać hasła"_s),
                 qPrintable(notifier->errors.first()));
    }

    // A missing "Archiwum" is reported, and the settings still load: a later save must not
    // write the defaults over them.
    void settingsLoadWithoutArchiveFolder()
    {
        // No NEEDS_STORE: with a scrambled third line the password comes from the file, so the
        // missing archive is the only error in either registration.
        QTemporaryDir dir;
        QFile file(dir.filePath(u"settings.cfg"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("bez archiwum\r\n55\r\n" + TSettings::scramble("pw", 7) +
                   "\r\nopis\r\n1\r\n1\r\n0\r\n");
        file.close();
        Window w(dir.path());
        QCOMPARE(notifier->errors.size(), 1);
        QVERIFY2(notifier->errors.first().startsWith(u"Cannot create file"_s),
                 qPrintable(notifier->errors.first()));
        QCOMPARE(w.autoReply(), u"bez archiwum"_s);
        QCOMPARE(w.text(u"Edit2"_s), u"55"_s);
        QCOMPARE(w.text(u"Edit3"_s), u"pw"_s);
        QCOMPARE(w.text(u"Edit5"_s), u"opis"_s);
        QVERIFY(w.checked(u"dzwiek"_s));
        QVERIFY(w.checked(u"Ar"_s));
        QVERIFY(!w.checked(u"Ent"_s));
    }

    // "&Info" shows the window made at start, modeless, and never moves it.
    void infoButton()
    {
        Folder folder;
        Window w(folder.dir.path());
        // Made as a child of the main window before it is shown, so the count of one TForm2 at the
        // end shows the button reused this one.
        auto *info = new TForm2(w.form.get());
        w.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        QVERIFY(!info->isVisible());

        QApplication::setActiveWindow(w.form.get());
        QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
        QTest::keyClick(w.form.get(), Qt::Key_I, Qt::AltModifier);
        QTRY_VERIFY(info->isVisible()); // a mnemonic clicks the button a moment later
        // Shown at TForm2's own starting position.
        QCOMPARE(info->pos(), QPoint(389, 171));
        // No modal widget, so the main window still takes input.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(w.form->findChildren<TForm2 *>().size(), 1);

        // The main window keeps working beside it.
        w.setText(u"Edit5"_s, u"dalej"_s);
        QCOMPARE(w.text(u"Edit5"_s), u"dalej"_s);

        // After a manual move, a click must neither reposition the window nor bring it to the
        // front.
        info->move(500, 300);
        w.form->activateWindow();
        QApplication::setActiveWindow(w.form.get());
        w.click(u"BitBtn6"_s);
        QCOMPARE(info->pos(), QPoint(500, 300));
        QCOMPARE(QApplication::activeWindow(), w.form.get()); // not brought to the front

        // Closing only hides it: the same object appears again on the next click, at its last
        // position.
        info->close();
        QVERIFY(!info->isVisible());
        w.click(u"BitBtn6"_s);
        QVERIFY(info->isVisible());
        QCOMPARE(info->pos(), QPoint(500, 300)); // where it was last
        QCOMPARE(notifier->errors, QStringList());
    }

    // With no TForm2 child, the first click makes one and shows it, and a second click does not
    // make another.
    void infoButtonWithoutAnInfoWindow()
    {
        Folder folder;
        Window w(folder.dir.path());
        w.click(u"BitBtn6"_s);
        const QList<TForm2 *> made = w.form->findChildren<TForm2 *>();
        QCOMPARE(made.size(), 1);
        QVERIFY(made.first()->isVisible());
        w.click(u"BitBtn6"_s);
        QCOMPARE(w.form->findChildren<TForm2 *>().size(), 1);
    }
};

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TestTForm1Settings)
#include "tst_tform1_settings.moc"
