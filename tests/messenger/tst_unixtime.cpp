/*
 * Tests conversion in both directions between a day-count date value, in which 25569.0 is
 * 1970-01-01, and signed 32-bit Unix seconds, plus Now(), which is expected to return local
 * wall-clock time.
 */
#include "unixtime.h"

#include <QDateTime>
#include <QTest>

class TestUnixTime : public QObject
{
    Q_OBJECT
private slots:
    void toUnixTime_data();
    void toUnixTime();
    void fromUnixTime_data();
    void fromUnixTime();
    void nowIsLocalWallClock();
};

void TestUnixTime::toUnixTime_data()
{
    QTest::addColumn<double>("dateTime");
    QTest::addColumn<qint32>("seconds");

    QTest::newRow("1970-01-01") << 25569.0 << 0;
    // 1.5 days past the epoch value: 1.5 × 86400 = 129600 s.
    QTest::newRow("a day and a half later") << 25570.5 << 129600;
    QTest::newRow("1.4 s rounds down") << 25569.0 + 1.4 / 86400 << 1;
    QTest::newRow("1.6 s rounds up") << 25569.0 + 1.6 / 86400 << 2;
    // Rounding is to the nearest second on both sides of zero, so -1.6 s becomes -2.
    QTest::newRow("-1.6 s rounds away from zero") << 25569.0 - 1.6 / 86400 << -2;
    QTest::newRow("before 1970") << 25568.0 << -86400;
    // 2^31 seconds does not fit in qint32; the expected result is its low 32 bits, the most
    // negative qint32.
    QTest::newRow("2038-01-19 03:14:08 wraps to the low 32 bits")
        << 25569.0 + 2147483648.0 / 86400 << qint32(0x80000000u);
    // (45352.5 - 25569) × 86400 = 19783.5 × 86400 = 1709294400.
    QTest::newRow("2024-03-01 12:00:00") << 45352.5 << 1709294400;
}

void TestUnixTime::toUnixTime()
{
    QFETCH(double, dateTime);
    QFETCH(qint32, seconds);
    QCOMPARE(ToUnixTime(dateTime), seconds);
}

void TestUnixTime::fromUnixTime_data()
{
    QTest::addColumn<qint32>("seconds");
    QTest::addColumn<double>("dateTime");

    QTest::newRow("0") << 0 << 25569.0;
    QTest::newRow("one day") << 86400 << 25570.0;
    // -43200 s is half a day before the epoch, 25569 - 0.5.
    QTest::newRow("negative") << -43200 << 25568.5;
}

void TestUnixTime::fromUnixTime()
{
    QFETCH(qint32, seconds);
    QFETCH(double, dateTime);
    QCOMPARE(FromUnixTime(seconds), dateTime);
}

// The local date and time, counted as if they were universal time (the test runs under a
// zone away from UTC, see the CMake entry).
void TestUnixTime::nowIsLocalWallClock()
{
    const QDateTime local = QDateTime::currentDateTime();
    // Reading the local date and time as UTC gives the seconds Now() should convert to.
    const qint64 expected = QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
    const qint32 actual = ToUnixTime(Now());
    // Up to 2 s of difference allows for the clock ticking between the two reads; the difference
    // is printed on failure.
    QVERIFY2(qAbs(actual - expected) <= 2, qPrintable(QString::number(actual - expected)));
}

QTEST_GUILESS_MAIN(TestUnixTime)
#include "tst_unixtime.moc"
