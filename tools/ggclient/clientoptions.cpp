/*
 * Turns the command line into a TClientOptions or an error text, before any network work starts.
 * Parse registers the options and lets QCommandLineParser split the arguments. For --help and
 * --version it returns early, with only Info filled. Otherwise it checks the command and its own
 * words, then the shared options in a fixed order. It stops at the first problem and writes it to
 * Error. Number is the single check used for every number the user types.
 */
#include "clientoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

// Accepts only text that QString::toUInt reads as an unsigned 32-bit value of at least Min: with
// Min 1, "0", "abc" and "4294967296" all give nullopt.
std::optional<quint32> Number(const QString &Text, quint32 Min)
{
    bool ok = false;
    const quint32 value = Text.toUInt(&ok);
    if (!ok || value < Min)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TClientOptions> TClientOptions::Parse(const QStringList &Arguments,
                                                    const std::optional<QString> &EnvPassword,
                                                    QString &Error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"A command-line Gadu-Gadu client.\n\n"
        "Commands:\n"
        "  send TO TEXT   log in, send TEXT to number TO, wait for the server's answer\n"
        "  listen         log in and print each message: SENDER<TAB>UNIXTIME<TAB>TEXT\n"
        "  chat           read lines \"TO text\" from stdin and send them; print messages\n\n"
        "Watched numbers print UID<TAB>status<TAB>STATUSNAME[<TAB>DESCRIPTION].\n"
        "Exit status: 0 done, 1 login refused, 2 usage error, 3 connection, locator or\n"
        "delivery error, 4 timeout."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Displays this help."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Displays the version."_s);
    const QCommandLineOption locator(
        u"locator"_s, u"Server locator (default appmsg.gadu-gadu.pl:80)."_s, u"HOST[:PORT]"_s);
    const QCommandLineOption uid(u"uid"_s, u"Your Gadu-Gadu number."_s, u"N"_s);
    const QCommandLineOption password(
        u"password"_s, u"Your password (default: the GG_PASSWORD environment variable)."_s, u"P"_s);
    const QCommandLineOption description(u"description"_s, u"Status description."_s, u"TEXT"_s);
    const QCommandLineOption watch(u"watch"_s, u"Print the status of this number; repeatable."_s,
                                   u"UID"_s);
    const QCommandLineOption count(u"count"_s, u"listen: exit after N messages."_s, u"N"_s);
    const QCommandLineOption timeout(
        u"timeout"_s, u"listen: exit after S seconds; send: give up after S (default 30)."_s,
        u"S"_s);
    parser.addOptions({help, version, locator, uid, password, description, watch, count, timeout});
    parser.addPositionalArgument(u"COMMAND"_s, u"send, listen or chat."_s);

    // parse, unlike process, neither prints nor exits: problems come back as text here, and help
    // and version are plain options that isSet checks below.
    if (!parser.parse(Arguments)) {
        Error = parser.errorText();
        return std::nullopt;
    }
    TClientOptions options;
    // Help wins over everything else, even a missing command or --uid, because it is checked
    // before any of them.
    if (parser.isSet(help)) {
        options.Info = parser.helpText();
        return options;
    }
    if (parser.isSet(version)) {
        options.Info = u"%1 %2\n"_s.arg(QCoreApplication::applicationName(),
                                        QCoreApplication::applicationVersion());
        return options;
    }

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        Error = u"no command given (send, listen or chat)"_s;
        return std::nullopt;
    }
    const QString command = args.first();
    if (command == u"send") {
        options.Command = TCommand::Send;
        // Needs at least COMMAND, TO and one word of text, so "send 1002" fails with the usage
        // hint, as does a TO of 0.
        const auto to = args.size() >= 3 ? Number(args.at(1), 1) : std::nullopt;
        if (!to) {
            Error = u"send needs a number and a text: send TO TEXT"_s;
            return std::nullopt;
        }
        options.To = *to;
        // The words after TO make the text, so quoting is optional.
        options.Text = args.mid(2).join(u' ');
    } else if (command == u"listen" || command == u"chat") {
        options.Command = command == u"listen" ? TCommand::Listen : TCommand::Chat;
        // "listen 5" or "chat x" is refused rather than silently ignored.
        if (args.size() > 1) {
            Error = u"%1 takes no arguments"_s.arg(command);
            return std::nullopt;
        }
    } else {
        Error = u"unknown command '%1' (send, listen or chat)"_s.arg(command);
        return std::nullopt;
    }

    // An absent --uid gives an empty value, which Number rejects; isSet then tells a missing
    // option apart from a bad value in the message.
    const auto number = Number(parser.value(uid), 1);
    if (!number) {
        Error = parser.isSet(uid) ? u"--uid needs a Gadu-Gadu number"_s : u"--uid is required"_s;
        return std::nullopt;
    }
    options.Uid = *number;
    // --password takes precedence over the environment, and a GG_PASSWORD that is set but empty
    // still counts as given.
    if (parser.isSet(password)) {
        options.Password = parser.value(password);
    } else if (EnvPassword) {
        options.Password = *EnvPassword;
    } else {
        Error = u"no password: give --password or set GG_PASSWORD"_s;
        return std::nullopt;
    }
    options.Locator = parser.value(locator);
    options.Description = parser.value(description);
    // Each --watch is checked; the first bad one fails the whole parse, and duplicates are kept as
    // given.
    for (const QString &value : parser.values(watch)) {
        const auto watched = Number(value, 1);
        if (!watched) {
            Error = u"--watch needs a Gadu-Gadu number, not '%1'"_s.arg(value);
            return std::nullopt;
        }
        options.Watch.append(*watched);
    }
    if (parser.isSet(count)) {
        const auto n = Number(parser.value(count), 1);
        // The command is already known here, so the order of options on the command line does not
        // matter; the ceiling keeps int(*n) within range.
        if (!n || options.Command != TCommand::Listen || *n > 1000000000) {
            Error = u"--count needs a positive number and goes with listen"_s;
            return std::nullopt;
        }
        options.Count = int(*n);
    }
    if (parser.isSet(timeout)) {
        const auto s = Number(parser.value(timeout), 1);
        // Allowed with send and listen only; the ceiling of 1000000 keeps int(*s) within range.
        if (!s || options.Command == TCommand::Chat || *s > 1000000) {
            Error = u"--timeout needs a positive number of seconds and goes with send or listen"_s;
            return std::nullopt;
        }
        options.TimeoutSeconds = int(*s);
    }
    return options;
}
