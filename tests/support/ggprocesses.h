#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The local network and its second client as real processes, for end-to-end tests: a ggserver
// on free loopback ports, one-shot ggclient runs, and an interactive ggclient.

class GGServerProcess
{
public:
    ~GGServerProcess();
    // Starts ggserver with these "UID:PASSWORD" accounts; false when it did not come up.
    bool start(const QStringList &accounts);
    // "127.0.0.1:PORT" of the server locator.
    QString locator;

private:
    QProcess process;
};

struct ClientRun
{
    int exitCode = -1;
    QStringList lines;
};

// One ggclient run; the event loop keeps turning meanwhile, so an in-process window can answer.
ClientRun RunClient(const QString &locator, quint32 uid, const QString &password,
                    const QStringList &command);

// An interactive ggclient ("chat"): sends the lines it is given, keeps what arrives.
class ChatClient
{
public:
    ChatClient(const QString &locator, quint32 uid, const QString &password);
    ~ChatClient();
    bool waitLoggedIn();
    void say(quint32 to, const QString &text);
    // The lines printed so far: SENDER<TAB>UNIXTIME<TAB>TEXT.
    QStringList lines() const;
    // Ends the input; the client logs out once its messages are acknowledged.
    bool finish();

private:
    QProcess process;
    QByteArray output;
    QByteArray log;
};
