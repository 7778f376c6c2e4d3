#pragma once

#include "customsocket.h"
#include "customwinsocket.h"

// A client-socket component: owns the client socket and opens or closes it on activation.
class TGGSocket : public TCustomSocket
{
    Q_OBJECT
public:
    explicit TGGSocket(QObject *Owner = nullptr);
    ~TGGSocket() override;

    TCustomWinSocket *Socket() const { return FClientSocket; }

protected:
    void DoActivate(bool Value) override { ActivateSocket(Value); }
    // Closes the socket when connected, otherwise opens it asynchronously. A pending attempt
    // is closed before a new one opens.
    void ActivateSocket(bool Value);

    TCustomWinSocket *FClientSocket;
};
