#pragma once

#include <QtGlobal>

// Days since 1899-12-30 as a double, the program's date-time form.
using TDateTime = double;

// Seconds since 1970 counted as if local time were universal time: no time-zone shift.
qint32 ToUnixTime(TDateTime DateTime);
TDateTime FromUnixTime(qint32 Value);

// The local date and time now, as a TDateTime.
TDateTime Now();
