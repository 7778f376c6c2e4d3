/*
 * Tests TSettings, which reads and writes a seven-line settings format from bytes or from a file
 * and scrambles a password line. Each test builds a TSettings, sets or reads its public fields,
 * and checks them through the local Fields record and compareFields. Data-driven tests pair a
 * _data function, which fills a table of rows, with a test that fetches each row. File tests work
 * inside a QTemporaryDir and use readFile and writeFile to set up and inspect the disk without
 * going through TSettings.
 */
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSettings : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void readKeepsFieldsAfterAnError();
    void writesTheSevenLineLayout();
    void oneLineFieldsStayOnOneLine();
    void multiLineTextRoundTrips_data();
    void multiLineTextRoundTrips();
    void singleLineTextKeepsTheLayout_data();
    void singleLineTextKeepsTheLayout();
    void extraLineIsUsedOnlyWhenItBelongsToLineOne_data();
    void extraLineIsUsedOnlyWhenItBelongsToLineOne();
    void passwordLine();
    void saveReplacesTheFile();
    void failedSaveKeepsTheOldFile();
    void tooLongTextIsNotSaved();
    void loadMissingFile();
};

namespace {
// Expected values of the seven fields, carried as one table cell. Texts are byte arrays so that
// code page 1250 bytes are compared raw.
struct Fields
{
    QByteArray autoReply, number, passwordLine, description;
    bool sound = false, archive = false, enter = false;
};
} // namespace
// Needed so that QTest::addColumn<Fields> and QFETCH can store and fetch the struct.
Q_DECLARE_METATYPE(Fields)

namespace {
Fields fields(const char *autoReply, const char *number, const char *passwordLine,
              const char *description, bool sound, bool archive, bool enter)
{
    return {autoReply, number, passwordLine, description, sound, archive, enter};
}

// A failing QCOMPARE returns only from this helper. The failure is still recorded, but the calling
// test goes on.
void compareFields(const TSettings &s, const Fields &f)
{
    QCOMPARE(s.autoReply, f.autoReply);
    QCOMPARE(s.number, f.number);
    QCOMPARE(s.passwordLine, f.passwordLine);
    QCOMPARE(s.description, f.description);
    QCOMPARE(s.sound, f.sound);
    QCOMPARE(s.archive, f.archive);
    QCOMPARE(s.enter, f.enter);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker makes a missing file fail a comparison with the expected contents instead of
    // matching an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // True only if the file opened and every byte was written. WriteOnly truncates an existing
    // file.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
} // namespace

// Each row gives the raw file bytes, the fields expected afterwards, the count of fields read and
// the error text. The error text is empty on success.
void TestSettings::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Fields>("expected");
    QTest::addColumn<int>("fieldsRead");
    QTest::addColumn<QString>("error");

    // Shared by the rows where a switch line holds no valid decimal number.
    const QString numeric = u"Invalid numeric input"_s;
    QTest::newRow("switches 1 0 1")
        << QByteArray("Jestem\r\n1234\r\n\r\nopis\r\n1\r\n0\r\n1\r\n")
        << fields("Jestem", "1234", "", "opis", true, false, true) << 7 << QString();
    QTest::newRow("switches 0 1 0")
        << QByteArray("a\r\nb\r\n\r\nd\r\n0\r\n1\r\n0\r\n")
        << fields("a", "b", "", "d", false, true, false) << 7 << QString();
    // A 2 parses as a valid number but leaves the switch off, so only a value of 1 turns a switch
    // on.
    QTest::newRow("a 2 is off") << QByteArray("a\r\nb\r\n\r\nd\r\n2\r\n1\r\n1\r\n")
                                << fields("a", "b", "", "d", false, true, true) << 7 << QString();
    // The bytes 0x01 and 0x1f are skipped like space and tab before the digit.
    QTest::newRow("blanks before a digit")
        << QByteArray("a\r\nb\r\n\r\nd\r\n   1\r\n \t0\r\n\x01\x1f 1\r\n")
        << fields("a", "b", "", "d", true, false, true) << 7 << QString();
    // Empty lines before a switch are skipped, including bare LF lines.
    QTest::newRow("empty lines before a switch")
        << QByteArray("a\r\nb\r\n\r\nd\r\n\r\n\r\n1\r\n\r\n0\r\n\n\n1\r\n")
        << fields("a", "b", "", "d", true, false, true) << 7 << QString();
    // After the number, a blank lets the rest of the line be ignored, so "1 x" reads as 1. Compare
    // with "1x" below, which is an error.
    QTest::newRow("rest of a switch line is skipped")
        << QByteArray("a\r\nb\r\n\r\nd\r\n1 0 0\r\n0\t1\r\n1 x\r\n")
        << fields("a", "b", "", "d", true, false, true) << 7 << QString();
    // Thirty-two zeros followed by 1 make 33 characters. Only the first 32 are taken, so the value
    // is 0 and sound stays off.
    QTest::newRow("a switch takes 32 characters at most")
        << QByteArray("a\r\nb\r\n\r\nd\r\n000000000000000000000000000000001\r\n1\r\n1\r\n")
        << fields("a", "b", "", "d", false, true, true) << 7 << QString();
    // "+1" and "01" turn the switch on, while "-1" leaves it off.
    QTest::newRow("signs") << QByteArray("a\r\nb\r\n\r\nd\r\n+1\r\n-1\r\n01\r\n")
                           << fields("a", "b", "", "d", true, false, true) << 7 << QString();
    QTest::newRow("LF line ends") << QByteArray("a\nb\nc\nd\n1\n1\n1\n")
                                  << fields("a", "b", "c", "d", true, true, true) << 7 << QString();
    // Only CRLF or LF ends a line, so a lone CR stays inside autoReply.
    QTest::newRow("lone CR belongs to the text")
        << QByteArray("a\rb\r\nn\r\n\r\nd\r\n0\r\n0\r\n0\r\n")
        << fields("a\rb", "n", "", "d", false, false, false) << 7 << QString();
    QTest::newRow("no final line end")
        << QByteArray("a\r\nb\r\n\r\nd\r\n1\r\n1\r\n1")
        << fields("a", "b", "", "d", true, true, true) << 7 << QString();
    QTest::newRow("code page 1250 bytes")
        << QByteArray("za\xbf\xf3\xb3\xe6\r\n1\r\n\r\ng\xea\x9cl\xb9\r\n0\r\n0\r\n0\r\n")
        << fields("za\xbf\xf3\xb3\xe6", "1", "", "g\xea\x9cl\xb9", false, false, false) << 7
        << QString();
    // Lines absent from the file are not errors: fieldsRead is still 7 and the fields keep their
    // defaults.
    QTest::newRow("empty file") << QByteArray() << fields("", "", "", "", false, false, false) << 7
                                << QString();
    QTest::newRow("four text lines only")
        << QByteArray("a\r\nb\r\n\r\nd\r\n") << fields("a", "b", "", "d", false, false, false) << 7
        << QString();
    QTest::newRow("two lines only")
        << QByteArray("a\r\nb") << fields("a", "b", "", "", false, false, false) << 7 << QString();
    QTest::newRow("a letter in line 5")
        << QByteArray("a\r\nb\r\n\r\nd\r\nx\r\n1\r\n1\r\n")
        << fields("a", "b", "", "d", false, false, false) << 4 << numeric;
    QTest::newRow("a digit and a letter")
        << QByteArray("a\r\nb\r\n\r\nd\r\n1x\r\n1\r\n1\r\n")
        << fields("a", "b", "", "d", false, false, false) << 4 << numeric;
    QTest::newRow("a letter in line 7")
        << QByteArray("a\r\nb\r\n\r\nd\r\n1\r\n1\r\nT\r\n")
        << fields("a", "b", "", "d", true, true, false) << 6 << numeric;
    QTest::newRow("hexadecimal is not decimal")
        << QByteArray("a\r\nb\r\n\r\nd\r\n$1\r\n") << fields("a", "b", "", "d", false, false, false)
        << 4 << numeric;
    QTest::newRow("out of range") << QByteArray("a\r\nb\r\n\r\nd\r\n1\r\n99999999999\r\n1\r\n")
                                  << fields("a", "b", "", "d", true, false, false) << 5 << numeric;
    QTest::newRow("line too long")
        << QByteArray("a\r\nb\r\n\r\n") + QByteArray(TSettings::MaxLineLength + 1, 'x') +
               "\r\n1\r\n"
        << fields("a", "b", "", "", false, false, false) << 3 << u"Line too long"_s;
}

void TestSettings::read()
{
    QFETCH(QByteArray, file);
    QFETCH(Fields, expected);
    QFETCH(int, fieldsRead);
    QFETCH(QString, error);

    TSettings s;
    const TSettings::ReadResult result = s.read(file);
    compareFields(s, expected);
    QCOMPARE(result.fieldsRead, fieldsRead);
    QCOMPARE(result.error, error);
    QCOMPARE(result.ok(), error.isEmpty());
}

// What the file did not reach keeps the value it had, so the window's designed contents stay.
void TestSettings::readKeepsFieldsAfterAnError()
{
    TSettings s;
    s.autoReply = "designed";
    s.archive = true;
    s.enter = true;
    const TSettings::ReadResult result = s.read("loaded\r\n5\r\n\r\n\r\n1\r\nno\r\n0\r\n");
    QCOMPARE(result.fieldsRead, 5);
    QVERIFY(result.has(TSettings::Sound));
    QVERIFY(!result.has(TSettings::Archive));
    QCOMPARE(s.autoReply, "loaded");
    QVERIFY(s.sound);
    QVERIFY(s.archive);
    QVERIFY(s.enter);
}

void TestSettings::writesTheSevenLineLayout()
{
    TSettings s;
    s.autoReply = "Zaraz wracam";
    s.number = "1234567";
    s.passwordLine = TSettings::scramble("tajne", s.passwordShift);
    s.description = "opis \xb9";
    s.sound = true;
    s.archive = false;
    s.enter = true;
    // Switches are written as 1 or 0, and CRLF follows every line including the last.
    QCOMPARE(s.toBytes(),
             QByteArray("Zaraz wracam\r\n1234567\r\n\r\nopis \xb9\r\n1\r\n0\r\n1\r\n"));

    TSettings back;
    QVERIFY(back.read(s.toBytes()).ok());
    compareFields(back, fields("Zaraz wracam", "1234567", "", "opis \xb9", true, false, true));
}

void TestSettings::oneLineFieldsStayOnOneLine()
{
    TSettings s;
    s.number = "12\r\n34";
    s.description = "a\nb\rc";
    s.archive = true;
    QCOMPARE(s.toBytes(), QByteArray("\r\n12  34\r\n\r\na b c\r\n0\r\n1\r\n0\r\n"));
}

// autoReply texts with line breaks, backslashes and look-alike escapes must come back unchanged
// after a write and a read.
void TestSettings::multiLineTextRoundTrips_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("designed default")
        << QByteArray("Automat: Chwilowo mnie nie ma \r\nprzy \r\nkompie:) zaraz wracam");
    QTest::newRow("lone LF") << QByteArray("first\nsecond");
    QTest::newRow("lone CR") << QByteArray("first\rsecond");
    QTest::newRow("mixed breaks") << QByteArray("a\r\n\nb\r\rc\n\r");
    QTest::newRow("starts with a break") << QByteArray("\r\nsecond");
    QTest::newRow("ends with a break") << QByteArray("first\r\n");
    QTest::newRow("only breaks") << QByteArray("\n\n");
    QTest::newRow("backslashes") << QByteArray("C:\\dir\\\r\n\\\\ \\r \\n \\");
    QTest::newRow("escape look-alikes") << QByteArray("\\r\\n\n\\\\\\\r\\");
    QTest::newRow("marker inside") << QByteArray("Trans=x\r\nTrans=\\n\r\n0\r\n1");
    QTest::newRow("code page 1250") << QByteArray("za\xbf\xf3\xb3\xe6\r\ng\xea\x9cl\xb9");
}

void TestSettings::multiLineTextRoundTrips()
{
    QFETCH(QByteArray, text);
    TSettings s;
    s.autoReply = text;
    s.number = "42";
    s.description = "opis";
    s.sound = true;
    s.enter = true;
    const QByteArray bytes = s.toBytes();

    TSettings back;
    const TSettings::ReadResult result = back.read(bytes);
    QVERIFY(result.ok());
    compareFields(back, {text, "42", "", "opis", true, false, true});

    // A reader that stops after seven lines finds the text's first line and every field in place.
    const QList<QByteArray> lines = bytes.split('\n');
    // Splitting on LF gives the seven lines, the extra Trans= line and an empty piece after the
    // final LF: 7 + 1 + 1 = 9.
    QCOMPARE(lines.size(), 9); // seven lines, the whole text, and nothing after the last LF
    QCOMPARE(lines.at(1), "42\r");
    QCOMPARE(lines.at(3), "opis\r");
    QCOMPARE(lines.at(6), "1\r");
    // The extra line holds the whole text, escaped so that it fits on one line.
    QVERIFY(lines.at(7).startsWith("Trans="));
}

void TestSettings::singleLineTextKeepsTheLayout_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << QByteArray("Zaraz wracam");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("starts like the extra line") << QByteArray("Trans=abc\\n");
    QTest::newRow("backslashes") << QByteArray("\\r\\n \\\\ \\");
    // The loop starts at 1, so byte 0 is not part of this text.
    QByteArray everyByte;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            everyByte += char(b);
    QTest::newRow("every byte but CR and LF") << everyByte;
}

void TestSettings::singleLineTextKeepsTheLayout()
{
    QFETCH(QByteArray, text);
    TSettings s;
    s.autoReply = text;
    s.number = "7";
    const QByteArray bytes = s.toBytes();
    // Expected layout: the text, number 7, empty password and description lines, three zero
    // switches, and nothing more.
    QCOMPARE(bytes, text + "\r\n7\r\n\r\n\r\n0\r\n0\r\n0\r\n");

    TSettings back;
    QVERIFY(back.read(bytes).ok());
    QCOMPARE(back.autoReply, text);
}

// Lines after the seventh come from this program only; anything that does not carry the
// whole text of line 1 is ignored, and so is a malformed escape.
void TestSettings::extraLineIsUsedOnlyWhenItBelongsToLineOne_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("autoReply");
    const QByteArray head = "a\r\n1\r\n\r\nd\r\n0\r\n0\r\n0\r\n";
    QTest::newRow("belongs") << head + "Trans=a\\r\\nb\r\n" << QByteArray("a\r\nb");
    // The Trans= line may come after other lines past the seventh.
    QTest::newRow("after other lines") << head + "\r\nnote\r\nTrans=a\\nb\r\n"
                                       << QByteArray("a\nb");
    QTest::newRow("line 1 changed since") << head + "Trans=x\\r\\nb\r\n" << QByteArray("a");
    // Text without a break does not need the extra line, so it is ignored.
    QTest::newRow("no line break") << head + "Trans=a\r\n" << QByteArray("a");
    QTest::newRow("unknown escape") << head + "Trans=a\\tb\\nc\r\n" << QByteArray("a");
    QTest::newRow("backslash at the end") << head + "Trans=a\\nb\\\r\n" << QByteArray("a");
    // Only the exact "Trans=" prefix counts.
    QTest::newRow("other text") << head + "Transparent=a\\nb\r\n" << QByteArray("a");
}

void TestSettings::extraLineIsUsedOnlyWhenItBelongsToLineOne()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, autoReply);
    TSettings s;
    QVERIFY(s.read(file).ok());
    QCOMPARE(s.autoReply, autoReply);
    // Checks that the extra lines do not shift the fields.
    QCOMPARE(s.number, "1");
}

void TestSettings::passwordLine()
{
    // Every byte value survives, including those that wrap around 256.
    QByteArray password;
    // Unlike the autoReply loop, this one includes byte 0.
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            password += char(b);
    const QByteArray line = TSettings::scramble(password, TSettings::DefaultPasswordShift);
    QCOMPARE(line.size(), password.size());
    // Byte 0 comes out as the shift itself, so the first scrambled byte equals
    // DefaultPasswordShift.
    QCOMPARE(quint8(line.at(0)), quint8(TSettings::DefaultPasswordShift));
    QCOMPARE(TSettings::unscramble(line, TSettings::DefaultPasswordShift), password);

    TSettings s;
    QVERIFY(s.read("a\r\n1\r\n" + TSettings::scramble("tajne", 7) + "\r\nd\r\n").ok());
    QCOMPARE(s.password(), "tajne");
    s.passwordShift = 3;
    // password() unscrambles with passwordShift as it is at call time, so a changed shift gives
    // different bytes.
    QCOMPARE(s.password(), TSettings::unscramble(TSettings::scramble("tajne", 7), 3));

    TSettings empty;
    QVERIFY(empty.read("a\r\n1\r\n\r\nd\r\n").ok());
    QVERIFY(empty.password().isEmpty());
    // The program never writes the line non-empty.
    QVERIFY(s.toBytes().startsWith("a\r\n1\r\n\r\nd\r\n"));
}

// The old 5000-byte file is longer than the new contents, so the exact match shows no old bytes
// are left. The listing, hidden files included, shows no other file is left in the folder.
void TestSettings::saveReplacesTheFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"settings.cfg"_s);
    QVERIFY(writeFile(path, QByteArray(5000, 'o')));

    TSettings s;
    s.autoReply = "nowy";
    s.sound = true;
    // save returns an empty string on success and error text otherwise.
    QCOMPARE(s.save(path), QString());
    QCOMPARE(readFile(path), s.toBytes());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"settings.cfg"_s});

    TSettings back;
    const TSettings::ReadResult result = back.load(path);
    QVERIFY(result.ok());
    QCOMPARE(back.autoReply, "nowy");
    QVERIFY(back.sound);
}

void TestSettings::failedSaveKeepsTheOldFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TSettings s;
    s.autoReply = "nowy";

    // A folder that cannot exist: its parent is a regular file (this holds also for root).
    const QString notAFolder = dir.filePath(u"plik"_s);
    // The parent path is a regular file, so no folder can be created under it.
    QVERIFY(writeFile(notAFolder, "x"));
    const QString error = s.save(notAFolder + u"/settings.cfg"_s);
    QVERIFY(error.contains(u"Cannot create file"_s));
    QVERIFY(error.contains(u"settings.cfg"_s));
    QCOMPARE(readFile(notAFolder), "x");

    // A read-only folder keeps the old file whole (not testable where permissions do not bind).
    const QString folder = dir.filePath(u"ro"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/settings.cfg"_s;
    const QByteArray old = "stary\r\n1\r\n\r\n\r\n1\r\n1\r\n1\r\n";
    QVERIFY(writeFile(path, old));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    // Writing a probe file shows whether the permissions really stop writes. When running as root
    // they do not.
    const bool bound = !writeFile(folder + u"/probe"_s, "p");
    if (bound) {
        QVERIFY(!s.save(path).isEmpty());
        QCOMPARE(readFile(path), old);
    }
    // Write permission is restored before any skip, so QTemporaryDir can remove the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!bound)
        QSKIP("folder permissions do not stop writes here (running as root)");
}

void TestSettings::tooLongTextIsNotSaved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.cfg"_s);
    QVERIFY(writeFile(path, "old"));
    TSettings s;
    // The text needs the extra line. There each LF takes two characters and each backslash becomes
    // two, so the line passes MaxLineLength. save then refuses and the old file stays.
    s.autoReply = QByteArray(TSettings::MaxLineLength / 2, 'a') + "\n" +
                  QByteArray(TSettings::MaxLineLength / 2, '\\');
    QVERIFY(!s.save(path).isEmpty());
    QCOMPARE(readFile(path), "old");

    s.autoReply = QByteArray(TSettings::MaxLineLength, 'a');
    QCOMPARE(s.save(path), QString());
    TSettings back;
    QVERIFY(back.load(path).ok());
    QCOMPARE(back.autoReply, s.autoReply);
}

void TestSettings::loadMissingFile()
{
    QTemporaryDir dir;
    TSettings s;
    s.autoReply = "designed";
    // For a missing file nothing is read: fieldsRead is 0, the error names the open failure, and
    // the fields keep their values.
    const TSettings::ReadResult result = s.load(dir.filePath(u"settings.cfg"_s));
    QCOMPARE(result.fieldsRead, 0);
    QVERIFY(result.error.startsWith(u"Cannot open file"_s));
    QCOMPARE(s.autoReply, "designed");
}

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
