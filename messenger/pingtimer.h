#pragma once

#include <QTimer>

class TRozmowcaBase;

// The keep-alive: while enabled, writes GG_PING to the owner's socket every 1000 ms.
class TPingTimer : public QTimer
{
    Q_OBJECT
public:
    explicit TPingTimer(TRozmowcaBase *Owner);
};
