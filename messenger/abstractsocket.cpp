/*
 * Stores the socket base's address properties: host and port refuse real changes while Active and
 * raise instead, address and service are stored at any time, and SetActive leaves the switch
 * itself to the subclass's DoActivate.
 */
#include "abstractsocket.h"

#include <stdexcept>

TAbstractSocket::TAbstractSocket(QObject *Owner) : QObject(Owner) {}

void TAbstractSocket::SetActive(bool Value)
{
    if (Value != FActive)
        DoActivate(Value);
}

void TAbstractSocket::SetHost(const QString &Value)
{
    // Compared without regard to case, so changing only the letter case is ignored, even while
    // Active.
    if (Value.compare(FHost, Qt::CaseInsensitive) == 0)
        return;
    if (FActive)
        throw std::runtime_error("Nie można zmienić adresu serwera w czasie połączenia.");
    FHost = Value;
}

void TAbstractSocket::SetPort(int Value)
{
    if (Value == FPort)
        return;
    if (FActive)
        throw std::runtime_error("Nie można zmienić portu serwera w czasie połączenia.");
    FPort = Value;
}

void TAbstractSocket::SetAddress(const QString &Value)
{
    FAddress = Value;
}

void TAbstractSocket::SetService(const QString &Value)
{
    FService = Value;
}
