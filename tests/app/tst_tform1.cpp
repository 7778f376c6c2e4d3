// The main window in-process, under the offscreen platform, in a temporary program folder:
// start state, "Loguj" checks, key filters, the conversation view's lines, manual sending, the
// recipient box and the archive. The window's talks with a real server are in tst_tform1_e2e.

#include "errorreporter.h"
#include "notifier.h"
#include "recordingnotifier.h"
#include "rozmowca.h"
#include "rtfreader.h"
#include "rtfwriter.h"
#include "tform1.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// One paragraph of the conversation view, with the attributes of its text.
struct Line
{
    // The block's text without its separator; it is what the comparisons below match against.
    QString text;
    QColor color; // invalid: no colour of its own
    // True when the first character's weight is Bold or heavier.
    bool bold = false;
};

// Walks every block of the view's document in order. For each non-empty block, it records the text
// and the format of the first character, as a user would see it. Empty blocks keep an invalid
// colour and bold set to false.
QList<Line> ViewLines(const QTextEdit *view)
{
    QList<Line> lines;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        Line line{block.text(), {}, false};
        // A block's length counts its separator, so 1 means an empty paragraph; "abc" has length
        // 4. Empty blocks have no character to read a format from.
        if (block.length() > 1) {
            QTextCursor cursor(block);
            // charFormat reports the character before the cursor, so stepping past the first
            // character reads that character's own format.
            cursor.movePosition(QTextCursor::NextCharacter);
            const QTextCharFormat format = cursor.charFormat();
            // Only an explicitly set foreground counts, so a line written without a colour stays
            // invalid; the plain-text case of openArchive checks this.
            if (format.hasProperty(QTextFormat::ForegroundBrush))
                line.color = format.foreground().color();
            // Comparing with >= counts weights heavier than Bold as bold too.
            line.bold = format.fontWeight() >= QFont::Bold;
        }
        lines << line;
    }
    return lines;
}

// Drops the attributes and keeps each line's text in view order, for comparing whole lists at
// once.
QStringList Texts(const QList<Line> &lines)
{
    QStringList texts;
    for (const Line &line : lines)
        texts << line.text;
    return texts;
}

// The text that Trans starts with and that But2's tooltip mirrors, with CRLF line ends as MemoText
// returns them. Because it ends in CRLF, the reply line's closing parenthesis lands on a line of
// its own.
const QString DefaultAutoReply = u"Automat: Chwilowo mnie nie ma \r\nprzy \r\nkompie:) zaraz wracam\r\n"_s;
// English (United States) short date and long time as the window writes them.
const QString TimePattern = u"\\d{1,2}/\\d{1,2}/\\d{2} \\d{1,2}:\\d{2}:\\d{2} [AP]M"_s;

// A window in a temporary program folder, with or without the folder "Archiwum".
struct Window
{
    // Declared before form, so it is built first and destroyed last: the folder still exists while
    // the form writes its archive on destruction.
    QTemporaryDir dir;
    // Held by pointer so a test can destroy the window early with reset().
    std::unique_ptr<TForm1> form;

    // Pass false to leave out the archive folder, which makes the constructor's archive creation
    // fail. The folder must exist before TForm1 is built, because the archive is already on disk
    // right after construction.
    explicit Window(bool withArchiveFolder = true)
    {
        if (withArchiveFolder)
            QDir(dir.path()).mkdir(u"Archiwum"_s);
        form = std::make_unique<TForm1>(dir.path());
    }

    // findChild searches recursively by object name and type. qFatal stops the whole run when a
    // control is missing or has another type, so a test never goes on with a null pointer.
    template <typename T> T *get(const QString &name) const
    {
        T *control = form->findChild<T *>(name);
        if (!control)
            qFatal("no control %s", qPrintable(name));
        return control;
    }
    // "Ricz" is the conversation view the tests read lines from.
    QTextEdit *view() const { return get<QTextEdit>(u"Ricz"_s); }
    // The status bar's temporary message, where notices and the description appear.
    QString status() const { return get<QStatusBar>(u"StatusBar1"_s)->currentMessage(); }

    // A message as the component hands it over.
    void receive(quint32 uid, const QByteArray &plain) const
    {
        // No network is involved: the handler is called directly with the component itself as
        // sender.
        TRozmowca *component = form->Rozmowca1();
        // The same bytes go in both byte-array arguments before the empty one; 0.0 and a
        // default-constructed last argument complete the call.
        component->OnReceiveMsg(component, uid, plain, plain, QByteArray(), 0.0, {});
    }
    // Works for check boxes and radio buttons alike. setChecked emits toggled but not clicked, so
    // handlers bound to clicked do not run.
    void check(const QString &name, bool on) const { get<QAbstractButton>(name)->setChecked(on); }
    // Reads this run's archive whole.
    QByteArray archive() const
    {
        QFile file(form->ArchivePath());
        // A missing or unreadable file yields an empty array, so comparisons fail there instead of
        // here.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Parses archive RTF with the program's own reader and returns each paragraph's text, attributes
// dropped.
QStringList ArchiveTexts(const QByteArray &rtf)
{
    QTextDocument document;
    TRtfReader::read(rtf, document);
    QStringList texts;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        texts << block.text();
    return texts;
}

} // namespace

class TestTForm1 : public QObject
{
    Q_OBJECT

private:
    // One recording notifier serves the whole run; tests assert on what it has collected since
    // init.
    RecordingNotifier *notifier = nullptr;

private slots:
    void initTestCase()
    {
        // Fixes the locale, so the view's time stamps take the US short date and long time that
        // TimePattern expects.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        notifier = new RecordingNotifier;
        // Installed once here; notifierShowsBoxLater swaps it out and puts it back.
        Notifier::install(notifier);
    }
    void cleanupTestCase() { delete notifier; }
    // Runs before every test function and every data row, so counts such as errors.size() == 1
    // refer only to the current case.
    void init()
    {
        notifier->errors.clear();
        notifier->notices.clear();
    }

    void startState()
    {
        // before and after bracket construction, because the archive name records the start time
        // to the second.
        const QDateTime before = QDateTime::currentDateTime();
        Window w;
        const QDateTime after = QDateTime::currentDateTime();
        TForm1 &form = *w.form;

        QCOMPARE(form.windowTitle(), u"Nie połączony"_s);
        QCOMPARE(form.size(), QSize(314, 564));
        // A fixed size: minimum equals maximum, so the window cannot be resized.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!form.windowIcon().isNull());

        // MemoText returns the memo with CRLF line ends, the form in which DefaultAutoReply is
        // written.
        QCOMPARE(TForm1::MemoText(w.get<QPlainTextEdit>(u"Trans"_s)), DefaultAutoReply);
        QCOMPARE(w.get<QPushButton>(u"But2"_s)->toolTip(), DefaultAutoReply);
        QCOMPARE(w.get<QLineEdit>(u"Edit1"_s)->text(), u"0"_s);
        for (const QString &box : {u"Edit2"_s, u"Edit3"_s, u"Edit4"_s, u"Edit5"_s})
            QVERIFY2(w.get<QLineEdit>(box)->text().isEmpty(), qPrintable(box));
        // The password box hides what is typed.
        QCOMPARE(w.get<QLineEdit>(u"Edit3"_s)->echoMode(), QLineEdit::Password);
        QVERIFY(w.get<QLineEdit>(u"Edit4"_s)->isReadOnly());
        // Edit4 is hidden and read-only; loguj shows what gets written into it.
        QVERIFY(w.get<QLineEdit>(u"Edit4"_s)->isHidden());
        QVERIFY(w.get<QPushButton>(u"BitBtn4"_s)->isHidden());
        QVERIFY(w.get<QRadioButton>(u"Rad2"_s)->isChecked());
        QVERIFY(!w.get<QRadioButton>(u"Rad1"_s)->isChecked());
        for (const QString &box : {u"Ent"_s, u"dzwiek"_s, u"Ar"_s})
            QVERIFY2(!w.get<QCheckBox>(box)->isChecked(), qPrintable(box));
        QVERIFY(w.status().isEmpty());
        QVERIFY(w.view()->document()->isEmpty());
        // Matches Edit1's starting "0".
        QCOMPARE(form.RecipientUID(), 0);
        QVERIFY(!form.Timer1()->isActive());
        // The 3000 ms interval is how long a notice stays before the description replaces it (see
        // archiveSaves).
        QCOMPARE(form.Timer1()->interval(), 3000);

        // The component's defaults before any login: not active, no number, port 0, not available.
        TRozmowca *component = form.Rozmowca1();
        QVERIFY(!component->ReceiveURLS());
        QVERIFY(!component->FriendsOnly());
        QCOMPARE(component->Port(), 0);
        QCOMPARE(component->UID(), 0u);
        QCOMPARE(component->Status(), gsNotAvailable);
        QVERIFY(!component->Active());

        // The archive of this run: named after the start time, created empty.
        QStringList names;
        // Milliseconds are stripped so every whole second in the bracket is tried. For example,
        // before 10:09:05.700 and after 10:09:06.100 give names for 10:09:05 and 10:09:06.
        for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
            names << TForm1::ArchiveNameFor(t);
        QVERIFY2(names.contains(form.ArchiveFileName()), qPrintable(form.ArchiveFileName()));
        // The archive sits in the program folder's "Archiwum", not in the working directory.
        QCOMPARE(QFileInfo(form.ArchivePath()).absolutePath(),
                 QDir(w.dir.path()).absoluteFilePath(u"Archiwum"_s));
        const QByteArray archive = w.archive();
        // A valid RTF header with no text: the joined paragraph texts are empty.
        QVERIFY(archive.startsWith("{\\rtf1"));
        QCOMPARE(ArchiveTexts(archive).join(QString()), QString());
        QVERIFY(notifier->errors.isEmpty());
    }

    // One row per control, keyed by object name, with the caption a user sees.
    void captions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        const QList<std::pair<QString, QString>> rows = {
            {u"GroupBox1"_s, u"Auto-odpowiedź"_s},
            {u"GroupBox2"_s, u"Wiadomosci Odebrane/Wyslane"_s},
            {u"GroupBox3"_s, u"Pisanie Wiadomosci"_s},
            {u"But2"_s, u"WYŚLIJ AUTO"_s},
            {u"But4"_s, u"WYŚLIJ"_s},
            {u"Ent"_s, u"ENTER"_s},
            {u"dzwiek"_s, u"DZWIĘK "_s},
            {u"Ar"_s, u"ARCHIWUM"_s},
            {u"Label1"_s, u"NUMER"_s},
            {u"Label2"_s, u"HASŁO"_s},
            {u"Label3"_s, u"ODBIORCA:"_s},
            {u"Label4"_s, u"Opis"_s},
            {u"Label5"_s, u"Wczytaj archiwum"_s},
            {u"Label6"_s, u"Zapisz Ustawienia"_s},
            {u"Rad1"_s, u"Wł. Auto-Odp."_s},
            {u"Rad2"_s, u"Wył. Auto Odp."_s},
            {u"BitBtn1"_s, u"Loguj"_s},
            {u"BitBtn5"_s, u"Ustaw"_s},
            {u"BitBtn6"_s, u"&Info"_s},
        };
        // The object name doubles as the row's tag in test output.
        for (const auto &[name, text] : rows)
            QTest::newRow(qPrintable(name)) << name << text;
    }
    void captions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        Window w;
        QWidget *control = w.get<QWidget>(name);
        QString shown;
        // The caption is read by type: a group box title, a button's text (check boxes and radio
        // buttons included) or a label's text. Any other type leaves shown empty.
        if (auto *box = qobject_cast<QGroupBox *>(control))
            shown = box->title();
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            shown = button->text();
        else if (auto *label = qobject_cast<QLabel *>(control))
            shown = label->text();
        QCOMPARE(shown, text);
    }

    // Follows the focus chain from Trans. Widgets with no name, or not listed, are skipped, so
    // only the order of the listed controls is checked.
    void tabOrder()
    {
        Window w;
        const QStringList expected = {u"Trans"_s, u"Rad1"_s, u"Rad2"_s, u"BitBtn1"_s,
                                      u"Edit1"_s, u"Edit2"_s, u"Edit3"_s, u"BitBtn2"_s,
                                      u"Edit4"_s, u"Edit5"_s, u"BitBtn5"_s, u"BitBtn3"_s,
                                      u"BitBtn6"_s, u"Ricz"_s, u"Memo2"_s, u"But2"_s,
                                      u"But4"_s, u"Ent"_s, u"dzwiek"_s, u"Ar"_s};
        QWidget *current = w.get<QWidget>(expected.first());
        for (qsizetype i = 1; i < expected.size(); ++i) {
            current = current->nextInFocusChain();
            // The chain is circular, so the inner loop ends on the next listed control, whichever
            // it is.
            while (current->objectName().isEmpty() || !expected.contains(current->objectName()))
                current = current->nextInFocusChain();
            QCOMPARE(current->objectName(), expected.at(i));
        }
    }

    // "kept" is Edit4's text after the click. It is emptied when the number or the password is
    // missing, and it holds the password when the number fails to parse.
    void loguj_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("kept");
        QTest::newRow("no number") << QString() << u"tajne"_s << u"Nie wpisano numeru"_s
                                   << QString() << QString();
        QTest::newRow("no password") << u"1234"_s << QString() << QString() << QString()
                                     << QString();
        // Letters cannot be typed into Edit2 (see keyFilters), so only text set in code, as if
        // pasted, can reach this check.
        QTest::newRow("pasted text") << u"12a"_s << u"tajne"_s << QString()
                                     << u"'12a' is not a valid integer value."_s << u"tajne"_s;
        // 4294967296 is 2^32, one past the largest 32-bit unsigned value; it is rejected, not
        // wrapped.
        QTest::newRow("above 32 bits") << u"4294967296"_s << u"tajne"_s << QString()
                                       << u"'4294967296' is not a valid integer value."_s
                                       << u"tajne"_s;
    }
    void loguj()
    {
        QFETCH(QString, number);
        QFETCH(QString, password);
        QFETCH(QString, notice);
        QFETCH(QString, error);
        QFETCH(QString, kept);
        Window w;
        // Preset so each row shows whether the click overwrote Edit4.
        w.get<QLineEdit>(u"Edit4"_s)->setText(u"old copy"_s);
        w.get<QLineEdit>(u"Edit2"_s)->setText(number);
        w.get<QLineEdit>(u"Edit3"_s)->setText(password);
        QTest::mouseClick(w.get<QPushButton>(u"BitBtn1"_s), Qt::LeftButton);

        // Each row expects exactly one notice, one error, or none at all.
        QCOMPARE(notifier->notices, notice.isEmpty() ? QStringList() : QStringList{notice});
        QCOMPARE(notifier->errors, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(w.get<QLineEdit>(u"Edit4"_s)->text(), kept);
        // No login started: the component is untouched and the caption unchanged.
        QCOMPARE(w.form->Rozmowca1()->Status(), gsNotAvailable);
        QCOMPARE(w.form->Rozmowca1()->UID(), 0u);
        QCOMPARE(w.form->windowTitle(), u"Nie połączony"_s);
    }

    void keyFilters_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("number") << u"Edit2"_s;
        // Both number boxes get the same keystrokes and must filter them the same way.
        QTest::newRow("recipient") << u"Edit1"_s;
    }
    void keyFilters()
    {
        QFETCH(QString, box);
        Window w;
        auto *edit = w.get<QLineEdit>(box);
        edit->setText(u"1"_s);
        edit->setFocus();
        // Puts the cursor after the "1", so the typed characters are appended.
        edit->end(false);
        // Of "2a -.3", only the digits get through: "1" becomes "123".
        QTest::keyClicks(edit, u"2a -.3"_s);
        // A non-ASCII character sent with no key code is rejected like the letters.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, u"ż"_s, Qt::NoModifier);
        QCOMPARE(edit->text(), u"123"_s);
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Backspace still edits ("123" to "12"), and Return neither adds text nor clears it.
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(edit->text(), u"12"_s);
        // Text put in otherwise is not filtered.
        edit->setText(u"x-1"_s);
        QCOMPARE(edit->text(), u"x-1"_s);
    }

    void ustawDescription()
    {
        Window w;
        // 300 characters, each one byte in code page 1250.
        const QString description = QString(u"ąbc"_s).repeated(100);
        // 300 characters, more than fit in the stored description.
        w.get<QLineEdit>(u"Edit5"_s)->setText(description);
        QTest::mouseClick(w.get<QPushButton>(u"BitBtn5"_s), Qt::LeftButton);
        // The status shows the full text after "Opis : ", blank included.
        QCOMPARE(w.status(), u"Opis : "_s + description);
        const QByteArray stored = w.form->Rozmowca1()->Description();
        // The stored bytes are cut at 255: 85 whole groups of the three bytes, as the next line
        // checks.
        QCOMPARE(stored.size(), 255);
        QCOMPARE(stored, QByteArray("\xb9" "bc").repeated(85));
        QVERIFY(notifier->errors.isEmpty());
    }

    // Captions follow the connection's events, each with the number box's text at that moment.
    void connectionCaptions()
    {
        // Drives the component's connection handlers directly, in the order a connection would
        // raise them.
        Window w;
        TRozmowca *component = w.form->Rozmowca1();
        auto *number = w.get<QLineEdit>(u"Edit2"_s);
        number->setText(u"1234"_s);
        component->OnConnecting(component, nullptr);
        QCOMPARE(w.form->windowTitle(), u"1234 - Trwa łączenie..."_s);
        // Changed between events, so each caption must read Edit2 anew rather than keep the
        // earlier number.
        number->setText(u"99"_s);
        component->OnLoginFailed(component);
        QCOMPARE(w.form->windowTitle(), u"99 - błędne hasło lub login"_s);
        component->OnDisconnecting(component);
        QCOMPARE(w.form->windowTitle(), u"99 -Trwa przerwanie połączenia"_s);
        // Disconnecting leaves the caption as it was while disconnecting.
        component->OnDisconnect(component, nullptr);
        QCOMPARE(w.form->windowTitle(), u"99 -Trwa przerwanie połączenia"_s);
    }

    // On connect: the description goes to the component, the caption says connected, and the
    // icon comes from "gadu.ico" in the working directory; without the file the error is shown
    // and the icon stays.
    void connectIcon()
    {
        Window w;
        // The icon is looked up in the working directory, so the test moves into an empty
        // temporary one.
        QTemporaryDir work;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
        // The guard restores the directory even when a failed QCOMPARE returns from the test
        // early.
        auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

        TRozmowca *component = w.form->Rozmowca1();
        w.get<QLineEdit>(u"Edit2"_s)->setText(u"1234"_s);
        w.get<QLineEdit>(u"Edit5"_s)->setText(u"abc"_s);
        // The cache key identifies the icon; an equal key later means the icon was not replaced.
        const qint64 designed = w.form->windowIcon().cacheKey();
        component->OnConnect(component, nullptr);
        QCOMPARE(w.form->windowTitle(), u"1234 - połączony"_s);
        QCOMPARE(w.status(), u"Opis : abc"_s);
        QCOMPARE(component->Description(), QByteArray("abc"));
        // With no "gadu.ico", a single "Cannot open file" error names the file, and the icon
        // stays.
        QCOMPARE(notifier->errors.size(), 1);
        QVERIFY2(notifier->errors.first().startsWith(u"Cannot open file \""_s),
                 qPrintable(notifier->errors.first()));
        QVERIFY(notifier->errors.first().contains(u"gadu.ico"_s));
        QCOMPARE(w.form->windowIcon().cacheKey(), designed);

        // A file that exists but is not an icon adds a second error and still leaves the icon
        // alone.
        QFile bad(work.filePath(u"gadu.ico"_s));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not an icon");
        bad.close();
        component->OnConnect(component, nullptr);
        QCOMPARE(notifier->errors.size(), 2);
        QCOMPARE(w.form->windowIcon().cacheKey(), designed);

        // A valid 16×16 green ICO loads without a new error and replaces the icon; its centre
        // pixel proves it is the new picture.
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::green);
        QVERIFY(QFile::remove(work.filePath(u"gadu.ico"_s)));
        QVERIFY(picture.save(work.filePath(u"gadu.ico"_s), "ICO"));
        component->OnConnect(component, nullptr);
        QCOMPARE(notifier->errors.size(), 2);
        QVERIFY(w.form->windowIcon().cacheKey() != designed);
        QCOMPARE(w.form->windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8),
                 QColor(Qt::green));
    }

    // A received message with the auto-reply off: the two lines in their colours, the sender in
    // the recipient box, the archive-off notice; nothing sent, no blue line.
    void receiveAutoReplyOff()
    {
        Window w;
        w.check(u"dzwiek"_s, true); // no "message.wav" in the working directory: only a beep
        // The CRLF in the message splits it into two view lines.
        w.receive(4242, "Cze\x9c\xe6!\r\ndruga linia");
        const QList<Line> lines = ViewLines(w.view());
        // Four blocks: the "Odebrano" header, the two message lines, and the empty block after the
        // last paragraph break.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(QRegularExpression(u"^Odebrano :"_s + TimePattern + u"$"_s)
                     .match(lines[0].text)
                     .hasMatch(),
                 qPrintable(lines[0].text));
        // The header is not bold; the message lines are in the same colour but bold.
        QCOMPARE(lines[0].color, ViewColors::clHotLight);
        QVERIFY(!lines[0].bold);
        // The sender's number in angle brackets, followed by " :=", prefixes only the first
        // message line.
        QCOMPARE(lines[1].text, u"<4242> :=Cześć!"_s);
        QCOMPARE(lines[2].text, u"druga linia"_s);
        for (const Line &line : {lines[1], lines[2]}) {
            QCOMPARE(line.color, ViewColors::clHotLight);
            QVERIFY(line.bold);
        }
        QCOMPARE(lines[3].text, QString());

        // The sender becomes the recipient, both in the box and in RecipientUID.
        QCOMPARE(w.get<QLineEdit>(u"Edit1"_s)->text(), u"4242"_s);
        QCOMPARE(w.form->RecipientUID(), 4242);
        // With "ARCHIWUM" unticked, the notice says so, and Timer1 starts to clear it.
        QCOMPARE(w.status(), u"[ARCHIWUM WYŁĄCZONE]"_s);
        QVERIFY(w.form->Timer1()->isActive());
        QVERIFY(notifier->errors.isEmpty());
    }

    // With the auto-reply on, the reply line (blue, with the text between the parentheses)
    // stands above the message's lines; once one bold line is written everything after is bold.
    void receiveAutoReplyOn()
    {
        Window w;
        // Rad1 switches the auto-reply on; 3000000000 is above the largest int, 2147483647.
        w.check(u"Rad1"_s, true);
        w.receive(3000000000u, "hej");
        const QList<Line> lines = ViewLines(w.view());
        const QStringList texts = Texts(lines);
        // Seven blocks: four for the reply (three text lines, then ")" after the final CRLF), the
        // header, the message line and the empty last block.
        QCOMPARE(texts.size(), 7);
        QCOMPARE(texts.mid(0, 4), (QStringList{u"WYSŁANO AUTO-ODPOWIEDŹ  (Automat: Chwilowo mnie nie ma "_s,
                                               u"przy "_s, u"kompie:) zaraz wracam"_s, u")"_s}));
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(lines[i].color, ViewColors::clBlue);
            QVERIFY(!lines[i].bold);
        }
        QVERIFY(texts[4].startsWith(u"Odebrano :"_s));
        QCOMPARE(lines[4].color, ViewColors::clHotLight);
        QCOMPARE(texts[5], u"<3000000000> :=hej"_s);
        // Numbers above 2147483647 show negative in the box and are kept bit for bit.
        QCOMPARE(w.get<QLineEdit>(u"Edit1"_s)->text(), u"-1294967296"_s);
        QCOMPARE(quint32(w.form->RecipientUID()), 3000000000u);

        // The empty last block (index 6) now holds the second reply's first line, and index 10 (6
        // + 4) is the second message's header.
        w.receive(7, "znowu");
        const QList<Line> more = ViewLines(w.view());
        QCOMPARE(more[6].text, lines[0].text);
        QCOMPARE(more[6].color, ViewColors::clBlue);
        // Lines written after the first message's bold lines are all bold, the blue reply
        // included.
        QVERIFY(more[6].bold);
        QCOMPARE(more[10].color, ViewColors::clHotLight);
        QVERIFY(more[10].bold);
    }

    void autoReplyButtonAndHints()
    {
        Window w;
        auto *trans = w.get<QPlainTextEdit>(u"Trans"_s);
        auto *but2 = w.get<QPushButton>(u"But2"_s);
        // Emptying Trans empties But2's tooltip as well: the tooltip mirrors the text.
        trans->setPlainText(QString());
        QCOMPARE(but2->toolTip(), QString());
        // Switched off: a click does nothing.
        QTest::mouseClick(but2, Qt::LeftButton);
        QVERIFY(w.view()->document()->isEmpty());
        // Switched on and not connected: nothing goes out, the line is written, empty text too.
        w.check(u"Rad1"_s, true);
        QTest::mouseClick(but2, Qt::LeftButton);
        // Not connected, with empty text: only the reply line with empty parentheses appears, plus
        // the empty last block.
        QCOMPARE(Texts(ViewLines(w.view())), (QStringList{u"WYSŁANO AUTO-ODPOWIEDŹ  ()"_s, QString()}));

        // Colour feedback: a press turns the boxes green, a movement white again.
        for (const auto &[button, box] : {std::pair{u"But2"_s, u"Trans"_s}, std::pair{u"But4"_s, u"Memo2"_s}}) {
            // Shown and exposed, so the mouse events reach a visible widget; showing an already
            // shown window changes nothing.
            w.form->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
            auto *b = w.get<QPushButton>(button);
            auto *memo = w.get<QPlainTextEdit>(box);
            QTest::mousePress(b, Qt::LeftButton);
            // Pressing a send button turns its text box's base colour green.
            QCOMPARE(memo->palette().color(QPalette::Base), ViewColors::clLime);
            QTest::mouseRelease(b, Qt::LeftButton);
            QTest::mouseMove(b, QPoint(3, 3));
            // QTRY waits, because the change back to white after the movement may come later than
            // the call returns.
            QTRY_COMPARE(memo->palette().color(QPalette::Base), ViewColors::clWhite);
        }
    }

    void manualSend_data()
    {
        // Sends either by clicking But4 or by pressing Return with "ENTER" ticked.
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("click") << false;
        QTest::newRow("enter") << true;
    }
    void manualSend()
    {
        QFETCH(bool, byEnter);
        Window w;
        auto *memo = w.get<QPlainTextEdit>(u"Memo2"_s);
        auto *but4 = w.get<QPushButton>(u"But4"_s);
        // A valid recipient, so the send is not stopped by the recipient box.
        w.get<QLineEdit>(u"Edit1"_s)->setText(u"555"_s);
        memo->setFocus();
        QTest::keyClicks(memo, u"pierwsza"_s);
        QTest::keyClick(memo, Qt::Key_Return); // ENTER not ticked: a new line
        QTest::keyClicks(memo, u"druga"_s);
        QCOMPARE(TForm1::MemoText(memo), u"pierwsza\r\ndruga"_s);
        // But4's tooltip mirrors Memo2's text as it is typed.
        QCOMPARE(but4->toolTip(), u"pierwsza\r\ndruga"_s);
        // Typing alone writes nothing to the view.
        QVERIFY(w.view()->document()->isEmpty());

        if (byEnter) {
            // With "ENTER" ticked, Return sends instead of starting a new line.
            w.check(u"Ent"_s, true);
            QTest::keyClick(memo, Qt::Key_Return);
        } else {
            QTest::mouseClick(but4, Qt::LeftButton);
        }
        const QList<Line> lines = ViewLines(w.view());
        // Header, two message lines, and the empty last block.
        QCOMPARE(lines.size(), 4);
        // "Wysłano:" has no blank before the time, unlike "Odebrano :".
        QVERIFY2(QRegularExpression(u"^Wysłano:"_s + TimePattern + u"$"_s)
                     .match(lines[0].text)
                     .hasMatch(),
                 qPrintable(lines[0].text));
        QCOMPARE(lines[0].color, ViewColors::clHotLight);
        QVERIFY(!lines[0].bold);
        // Own messages carry no "<number> :=" prefix.
        QCOMPARE(lines[1].text, u"pierwsza"_s);
        QCOMPARE(lines[2].text, u"druga"_s);
        for (const Line &line : {lines[1], lines[2]}) {
            // Sent lines are purple and bold, unlike received ones.
            QCOMPARE(line.color, ViewColors::clPurple);
            QVERIFY(line.bold);
        }
        // After the send, the memo and its tooltip are cleared.
        QCOMPARE(TForm1::MemoText(memo), QString());
        QCOMPARE(but4->toolTip(), QString());
        QVERIFY(notifier->errors.isEmpty());

        // An empty box sends an empty message; "Wysłano:" is bold now, as every line after the
        // first bold one.
        QTest::mouseClick(but4, Qt::LeftButton);
        const QList<Line> more = ViewLines(w.view());
        // The empty last block (index 3) becomes the new header, then the empty message line and a
        // new empty block: six in all.
        QCOMPARE(more.size(), 6);
        QVERIFY(more[3].text.startsWith(u"Wysłano:"_s));
        QVERIFY(more[3].bold);
        QCOMPARE(more[4].text, QString());
    }

    void recipientBox()
    {
        Window w;
        auto *edit = w.get<QLineEdit>(u"Edit1"_s);
        edit->setFocus();
        edit->end(false);
        // Typed after the "0", the text is "012", while RecipientUID parses it to 12.
        QTest::keyClicks(edit, u"12"_s);
        QCOMPARE(w.form->RecipientUID(), 12);
        QCOMPARE(edit->text(), u"012"_s);
        // Deleting the last digit puts "0" back.
        edit->selectAll();
        // Emptying the box puts "0" back, and the recipient becomes 0.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), u"0"_s);
        QCOMPARE(w.form->RecipientUID(), 0);

        // 214748364 is one digit short of the int limit; the next keystroke pushes it past.
        edit->setText(u"214748364"_s);
        QCOMPARE(w.form->RecipientUID(), 214748364);
        edit->end(false);
        QTest::keyClick(edit, Qt::Key_8);
        // 2147483648 is 2^31, one past the largest int. The text stays, an error is reported, and
        // RecipientUID keeps its last valid value.
        QCOMPARE(edit->text(), u"2147483648"_s);
        QCOMPARE(notifier->errors, QStringList{u"'2147483648' is not a valid integer value."_s});
        QCOMPARE(w.form->RecipientUID(), 214748364);

        // Sending fails with the same error until the box is corrected: nothing written, the
        // text stays.
        auto *memo = w.get<QPlainTextEdit>(u"Memo2"_s);
        memo->setPlainText(u"tekst"_s);
        // The send parses the box again and fails with the same error.
        QTest::mouseClick(w.get<QPushButton>(u"But4"_s), Qt::LeftButton);
        QCOMPARE(notifier->errors.size(), 2);
        QCOMPARE(notifier->errors.last(), u"'2147483648' is not a valid integer value."_s);
        // Nothing is written, and Memo2 keeps its text, so nothing is lost.
        QVERIFY(w.view()->document()->isEmpty());
        QCOMPARE(memo->toPlainText(), u"tekst"_s);
    }

    // While "ARCHIWUM" is ticked the file follows the view: after each message (with the
    // notice) and after each manual send (its own lines included).
    void archiveSaves()
    {
        Window w;
        w.check(u"Ar"_s, true);
        // A description is set so that the status can later show it in place of the notice.
        w.form->Rozmowca1()->SetDescription("opis");
        w.receive(11, "pierwsza");
        // Saved when control is back in the event loop.
        QTRY_COMPARE(w.status(), u"[Zapisano w Archiwum] Plik : "_s + w.form->ArchiveFileName());
        QStringList saved = ArchiveTexts(w.archive());
        // The first paragraph is the time-stamped header, so only the rest is compared.
        QCOMPARE(saved.mid(1), (QStringList{u"<11> :=pierwsza"_s, QString()}));

        w.get<QPlainTextEdit>(u"Memo2"_s)->setPlainText(u"odpowiedź"_s);
        // A manual send saves at once, so no wait is needed before reading the file.
        QTest::mouseClick(w.get<QPushButton>(u"But4"_s), Qt::LeftButton);
        saved = ArchiveTexts(w.archive());
        // Three blocks from the message; the former empty last block becomes the "Wysłano:"
        // header, then the sent line and a new empty block.
        QCOMPARE(saved.size(), 5);
        QCOMPARE(saved.mid(3), (QStringList{u"odpowiedź"_s, QString()}));
        QVERIFY(notifier->errors.isEmpty());

        // The notice gives way to the description ("Opis :" without a blank) after 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(w.status(), u"Opis :opis"_s, 6000);
        // Once the notice is cleared, the timer stops.
        QVERIFY(!w.form->Timer1()->isActive());

        // Unticked: the notice says so and the file stays as it was.
        const QByteArray before = w.archive();
        w.check(u"Ar"_s, false);
        w.receive(11, "druga");
        QCOMPARE(w.status(), u"[ARCHIWUM WYŁĄCZONE]"_s);
        QCOMPARE(w.archive(), before);
    }

    // A save asked for by a message is not lost when the window closes at once.
    void archiveSavedOnClose()
    {
        // Held by pointer so the form can be destroyed without ever returning to the event loop.
        auto w = std::make_unique<Window>();
        w->check(u"Ar"_s, true);
        w->receive(8, "ostatnia");
        const QString path = w->form->ArchivePath();
        // Only the form is destroyed; the temporary folder in *w outlives it, so the file can be
        // read afterwards.
        w->form.reset();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The pending save ran during destruction: the last message is in the file.
        QVERIFY(ArchiveTexts(file.readAll()).contains(u"<8> :=ostatnia"_s));
    }

    // A second notice within 3 s does not restart the timer.
    void noticeTimerNotRestarted()
    {
        Window w;
        w.receive(1, "a");
        QTimer *timer = w.form->Timer1();
        QVERIFY(timer->isActive());
        // Remaining time just after the first notice, close to the 3000 ms interval.
        const int first = timer->remainingTime();
        // Waits until at least 200 ms have passed, so a restart would be visible as a larger
        // remaining time.
        QTRY_VERIFY(timer->remainingTime() < first - 200);
        const int waited = timer->remainingTime();
        w.receive(1, "b");
        QVERIFY(timer->isActive());
        // The second notice leaves the deadline where it was.
        QVERIFY(timer->remainingTime() <= waited);
    }

    void openArchive_data()
    {
        QTest::addColumn<bool>("rtf");
        QTest::newRow("archive") << true;
        QTest::newRow("plain text") << false;
    }
    void openArchive()
    {
        QFETCH(bool, rtf);
        Window w;
        // A line is already in the view; the opened content must come first afterwards.
        w.receive(1, "stara linia");
        QTemporaryDir other;
        const QString name = other.filePath(u"stare.aut"_s);
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A blue plain line and a purple bold line, written by the program's own RTF writer.
        if (rtf) {
            QTextDocument document;
            QTextCursor cursor(&document);
            QTextCharFormat blue;
            blue.setForeground(ViewColors::clBlue);
            cursor.insertText(u"niebieska"_s, blue);
            cursor.insertBlock();
            QTextCharFormat bold;
            bold.setForeground(ViewColors::clPurple);
            bold.setFontWeight(QFont::Bold);
            cursor.insertText(u"gruba"_s, bold);
            cursor.insertBlock();
            file.write(TRtfWriter::write(document));
        } else {
            // Plain text with CRLF line ends and braces, which the plain path must show as literal
            // text.
            file.write("zwyk\xb3y tekst\r\n{druga}\r\n");
        }
        file.close();

        QString filter;
        // The file dialog is replaced by a function taking the parent and the filter. It records
        // the filter and returns the path, so no dialog opens.
        w.form->SetOpenDialog1([&](QWidget *, const QString &f) {
            filter = f;
            return name;
        });
        QTest::mouseClick(w.get<QPushButton>(u"BitBtn3"_s), Qt::LeftButton);
        QVERIFY2(notifier->errors.isEmpty(), qPrintable(notifier->errors.join(u'\n')));
        // The button passes the form's own filter to the dialog.
        QCOMPARE(filter, TForm1::OpenDialog1Filter());
        const QList<Line> lines = ViewLines(w.view());
        if (rtf) {
            QCOMPARE(Texts(lines).mid(0, 2), (QStringList{u"niebieska"_s, u"gruba"_s}));
            QCOMPARE(lines[0].color, ViewColors::clBlue);
            QVERIFY(!lines[0].bold);
            QCOMPARE(lines[1].color, ViewColors::clPurple);
            QVERIFY(lines[1].bold);
        } else {
            // CRLF splits the text into lines, and the braces are kept as text.
            QCOMPARE(Texts(lines).mid(0, 2), (QStringList{u"zwykły tekst"_s, u"{druga}"_s}));
            // Plain text carries no colour or weight of its own.
            QVERIFY(!lines[0].color.isValid());
            QVERIFY(!lines[0].bold);
        }

        // The next save writes the opened content with the new lines after it, into this run's
        // file; the opened file is untouched.
        const QByteArray opened = [&] {
            QFile f(name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        w.check(u"Ar"_s, true);
        w.receive(2, "nowa");
        // The save happens later in the event loop, so the test waits for the status.
        QTRY_VERIFY(w.status().startsWith(u"[Zapisano w Archiwum]"_s));
        const QStringList saved = ArchiveTexts(w.archive());
        // The save goes to this run's archive and starts with the opened content.
        QCOMPARE(saved.first(), Texts(lines).first());
        // The second-to-last paragraph is the new message; the last is the empty block.
        QCOMPARE(saved.at(saved.size() - 2), u"<2> :=nowa"_s);
        QFile again(name);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), opened);
    }

    void openArchiveCancelledOrMissing()
    {
        Window w;
        w.receive(1, "zostaje");
        const QString before = w.view()->toPlainText();
        // An empty path stands for a cancelled dialog: the view is unchanged and no error is
        // reported.
        w.form->SetOpenDialog1([](QWidget *, const QString &) { return QString(); });
        QTest::mouseClick(w.get<QPushButton>(u"BitBtn3"_s), Qt::LeftButton);
        QCOMPARE(w.view()->toPlainText(), before);
        QVERIFY(notifier->errors.isEmpty());

        const QString missing = w.dir.filePath(u"nie-ma.aut"_s);
        w.form->SetOpenDialog1([&](QWidget *, const QString &) { return missing; });
        QTest::mouseClick(w.get<QPushButton>(u"BitBtn3"_s), Qt::LeftButton);
        QCOMPARE(notifier->errors.size(), 1);
        // The error names the path with native separators and continues after ". ".
        QVERIFY2(notifier->errors.first().startsWith(
                     u"Cannot open file \"%1\". "_s.arg(QDir::toNativeSeparators(missing))),
                 qPrintable(notifier->errors.first()));
        // A failed open leaves the view as it was.
        QCOMPARE(w.view()->toPlainText(), before);
    }

    // Without the folder "Archiwum" the start reports the file it could not create and the
    // window opens as designed; later saves report the same and the message is still shown.
    void missingArchiveFolder()
    {
        // No "Archiwum" folder, so the constructor cannot create the archive.
        Window w(false);
        const QString path = QDir::toNativeSeparators(w.form->ArchivePath());
        QCOMPARE(notifier->errors.size(), 1);
        // A single creation error, naming the file with native separators; the rest of the start
        // goes on as designed.
        QVERIFY2(notifier->errors.first().startsWith(u"Cannot create file \"%1\". "_s.arg(path)),
                 qPrintable(notifier->errors.first()));
        QCOMPARE(w.form->windowTitle(), u"Nie połączony"_s);
        QCOMPARE(w.get<QLineEdit>(u"Edit1"_s)->text(), u"0"_s);
        QVERIFY(!QFile::exists(w.form->ArchivePath()));

        w.check(u"Ar"_s, true);
        w.receive(5, "bez archiwum");
        // The deferred save fails again; QTRY waits for its error.
        QTRY_COMPARE(notifier->errors.size(), 2);
        // The message is shown even though the archive cannot be written.
        QCOMPARE(Texts(ViewLines(w.view())).at(1), u"<5> :=bez archiwum"_s);
        // The status stays empty, though Timer1 is still started.
        QVERIFY(w.status().isEmpty());
        QVERIFY(w.form->Timer1()->isActive());
    }

    void timeText_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("text");
        const QDate day(2024, 12, 14);
        QTest::newRow("midnight") << QDateTime(day, QTime(0, 0, 0)) << u"14.12.2024"_s;
        // 500 ms past midnight still shows the date alone, so the check ignores milliseconds.
        QTest::newRow("midnight and a bit") << QDateTime(day, QTime(0, 0, 0, 500)) << u"14.12.2024"_s;
        // From one second past midnight, the time follows the date.
        QTest::newRow("one second past") << QDateTime(day, QTime(0, 0, 1)) << u"14.12.2024 00:00:01"_s;
        QTest::newRow("afternoon") << QDateTime(day, QTime(17, 5, 9)) << u"14.12.2024 17:05:09"_s;
    }
    void timeText()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        QCOMPARE(TForm1::TimeText(when, QLocale(QLocale::Polish, QLocale::Poland)), text);
    }

    void archiveName_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("english") << QLocale(QLocale::English, QLocale::UnitedStates)
                                 << u"10_09_05__Saturday_14_December_2024.aut"_s;
        QTest::newRow("polish") << QLocale(QLocale::Polish, QLocale::Poland)
                                << u"10_09_05__sobota_14_grudzień_2024.aut"_s;
    }
    void archiveName()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, name);
        // The time's fields joined by underscores, a double underscore, then the weekday, day,
        // month name and year in the given locale, ending in ".aut".
        QCOMPARE(TForm1::ArchiveNameFor(QDateTime(QDate(2024, 12, 14), QTime(10, 9, 5)), locale),
                 name);
    }

    // The box comes after the handler has returned, with the caption, the icon and a full stop.
    void notifierShowsBoxLater()
    {
        // The base Notifier shows real message boxes; the scope guard reinstalls the recorder even
        // when a check fails.
        Notifier boxes;
        Notifier::install(&boxes);
        auto restore = qScopeGuard([this] { Notifier::install(notifier); });
        ErrorReporter::report(u"Connection refused"_s);
        // Right after report returns, no box is open yet.
        QVERIFY(!QApplication::activeModalWidget());
        QMessageBox *box = nullptr;
        // QTRY runs the event loop until the box appears as the active modal widget.
        QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        QCOMPARE(box->windowTitle(), u"Zastepca"_s);
        // report adds a full stop to the error's text.
        QCOMPARE(box->text(), u"Connection refused."_s);
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        box->close();

        boxes.notice(u"Nie wpisano numeru"_s);
        QTRY_VERIFY((box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())));
        // A notice is shown as given, with no full stop added.
        QCOMPARE(box->text(), u"Nie wpisano numeru"_s);
        QCOMPARE(box->windowTitle(), u"Zastepca"_s);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        box->close();
        // Closing the box leaves no modal widget, so later tests start without one.
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
};

// QTEST_MAIN creates the application and runs the private slots in declaration order. The moc
// include is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestTForm1)
#include "tst_tform1.moc"
