#pragma once

#include "ggstatus.h"

#include <QByteArray>

// One contact of the component's list, with its last known presence.
class TUser
{
public:
    TUser(quint32 Data, quint32 UID) : UID(UID), Data(Data) {}
    virtual ~TUser() = default;

    quint32 UID;
    bool FriendsOnly = false;
    bool StatusBit8 = false;
    TGGStatus Status = gsNotAvailable;
    QByteArray Description; // code page 1250, at most 255 bytes
    quint8 ImageSize = 0;
    quint8 NotifyType = 3;
    quint32 Data;
};
