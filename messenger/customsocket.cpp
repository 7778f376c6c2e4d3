/*
 * Turns socket notifications into OnConnecting, OnConnect and OnDisconnect, setting FActive before
 * the callback runs so a handler already sees the new state; an unset callback is skipped, and
 * errors go to the ErrorReporter.
 */
#include "customsocket.h"

#include "customwinsocket.h"
#include "errorreporter.h"

TCustomSocket::TCustomSocket(QObject *Owner) : TAbstractSocket(Owner) {}

void TCustomSocket::Event(TCustomWinSocket *Socket, TSocketEvent SocketEvent)
{
    switch (SocketEvent) {
    case TSocketEvent::seConnecting:
        if (OnConnecting)
            OnConnecting(this, Socket);
        break;
    case TSocketEvent::seConnect:
        FActive = true;
        if (OnConnect)
            OnConnect(this, Socket);
        break;
    case TSocketEvent::seDisconnect:
        FActive = false;
        if (OnDisconnect)
            OnDisconnect(this, Socket);
        break;
    // Other kinds, such as read, raise nothing here.
    default:
        break;
    }
}

void TCustomSocket::Error(TCustomWinSocket *, const QString &Message)
{
    ErrorReporter::report(Message);
}
