#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The command line of ggclient:
//   ggclient [--locator HOST[:PORT]] --uid N [--password P] [--description TEXT]
//            [--watch UID]... COMMAND
//   send TO TEXT | listen [--count N] [--timeout S] | chat
// The password comes from GG_PASSWORD when --password is absent.
struct TClientOptions
{
    enum class TCommand { Send, Listen, Chat };

    TCommand Command = TCommand::Listen;
    QString Locator; // empty: the component's default
    quint32 Uid = 0;
    QString Password;
    QString Description;
    QList<quint32> Watch;
    quint32 To = 0;
    QString Text;
    int Count = 0;          // listen: 0 means no limit
    int TimeoutSeconds = 0; // 0 means the command's default

    // Set instead of the fields when --help or --version was asked for.
    QString Info;

    static std::optional<TClientOptions>
    Parse(const QStringList &Arguments, const std::optional<QString> &EnvPassword, QString &Error);
};
