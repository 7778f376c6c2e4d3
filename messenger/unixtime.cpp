#include "unixtime.h"


#include <cmath>
#include <ctime>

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
    // QDateTime::currentDateTime() works out the zone on every call, which shows in the cost of
    // each sent message; the offset of local time is looked up only when the second changes.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    static thread_local time_t offsetSecond = -1;
    static thread_local long offset = 0;
    if (now.tv_sec != offsetSecond) {
        tm local{};
        ::localtime_r(&now.tv_sec, &local);
        offset = local.tm_gmtoff;
        offsetSecond = now.tv_sec;
    }
    constexpr qint64 MsPerDay = 86400000;
    const qint64 localMs = (qint64(now.tv_sec) + offset) * 1000 + now.tv_nsec / 1000000;
    const qint64 days = localMs >= 0 ? localMs / MsPerDay : (localMs - MsPerDay + 1) / MsPerDay;
    return double(days) + 25569.0 + double(localMs - days * MsPerDay) / double(MsPerDay);
}
