/*
 * Keeps the connection alive by sending a body-less GG_PING through the owner's socket each second
 * while running; a failed send goes to the error reporter.
 */
#include "pingtimer.h"

#include "errorreporter.h"
#include "rozmowcabase.h"

TPingTimer::TPingTimer(TRozmowcaBase *Owner) : QTimer(Owner)
{
    setInterval(1000);
    connect(this, &QTimer::timeout, this, [Owner] {
        ErrorReporter::guard([Owner] {
            static const QByteArray ping = Tgg_header{GG_PING, 0}.toBytes();
            Owner->Socket()->SendText(ping);
        });
    });
}
