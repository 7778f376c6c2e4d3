#include "unixtime.h"

#include <QDateTime>

#include <cmath>

namespace {
constexpr long double UnixEpoch = 25569.0L; // 1970-01-01 00:00 as a TDateTime
constexpr long double SecondsPerDay = 86400.0L;
} // namespace

qint32 ToUnixTime(TDateTime DateTime)
{
    const long double seconds = (static_cast<long double>(DateTime) - UnixEpoch) * SecondsPerDay;
    if (!std::isfinite(seconds))
        return 0;
    // Nearest whole number, halves to even (the default rounding mode), then the low 32 bits;
    // fmod keeps that exact for any magnitude.
    long double rounded = std::fmod(std::nearbyint(seconds), 4294967296.0L);
    if (rounded < 0)
        rounded += 4294967296.0L;
    return static_cast<qint32>(static_cast<quint32>(rounded));
}

TDateTime FromUnixTime(qint32 Value)
{
    return Value / 86400.0 + 25569.0;
}

TDateTime Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    return double(QDate(1899, 12, 30).daysTo(now.date()))
           + now.time().msecsSinceStartOfDay() / 86400000.0;
}
