#pragma once

#include "abstractsocket.h"

#include <functional>

using TSocketNotifyEvent = std::function<void(QObject *Sender, TCustomWinSocket *Socket)>;

// Turns notifications into the socket events and keeps Active in step with them.
class TCustomSocket : public TAbstractSocket
{
    Q_OBJECT
public:
    explicit TCustomSocket(QObject *Owner = nullptr);

    TSocketNotifyEvent OnConnecting;
    TSocketNotifyEvent OnConnect;
    TSocketNotifyEvent OnDisconnect;

protected:
    // connecting raises OnConnecting; connect sets Active and raises OnConnect; disconnect
    // clears Active and raises OnDisconnect.
    void Event(TCustomWinSocket *Socket, TSocketEvent SocketEvent) override;
    // Hands the error to the ErrorReporter.
    void Error(TCustomWinSocket *Socket, const QString &Message) override;
};
