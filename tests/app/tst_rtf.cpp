/*
 * Tests TRtfReader and TRtfWriter through a compact text notation of a QTextDocument: describe
 * turns a document into that notation, and build turns the notation back into a document. reading
 * compares RTF samples with their described result, plainText covers input that is not RTF, and
 * roundTrip writes a built document, reads it back and writes it again. hostile checks limits and
 * damaged input, each row expecting either an exception text or a result. The last tests check
 * that a failed read leaves the document unchanged, that a read replaces content without an undo
 * step, and that the incremental writer agrees with the whole-document writer.
 */
#include "rtfreader.h"
#include "rtfwriter.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A document as one string: paragraphs parted by '\n', and before each change of attributes
// within a paragraph a mark such as "[#0000ff b]" (colour, then b, i, u, s); "[]" is plain. Every
// paragraph starts plain.
QString describe(const QTextDocument &document)
{
    QStringList paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString out;
        // current starts empty, so a paragraph's plain first fragment gets no mark, and "[]"
        // appears only when attributes drop back to none. Example: plain "a", bold "b", plain "c"
        // gives "a[b]b[]c".
        QString current;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QStringList marks;
            // Colour counts only when set explicitly, so default text and explicit black "#000000"
            // describe differently.
            if (f.hasProperty(QTextFormat::ForegroundBrush))
                marks << f.foreground().color().name();
            // Any weight above Medium counts as bold, DemiBold included.
            if (f.fontWeight() > QFont::Medium)
                marks << u"b"_s;
            if (f.fontItalic())
                marks << u"i"_s;
            if (f.fontUnderline())
                marks << u"u"_s;
            if (f.fontStrikeOut())
                marks << u"s"_s;
            const QString attributes = marks.join(u' ');
            if (attributes != current)
                out += u'[' + attributes + u']';
            current = attributes;
            out += it.fragment().text();
        }
        // An empty block gives an empty string, so a document ending in a paragraph break
        // describes with a trailing "\n".
        paragraphs << out;
    }
    return paragraphs.join(u'\n');
}

// The inverse of describe(): builds a document from the same notation.
void build(QTextDocument &document, const QString &description)
{
    document.clear();
    QTextCursor cursor(&document);
    const QStringList paragraphs = description.split(u'\n');
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        if (p > 0)
            cursor.insertBlock();
        // The format is reset for each paragraph, so every paragraph starts plain, as describe
        // assumes.
        QTextCharFormat format;
        const QString &text = paragraphs.at(p);
        qsizetype i = 0;
        while (i < text.size()) {
            // "[" is a mark only when a "]" follows it; otherwise indexOf gives -1 and the "[" is
            // text.
            if (text.at(i) == u'[' && text.indexOf(u']', i) > i) {
                const qsizetype close = text.indexOf(u']', i);
                // Each mark sets the whole format afresh rather than adding to it, matching
                // describe's absolute marks; "[]" therefore gives plain text.
                format = QTextCharFormat();
                for (const QString &mark :
                     text.mid(i + 1, close - i - 1).split(u' ', Qt::SkipEmptyParts)) {
                    if (mark.startsWith(u'#'))
                        format.setForeground(QColor(mark));
                    else if (mark == u"b")
                        format.setFontWeight(QFont::Bold);
                    else if (mark == u"i")
                        format.setFontItalic(true);
                    else if (mark == u"u")
                        format.setFontUnderline(true);
                    else if (mark == u"s")
                        format.setFontStrikeOut(true);
                }
                i = close + 1;
                continue;
            }
            // The run reaches to the next "[" after its first character, so a "[" that is text
            // starts a run instead of ending one.
            qsizetype end = text.indexOf(u'[', i + 1);
            if (end < 0)
                end = text.size();
            cursor.insertText(text.mid(i, end - i), format);
            i = end;
        }
    }
}

QString readToDescription(const QByteArray &data)
{
    QTextDocument document;
    TRtfReader::read(data, document);
    return describe(document);
}

} // namespace

class TestRtf : public QObject
{
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void plainText_data();
    void plainText();
    void roundTrip_data();
    void roundTrip();
    void writerForm();
    void hostile_data();
    void hostile();
    void failureLeavesDocument();
    void readingReplacesContent();
    void incrementalMatchesWhole();
};

void TestRtf::reading_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    // A conversation sample: colour table entry 1 is blue and 2 purple, \cf0 returns to no colour,
    // and the bold set in the second paragraph carries into the third until \b0. The final \par
    // leaves an empty last paragraph, hence the trailing "\n".
    QTest::newRow("rich edit")
        << QByteArray(
               "{\\rtf1\\ansi\\ansicpg1250\\deff0\\nouicompat\\deflang1045{\\fonttbl{\\f0\\fnil"
               "\\fcharset238 Calibri;}}\r\n"
               "{\\colortbl ;\\red0\\green0\\blue255;\\red128\\green0\\blue128;}\r\n"
               "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
               "\\pard\\sa200\\sl276\\slmult1\\cf1\\f0\\fs22\\lang21 Odebrano :12:00\\par\r\n"
               "\\cf0\\b <123> :=Za\\'bf\\'f3\\'b3\\'e6 g\\'ea\\'9cl\\'b9 ja\\'9f\\'f1\\par\r\n"
               "\\cf2 Wys\\'b3ano:12:01\\b0\\par\r\n}\r\n")
        << u"[#0000ff]Odebrano :12:00\n[b]<123> :=Zażółć gęślą jaźń\n[#800080 b]Wysłano:12:01\n"_s;

    QTest::newRow("word processor")
        << QByteArray(
               "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff0\\deff0\\deflang1045\r\n"
               "{\\fonttbl{\\f0\\fbidi \\froman\\fcharset0\\fprq2{\\*\\panose 02020603050405020304}"
               "Times New Roman;}{\\f1\\fbidi \\fswiss\\fcharset238\\fprq2 Arial CE;}}\r\n"
               "{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;}\r\n"
               "{\\stylesheet{\\ql \\li0\\ri0\\widctlpar\\rtlch\\fcs1 \\af0\\afs24 \\ltrch\\fcs0 "
               "\\fs24\\lang1045 \\snext0 \\sqformat \\spriority0 Normal;}}\r\n"
               "{\\*\\rsidtbl \\rsid1\\rsid2}\r\n"
               "{\\info{\\title Rozmowa}{\\author Jan}{\\creatim\\yr2024\\mo12\\dy14}}\r\n"
               "\\pard\\plain \\ltrpar\\ql \\rtlch\\fcs1 \\af0\\afs24 \\ltrch\\fcs0 \\fs24 "
               "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\cf2\\b caf\\'e9 }{\\f1 \\'b3\\'f3d\\'9f}"
               "{\\u8364\\'80 euro \\u-10179\\'3f\\u-8704\\'3f}\\par\r\n}")
        << u"[#ff0000 b]café []łódź€ euro 😀\n"_s;

    QTest::newRow("nested groups keep their attributes")
        << QByteArray("{\\rtf1 a{\\b b{\\i c}d}e}") << u"a[b]b[b i]c[b]d[]e"_s;
    // \plain drops character attributes, colour included, while \pard keeps them: x and y share
    // red bold.
    QTest::newRow("plain resets characters, pard does not")
        << QByteArray("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1\\b x\\pard y\\plain z}")
        << u"[#ff0000 b]xy[]z"_s;
    // Raw CR and LF in the stream are ignored, and a raw byte decodes in code page 1250 like an
    // escaped one.
    QTest::newRow("line breaks inside the stream")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1250 Za\r\n\xbf\\'f3\r\n\\'b3w\\par\r\nnext}")
        << u"Zażółw\nnext"_s;
    QTest::newRow("unicode with skip counts")
        << QByteArray("{\\rtf1\\uc2 \\u321XX\\u322\\'b3\\'b3 a{\\uc0\\u380 b}\\u379?c}")
        << u"Łł ażbŻ"_s;
    // The three-character skip stops at the group's end, so "B" survives.
    QTest::newRow("fallback skip ends with the group")
        << QByteArray("{\\rtf1\\uc3{\\u260 A}B}") << u"ĄB"_s;
    // Destinations that hold no body text are skipped whole, as is an unknown \* group; a field
    // shows only its result.
    QTest::newRow("skipped destinations")
        << QByteArray(
               "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}"
               "{\\*\\generator X;}{\\header H}{\\pict\\wmetafile8 0102ab}{\\*\\unknown text}"
               "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}Body{\\footnote F}}")
        << u"linkBody"_s;
    // "\bin5 " takes the next five bytes, "}}{{\", as data; the "}" after them closes the blob
    // group, "b" is text and the last "}" closes the document.
    QTest::newRow("binary data is passed over")
        << QByteArray("{\\rtf1 a{\\*\\blob\\bin5 }}{{\\}b}") << u"ab"_s;
    QTest::newRow("special characters")
        << QByteArray(
               "{\\rtf1 a\\line b\\tab c\\~d\\-e\\{f\\}g\\\\h\\emdash\\endash\\lquote\\rquote"
               "\\ldblquote\\rdblquote\\bullet}")
        << u"a\u2028b\tc\u00a0de{f}g\\h—–‘’“”•"_s;
    QTest::newRow("code page 1252")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}") << u"café €"_s;
    // Each font's \fcharset picks the code page for its bytes, so escaped bytes read as Cyrillic
    // under \f1 and as Polish under \f0.
    QTest::newRow("a font's character set")
        << QByteArray(
               "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fcharset238 A;}{\\f1\\fcharset204 "
               "B;}}\\f1\\'cf\\'f0\\'e8\\f0\\'b3}")
        << u"Приł"_s;
    // A double-byte character set takes two escaped bytes per character.
    QTest::newRow("double-byte code page")
        << QByteArray(
               "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 Mincho;}}\\f0\\'82\\'a0\\'82\\'a2}")
        << u"あい"_s;
    QTest::newRow("unknown code page is read as 1250")
        << QByteArray("{\\rtf1\\ansi\\ansicpg99999 \\'b3}") << u"ł"_s;
    QTest::newRow("no code page is read as 1250") << QByteArray("{\\rtf1\\ansi \\'b3}") << u"ł"_s;
    QTest::newRow("italic, underline, strike-out")
        << QByteArray("{\\rtf1\\i a\\i0\\ul b\\ulnone\\strike c\\strike0\\uldb d\\ul0 e}")
        << u"[i]a[u]b[s]c[u]d[]e"_s;
    // The first entry is #010203, the empty second one means no colour, and \cf9 and \cf-1 fall
    // outside the table and select no colour: "[#010203]a[]b[#0000ff]c[]de".
    QTest::newRow("colour table entries")
        << QByteArray("{\\rtf1{\\colortbl\\red1\\green2\\blue3;;\\red0\\green0\\blue255;}"
                      "\\cf0 a\\cf1 b\\cf2 c\\cf9 d\\cf-1 e}")
        << u"[#010203]a[]b[#0000ff]c[]de"_s;
    // Reading ends with the group that opened the document; later text is ignored.
    QTest::newRow("text after the document's group") << QByteArray("{\\rtf1 a}b{c}") << u"a"_s;
    QTest::newRow("white space before") << QByteArray("\r\n \t{\\rtf1 a}") << u"a"_s;
    QTest::newRow("unicode pair") << QByteArray("{\\rtf1{\\upr{ansi}{\\*\\ud{uni\\u322?}}} x}")
                                  << u"unił x"_s;
    // A backslash before a line break makes a paragraph break.
    QTest::newRow("backslash before a line break") << QByteArray("{\\rtf1 a\\\r\nb}") << u"a\nb"_s;
    // One space ends a control word; the second is text.
    QTest::newRow("only one delimiting space") << QByteArray("{\\rtf1\\b  two}") << u"[b] two"_s;
    QTest::newRow("minus without a digit is text") << QByteArray("{\\rtf1\\b-x}") << u"[b]-x"_s;
    // \listtext content is kept as text, and the \pard\plain inside it reaches only that group.
    QTest::newRow("list text") << QByteArray("{\\rtf1{\\listtext\\pard\\plain\\f0 \\'b7\\tab}Item}")
                               << u"·\tItem"_s;
    // \v hides text until \v0, the group's end or \plain.
    QTest::newRow("hidden text") << QByteArray("{\\rtf1 a{\\v hidden}b\\v c\\v0 d\\v e\\plain f}")
                                 << u"abdf"_s;
    QTest::newRow("escaped line breaks stay in the paragraph")
        << QByteArray("{\\rtf1 a\\'0d\\'0a\\u10?b}") << u"ab"_s;
}

void TestRtf::reading()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QCOMPARE(readToDescription(rtf), expected);
}

void TestRtf::plainText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("expected");
    // CRLF, LF and a lone CR each end a line.
    QTest::newRow("line ends") << QByteArray("a\r\nb\nc\rd") << u"a\nb\nc\nd"_s;
    // Non-RTF bytes decode in code page 1250, and RTF-like text stays literal.
    QTest::newRow("code page 1250")
        << QByteArray("Za\xbf\xf3\xb3\xe6 {\\b}\r\n") << u"Zażółć {\\b}\n"_s;
    QTest::newRow("empty") << QByteArray() << QString();
    // Only data that begins with the full "{\rtf", white space aside, is read as RTF.
    QTest::newRow("almost RTF") << QByteArray("{\\rt") << u"{\\rt"_s;
    QTest::newRow("RTF further in") << QByteArray("x{\\rtf1 a}") << u"x{\\rtf1 a}"_s;
}

void TestRtf::plainText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, expected);
    QTextDocument document;
    build(document, u"[#0000ff b]old"_s); // the plain text must not take these attributes
    TRtfReader::read(data, document);
    QCOMPARE(describe(document), expected);
}

void TestRtf::roundTrip_data()
{
    QTest::addColumn<QString>("document");
    QTest::newRow("conversation") << u"[#0000ff]WYSŁANO AUTO-ODPOWIEDŹ  (Jestem zajęty\n\n)\n"
                                     "[#0066cc]Odebrano :14.12.2024 10:09:05\n"
                                     "[#0066cc b]<4294967295> :=Zażółć gęślą jaźń ZAŻÓŁĆ\n"
                                     "[#0066cc b]Wysłano:10:10\n"
                                     "[#800080 b]cześć\n"_s;
    QTest::newRow("braces and backslashes") << u"{\\rtf1 \\par} \\'b3 \\u123? ;\\\\"_s;
    QTest::newRow("characters without a cp1250 form") << u"日本 😀 ∑ €‰ \u00a0\u0081 \xd800x"_s;
    QTest::newRow("tabs, line separators and controls") << u"a\tb\u2028c\x07\x1f"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("empty paragraphs") << u"\n\n[b]x\n\n"_s;
    QTest::newRow("black is not the automatic colour") << u"a[#000000]b[]c"_s;
    QTest::newRow("every attribute")
        << u"[#ff0000 b i u s]all[i]it[u]ul[s]st[#00ff00]green\n[#00ff00 u]x"_s;
    QTest::newRow("many colours")
        << u"[#010101]a[#020202]b[#030303]c\n[#020202]d[#040404]e[#010101]f"_s;
}

void TestRtf::roundTrip()
{
    QFETCH(QString, document);
    QTextDocument original;
    build(original, document);
    // Confirms that build and describe agree on the fixture, so a failure below lies in the writer
    // or the reader.
    QCOMPARE(describe(original), document); // the fixture itself is what it says

    const QByteArray rtf = TRtfWriter::write(original);
    QTextDocument read;
    TRtfReader::read(rtf, read);
    QCOMPARE(describe(read), document);
    // Writing the read document yields the same bytes, so the writer's output is stable across a
    // round trip.
    QCOMPARE(TRtfWriter::write(read), rtf);
}

void TestRtf::writerForm()
{
    QTextDocument document;
    document.setDefaultFont(QFont(u"Tahoma"_s, 10));
    build(document, u"Ala [#0000ff]ma\n[#0000ff b]kota ł日\n[#800080]{x}\\"_s);
    QCOMPARE(TRtfWriter::write(document),
             QByteArray(
                 "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fnil\\fcharset238 Tahoma;}}\r\n"
                 "{\\colortbl ;\\red0\\green0\\blue255;\\red128\\green0\\blue128;}\r\n"
                 "\\viewkind4\\uc1\\pard\\f0\\fs20 {Ala \\cf1 ma}\\par\r\n"
                 "{\\cf1\\b kota \\'b3\\u26085?}\\par\r\n"
                 "{\\cf2 \\{x\\}\\\\}}\r\n"));
}

void TestRtf::hostile_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("error"); // empty: the data loads
    QTest::addColumn<QString>("expected");

    // The depth error is raised although this data also ends without closing any group.
    const QByteArray deep = "{\\rtf1 " + QByteArray(100000, '{') + "x";
    QTest::newRow("deep nesting") << deep << u"The RTF file nests groups more than 256 deep."_s
                                  << QString();
    // The document's own group counts: "{\rtf1" plus 255 more makes 256 levels, the most allowed.
    QTest::newRow("nesting at the bound")
        << QByteArray("{\\rtf1 " + QByteArray(255, '{') + "x" + QByteArray(256, '}')) << QString()
        << u"x"_s;
    // Data cut off inside a group keeps everything read so far, attributes included.
    QTest::newRow("cut short")
        << QByteArray("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}one\\par{\\cf1\\b tw")
        << QString() << u"one\n[#ff0000 b]tw"_s;
    QTest::newRow("cut inside a colour table")
        << QByteArray("{\\rtf1{\\colortbl;\\red255") << QString() << QString();
    QTest::newRow("huge number") << QByteArray("{\\rtf1\\b99999999999999999999 x}")
                                 << u"The RTF file holds a number outside the 32-bit range."_s
                                 << QString();
    QTest::newRow("numbers at the bounds")
        << QByteArray("{\\rtf1\\cf2147483647 a\\cf-2147483648 b\\u-2147483648 c\\u70000?d}")
        << QString() << u"abd"_s;
    // A skip count larger than the rest of the group stops at the group's end, so "def" survives.
    QTest::newRow("huge skip count")
        << QByteArray("{\\rtf1{\\uc2147483647\\u322 abc}def}") << QString() << u"łdef"_s;
    // A negative skip count skips nothing.
    QTest::newRow("negative skip count")
        << QByteArray("{\\rtf1\\uc-5\\u322 abc}") << QString() << u"łabc"_s;
    QTest::newRow("long control word")
        << QByteArray("{\\rtf1\\" + QByteArray(33, 'a') + " x}")
        << u"The RTF file holds a control word longer than 32 letters."_s << QString();
    QTest::newRow("control word at the bound")
        << QByteArray("{\\rtf1\\" + QByteArray(32, 'a') + " x}") << QString() << u"x"_s;
    // A \bin count beyond the data consumes the rest of it.
    QTest::newRow("binary count past the end")
        << QByteArray("{\\rtf1 a\\bin2147483647 bcd}") << QString() << u"a"_s;
    QTest::newRow("escapes cut at the end") << QByteArray("{\\rtf1 a\\'4") << QString() << u"a"_s;
    QTest::newRow("backslash at the end") << QByteArray("{\\rtf1 a\\") << QString() << u"a"_s;
    // A malformed \' escape is dropped, and the letters after it stay text.
    QTest::newRow("bad hex") << QByteArray("{\\rtf1 a\\'zzb}") << QString() << u"azzb"_s;
    // The length is given so the literal keeps its embedded NUL; raw and escaped NULs are both
    // dropped.
    QTest::newRow("NUL bytes inside RTF")
        << QByteArray("{\\rtf1 a\0b\\'00c}", 15) << QString() << u"abc"_s;
    QTest::newRow("frame marks from unicode")
        << QByteArray("{\\rtf1 a\\u-560?\\u-559?\\u8233?b}") << QString() << u"a\nb"_s;
    QTest::newRow("only the opening") << QByteArray("{\\rtf") << QString() << QString();
    // MaxParagraphs \par breaks make one paragraph more than allowed.
    QTest::newRow("too many paragraphs")
        << QByteArray("{\\rtf1 " + QByteArray("\\par ").repeated(TRtfReader::MaxParagraphs) + "}")
        << u"The file holds more than 1000000 paragraphs."_s << QString();
    // The same limit holds for plain text, counted by line ends.
    QTest::newRow("too many lines")
        << QByteArray(TRtfReader::MaxParagraphs, '\n')
        << u"The file holds more than 1000000 paragraphs."_s << QString();
    // A short binary header is refused with the generic load error rather than read as text.
    QTest::newRow("binary file") << QByteArray("GIF89a\0\0\x01", 9) << u"Failed to Load Stream"_s
                                 << QString();
    QTest::newRow("too large") << QByteArray(TRtfReader::MaxInputSize + 1, 'a')
                               << u"Failed to Load Stream"_s << QString();
}

void TestRtf::hostile()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, error);
    QFETCH(QString, expected);
    QTextDocument document;
    // When a row expects an error, the read must throw it: finishing normally fails the QVERIFY2,
    // and an unexpected throw fails the comparison with the empty expected text.
    try {
        TRtfReader::read(data, document);
        QVERIFY2(error.isEmpty(), "read without the expected error");
        QCOMPARE(describe(document), expected);
    } catch (const std::runtime_error &e) {
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestRtf::failureLeavesDocument()
{
    QTextDocument document;
    build(document, u"[#0000ff b]kept\nlines"_s);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             TRtfReader::read("{\\rtf1 new text" + QByteArray(300, '{'), document));
    // That text never reaches the document: the old content and its attributes survive.
    QCOMPARE(describe(document), u"[#0000ff b]kept\nlines"_s);
}

void TestRtf::readingReplacesContent()
{
    QTextDocument document;
    document.setDefaultFont(QFont(u"Tahoma"_s, 11));
    build(document, u"old\nlines"_s);
    TRtfReader::read("{\\rtf1 new}", document);
    QCOMPARE(describe(document), u"new"_s);
    QVERIFY(document.isUndoRedoEnabled());
    QVERIFY(!document.isUndoAvailable()); // loading is not an edit to take back
    // The read keeps the document's default font.
    QCOMPARE(document.defaultFont().family(), u"Tahoma"_s);
}

// The incremental writer must give what the whole writer gives after every kind of change the
// view sees: appended lines, the user typing into an old line, a new colour in an old line (which
// moves the colour table's indices), removed lines, and the content replaced.
void TestRtf::incrementalMatchesWhole()
{
    QTextDocument document;
    TRtfWriter writer(&document);
    QTextCursor cursor(&document);
    // Compares the incremental writer's output with a fresh whole-document write after each
    // change.
    const auto matches = [&] { return writer.write() == TRtfWriter::write(document); };
    const auto append = [&](const QString &line, QColor colour, bool bold) {
        QTextCharFormat format;
        format.setForeground(colour);
        format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
        cursor.movePosition(QTextCursor::End);
        // Each call adds a paragraph at the end with its own colour and weight.
        cursor.insertText(line + u'\n', format);
    };

    QVERIFY2(matches(), "nothing");
    // Lines alternate between bold and normal and mix blue with purple, so the colour table holds
    // both entries.
    for (int i = 0; i < 50; ++i)
        append(u"line %1 zażółć 日"_s.arg(i), i % 3 ? QColor(Qt::blue) : QColor(0x80, 0, 0x80),
               i % 2);
    QVERIFY2(matches(), "appending");
    // A second write with no change between must still agree.
    QVERIFY2(matches(), "nothing changed");
    append(u"more"_s, Qt::blue, false);
    QVERIFY2(matches(), "one more line");

    QTextCursor typing(document.findBlockByNumber(3));
    typing.movePosition(QTextCursor::EndOfBlock);
    typing.insertText(u"x"_s);
    QVERIFY2(matches(), "typing at a line's end");
    typing.setPosition(document.findBlockByNumber(5).position());
    typing.insertText(u"yy"_s);
    QVERIFY2(matches(), "typing at a line's start");

    // Red is new to the document and first used in an early line, so it enters the colour table
    // and moves other colours' indices.
    QTextCursor recolour(document.findBlockByNumber(1));
    recolour.select(QTextCursor::BlockUnderCursor);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    recolour.mergeCharFormat(red);
    QVERIFY2(matches(), "a new colour in an old line");

    QTextCursor remove(document.findBlockByNumber(10));
    // Selects from block 10 four lines down and deletes the selection, removing several paragraphs
    // at once.
    remove.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor, 4);
    remove.removeSelectedText();
    QVERIFY2(matches(), "lines removed");

    QTextCursor join(document.findBlockByNumber(2));
    join.movePosition(QTextCursor::EndOfBlock);
    // Deleting the paragraph break at block 2's end merges it with block 3.
    join.deleteChar();
    QVERIFY2(matches(), "two lines joined");

    document.setPlainText(u"abc\ndef"_s);
    QVERIFY2(matches(), "content replaced");
    // Same length as the text before, so the change cannot be told apart by size alone.
    document.setPlainText(u"xyz\nuvw"_s);
    QVERIFY2(matches(), "content replaced by text of the same length");
    // Content loaded by the reader into the watched document, bringing its own colour table.
    TRtfReader::read("{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\cf1 abc\\par def}", document);
    QVERIFY2(matches(), "an archive loaded");
    document.clear();
    QVERIFY2(matches(), "cleared");
}

QTEST_MAIN(TestRtf)
#include "tst_rtf.moc"
