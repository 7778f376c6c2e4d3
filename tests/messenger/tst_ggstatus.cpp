/*
 * Checks the status bit helpers and the mapping between TGGStatus values and wire status words,
 * using Qt's data-driven tests: each _data method builds a table of rows, and its partner fetches
 * one row per run. bits drives SetBitTo, ClearBit and BitIsSet through an op column. decoding
 * checks StatusFromCode on known codes, on codes with extra bits and on words it must refuse.
 * everyStatusRoundTrips sends each enum value through StatusToCode and back, and composition
 * checks the two words ComposeStatus builds.
 */
#include "ggstatus.h"
#include "rozmowcaerror.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestGGStatus : public QObject
{
    Q_OBJECT
private slots:
    void bits_data();
    void bits();
    void decoding_data();
    void decoding();
    void everyStatusRoundTrips();
    void composition_data();
    void composition();
};

void TestGGStatus::bits_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<quint32>("expected");

    // Setting bit 15 on 0x03 gives 0x8003, and the next row clears it again to get 0x03 back.
    QTest::newRow("SetBitTo 15 true") << u"set"_s << 0x03u << 15 << true << 0x8003u;
    QTest::newRow("SetBitTo 15 false") << u"set"_s << 0x8003u << 15 << false << 0x03u;
    QTest::newRow("SetBitTo 31 true") << u"set"_s << 0u << 31 << true << 0x80000000u;
    // A bit index of 32 acts as bit 0, so the helpers take the index modulo 32; the BitIsSet row
    // with 40 likewise reads bit 8.
    QTest::newRow("SetBitTo bit 32 is bit 0") << u"set"_s << 0u << 32 << true << 1u;
    // 0xc105 has bits 15, 14, 8, 2 and 0 set; clearing bit 14 leaves 0x8105.
    QTest::newRow("ClearBit 14") << u"clear"_s << 0xc105u << 14 << false << 0x8105u;
    // In "isset" rows the flag column is unused, and expected holds 1 or 0 for the returned bool.
    QTest::newRow("BitIsSet 8") << u"isset"_s << 0x100u << 8 << false << 1u;
    QTest::newRow("BitIsSet 9 of bit 8") << u"isset"_s << 0x100u << 9 << false << 0u;
    QTest::newRow("BitIsSet 40 is bit 8") << u"isset"_s << 0x100u << 40 << false << 1u;
}

void TestGGStatus::bits()
{
    QFETCH(QString, op);
    QFETCH(quint32, value);
    QFETCH(int, bit);
    QFETCH(bool, flag);
    QFETCH(quint32, expected);

    // Both 32 and 40 fit in quint8, so the wrap-around in those rows comes from the helpers and
    // not from this cast.
    const auto b = quint8(bit);
    if (op == u"set")
        QCOMPARE(SetBitTo(value, b, flag), expected);
    else if (op == u"clear")
        QCOMPARE(ClearBit(value, b), expected);
    else
        QCOMPARE(quint32(BitIsSet(value, b)), expected);
}

void TestGGStatus::decoding_data()
{
    QTest::addColumn<quint32>("word");
    QTest::addColumn<int>("status"); // -1: "Nieznany rodzaj statusu."

    // Each code in the table decodes to the status beside it, and several codes share one status.
    const struct { quint32 code; TGGStatus status; } table[] = {
        {0x17, gsFreeForChat}, {0x18, gsFreeForChat}, {0x02, gsAvailable}, {0x04, gsAvailable},
        {0x01, gsNotAvailable}, {0x15, gsNotAvailable}, {0x03, gsBusy}, {0x05, gsBusy},
        {0x21, gsDoNotDisturb}, {0x22, gsDoNotDisturb}, {0x14, gsInvisible},
        {0x16, gsInvisible}, {0x06, gsBlocked}};
    for (const auto &row : table)
        QTest::addRow("0x%02x", row.code) << row.code << int(row.status);
    // Bits 8, 14 and 15 on top of a known code are ignored when decoding, so 0x4015 still reads as
    // 0x15.
    QTest::newRow("0x15 with a description") << 0x4015u << int(gsNotAvailable);
    QTest::newRow("0x02 with bits 15 and 8") << 0x8102u << int(gsAvailable);
    QTest::newRow("0x04 with bits 8 and 14") << 0x4104u << int(gsAvailable);
    QTest::newRow("0") << 0u << -1;
    QTest::newRow("bit 9 alone") << 0x200u << -1;
    // Bit 16 makes the word fail even though its low byte 0x02 decodes on its own; bit 9, the word
    // 0 and the unlisted code 0x07 fail too.
    QTest::newRow("0x02 with bit 16") << 0x10002u << -1;
    QTest::newRow("0x07") << 0x07u << -1;
}

void TestGGStatus::decoding()
{
    QFETCH(quint32, word);
    QFETCH(int, status);

    if (status >= 0) {
        QCOMPARE(int(StatusFromCode(word)), status);
        return;
    }
    try {
        StatusFromCode(word);
        // This is reached only when no exception is thrown, and then it fails the row.
        QFAIL("decoded");
    } catch (const ERozmowcaError &e) {
        QCOMPARE(e.message(), u"Nieznany rodzaj statusu."_s);
    }
}

void TestGGStatus::everyStatusRoundTrips()
{
    // Each status from gsFreeForChat through gsBlocked must come back unchanged after StatusToCode
    // and then StatusFromCode.
    for (int s = gsFreeForChat; s <= gsBlocked; ++s)
        QCOMPARE(int(StatusFromCode(StatusToCode(TGGStatus(s)))), s);
    // The value one past gsBlocked has no code, so StatusToCode raises ERozmowcaError.
    QVERIFY_THROWS_EXCEPTION(ERozmowcaError, StatusToCode(TGGStatus(7)));
}

void TestGGStatus::composition_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("description");
    QTest::addColumn<bool>("friendsOnly");
    QTest::addColumn<bool>("receiveURLS");
    QTest::addColumn<quint32>("word");
    QTest::addColumn<quint32>("flags");

    // A description sets bit 14 of the status word, so 0x02 | 0x4000 = 0x4002, and the flags word
    // stays 1.
    QTest::newRow("available, description")
        << int(gsAvailable) << true << false << false << 0x4002u << 1u;
    // Friends only sets bit 15 of the status word (0x8003), and receiving links sets bit 23 of the
    // flags word (0x800001).
    QTest::newRow("busy, friends only, links")
        << int(gsBusy) << false << true << true << 0x8003u << 0x800001u;
    QTest::newRow("not available, description")
        << int(gsNotAvailable) << true << false << false << 0x4001u << 1u;
}

void TestGGStatus::composition()
{
    QFETCH(int, status);
    QFETCH(bool, description);
    QFETCH(bool, friendsOnly);
    QFETCH(bool, receiveURLS);
    QFETCH(quint32, word);
    QFETCH(quint32, flags);

    const TStatusWords words = ComposeStatus(TGGStatus(status), description, friendsOnly, receiveURLS);
    QCOMPARE(words.status, word);
    QCOMPARE(words.flags, flags);
}

QTEST_GUILESS_MAIN(TestGGStatus)
#include "tst_ggstatus.moc"
