#pragma once

#include <QObject>
#include <QString>

class TCustomWinSocket;
enum class TSocketEvent;

// The socket component's published base: address properties, the Active switch and the two
// handlers that the client socket's notifications reach.
class TAbstractSocket : public QObject
{
    Q_OBJECT
public:
    explicit TAbstractSocket(QObject *Owner = nullptr);

    bool Active() const { return FActive; }
    // Runs the activation step when the value differs; the flag itself follows the
    // notifications, so Active is true exactly while the connection stands.
    void SetActive(bool Value);

    QString Host() const { return FHost; }
    void SetHost(const QString &Value);       // raises while Active
    int Port() const { return FPort; }
    void SetPort(int Value);                  // raises while Active
    QString Address() const { return FAddress; }
    void SetAddress(const QString &Value);
    QString Service() const { return FService; }
    void SetService(const QString &Value);

protected:
    virtual void Event(TCustomWinSocket *Socket, TSocketEvent SocketEvent) = 0;
    virtual void Error(TCustomWinSocket *Socket, const QString &Message) = 0;
    virtual void DoActivate(bool Value) = 0;

    bool FActive = false;

private:
    QString FHost;
    QString FAddress;
    QString FService;
    int FPort = 0;
};
