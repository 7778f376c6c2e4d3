/*
 * Owns one client socket and routes its socket and error notifications to the inherited Event and
 * Error handlers; activation opens or closes that socket to match the requested state.
 */
#include "ggsocket.h"

TGGSocket::TGGSocket(QObject *Owner)
    : TCustomSocket(Owner), FClientSocket(new TCustomWinSocket(this))
{
    FClientSocket->OnSocketEvent = [this](TCustomWinSocket *Socket, TSocketEvent SocketEvent) {
        Event(Socket, SocketEvent);
    };
    FClientSocket->OnErrorEvent = [this](TCustomWinSocket *Socket, const QString &Message) {
        Error(Socket, Message);
    };
}

TGGSocket::~TGGSocket()
{
    // Nothing may reach the handlers of an object that is being destroyed.
    FClientSocket->Detach();
    delete FClientSocket;
}

void TGGSocket::ActivateSocket(bool Value)
{
    // Already in the requested state: there is nothing to open or close.
    if (Value == FClientSocket->Connected())
        return;
    if (FClientSocket->Connected())
        FClientSocket->Close();
    else
        FClientSocket->Open(Host(), Address(), Service(), Port());
}
