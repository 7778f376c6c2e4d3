#pragma once

#include "clientoptions.h"

#include <QObject>
#include <QString>

class QTimer;
class TClientRozmowca;
class TLineReader;
class TUser;
struct Tgg_send_msg_ack;

// Runs one command of the command-line client on the messenger component: logs in, then
// sends, listens or chats. Messages and watched statuses go to stdout, one line each,
// flushed; everything else goes to stderr. Finished carries the exit status.
class TGGClient : public QObject
{
    Q_OBJECT
public:
    enum TExit { Done = 0, LoginRefused = 1, UsageError = 2, ConnectionError = 3, TimedOut = 4 };

    // How long a login may take before the client gives up.
    static constexpr int LoginTimeoutSeconds = 30;
    // send: how long to wait for the server's answer unless --timeout says otherwise.
    static constexpr int SendTimeoutSeconds = 30;

    explicit TGGClient(const TClientOptions &Options, QObject *Parent = nullptr);
    ~TGGClient() override;

    void Start();

    // Text as printed: line breaks as \n, tabs as \t, a backslash doubled; UTF-8.
    static QByteArray Escape(const QByteArray &Utf8);

signals:
    void Finished(int ExitCode);

private:
    void LoggedIn();
    void Acknowledged(const Tgg_send_msg_ack &Ack);
    void Received(quint32 Sender, const QByteArray &Plain, qint32 UnixTime);
    void StatusChanged(const TUser *User);
    void ChatLine(const QByteArray &Line);
    void Error(const QString &Message);
    void Finish(int ExitCode, const QString &Message = {});
    void StartTimer(int Seconds, int ExitCode, const QString &Message);

    TClientOptions FOptions;
    TClientRozmowca *FRozmowca;
    TLineReader *FInput = nullptr;
    QTimer *FTimer;
    bool FLoggedIn = false;
    bool FFinished = false;
    bool FInputEnded = false;
    int FReceived = 0;
    int FAwaitingAcks = 0;
};
