/*
 * Tests the single-byte Windows-1250 converter in Codec. Its upper half is checked against the
 * platform's own decoder, and all 256 byte values must survive a round trip through both Unicode
 * and UTF-8. Sample text is encoded, including characters that have no cp1250 form, and UTF-8
 * input that is cut off or malformed is rejected.
 */
#include "codec.h"

#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

class TestCodec : public QObject
{
    Q_OBJECT
private slots:
    void upperHalfAgreesWithThePlatform();
    void everyByteRoundTrips();
    void encoding_data();
    void encoding();
    void utf8ToCp1250_data();
    void utf8ToCp1250();
};

// The hand-made table against the platform's converter (ICU), which knows the code page but
// substitutes 0x1A for what it cannot map.
void TestCodec::upperHalfAgreesWithThePlatform()
{
    QStringDecoder platform("windows-1250");
    if (!platform.isValid())
        QSKIP("no windows-1250 converter on this platform");
    for (int b = 0x80; b <= 0xFF; ++b) {
        const QByteArray byte(1, char(b));
        const QString expected = platform.decode(byte);
        // Any byte whose platform decoding is not exactly one real character is left out here.
        // everyByteRoundTrips still covers every byte.
        if (expected.size() != 1 || expected.at(0).unicode() == 0xFFFD)
            continue; // unassigned in the code page
        QCOMPARE(Codec::cp1250ToUnicode(byte), expected);
    }
}

void TestCodec::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // Bytes 0x00 to 0xFF in order. Getting them all back, unassigned ones included, means the
    // decoding table gives each byte its own distinct character.
    QCOMPARE(Codec::unicodeToCp1250(Codec::cp1250ToUnicode(all)), all);
    QCOMPARE(Codec::utf8ToCp1250(Codec::cp1250ToUtf8(all)), all);
}

void TestCodec::encoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("cp1250");
    QTest::newRow("ascii") << u"abc <&>\r\n"_s << QByteArray("abc <&>\r\n");
    QTest::newRow("polish") << u"zażółć gęślą jaźń ĄŁ"_s
                            << QByteArray("za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1 \xa5\xa3");
    QTest::newRow("euro and quotes") << u"€„”"_s << QByteArray("\x80\x84\x94");
    QTest::newRow("no cp1250 form") << u"日本"_s << QByteArray("??");
    // The emoji is two UTF-16 units in a QString, yet it yields a single '?', so a surrogate pair
    // is encoded as one character.
    QTest::newRow("outside the BMP is one character") << u"a😀b"_s << QByteArray("a?b");
}

void TestCodec::encoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, cp1250);
    QCOMPARE(Codec::unicodeToCp1250(text), cp1250);
}

void TestCodec::utf8ToCp1250_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("cp1250");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("a with ogonek") << QByteArray("\xc4\x85") << QByteArray("\xb9");
    // Malformed UTF-8 gives an empty result for the whole input, not the part before the fault:
    // "ab\xc4" yields nothing rather than "ab".
    QTest::newRow("cut inside a character") << QByteArray("ab\xc4") << QByteArray();
    QTest::newRow("stray continuation byte") << QByteArray("a\x85") << QByteArray();
    // U+2603 takes three UTF-8 bytes and becomes one '?', and the 'x' after it still converts.
    QTest::newRow("no cp1250 form") << QByteArray("\xe2\x98\x83x") << QByteArray("?x");
}

void TestCodec::utf8ToCp1250()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, cp1250);
    QCOMPARE(Codec::utf8ToCp1250(utf8), cp1250);
}

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
