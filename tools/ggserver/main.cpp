// ggserver: a local stand-in for the Gadu-Gadu network (locator + login server).
//
// Exit status: 0 after a normal end (SIGINT or SIGTERM), 1 when the ports cannot be opened, 2 on a
// usage error (including a bad accounts file).

#include "accountstore.h"
#include "ggserver.h"
#include "shutdownsignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Prints the message and a hint on stderr and returns status 2, so each caller can return it
// straight from main.
int UsageError(const QString &Message)
{
    std::fprintf(stderr, "ggserver: %s\n", Message.toUtf8().constData());
    std::fprintf(stderr, "Try 'ggserver --help'.\n");
    return 2;
}

// Value is written even on failure. toUInt rejects empty, signed or non-digit text, and the range
// is inclusive: "65535" passes for a port, while "65536" parses but fails the bound.
bool ParseNumber(const QString &Text, quint32 Min, quint32 Max, quint32 &Value)
{
    bool ok = false;
    Value = Text.toUInt(&ok);
    return ok && Value >= Min && Value <= Max;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"ggserver"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZASTEPCA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"A local Gadu-Gadu network: the server locator and one login server.\n"
        "When ready it prints \"locator ADDR:P login ADDR:Q\" on stdout; it logs to stderr."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listen(u"listen"_s, u"Address to bind (default 127.0.0.1)."_s,
                                    u"ADDR"_s, u"127.0.0.1"_s);
    const QCommandLineOption locatorPort(u"locator-port"_s,
                                         u"Port of the locator (default 8080, 0: any free)."_s,
                                         u"P"_s, u"8080"_s);
    const QCommandLineOption loginPort(
        u"port"_s, u"Port of the login server (default 8074, 0: any free)."_s, u"Q"_s, u"8074"_s);
    const QCommandLineOption account(u"account"_s,
                                     u"An account; may be repeated. The password shows in the "
                                     "process list: prefer --accounts for real ones."_s,
                                     u"UID:PASSWORD"_s);
    const QCommandLineOption accounts(
        u"accounts"_s, u"File of accounts, one UID:PASSWORD a line, '#' starts a comment."_s,
        u"FILE"_s);
    const QCommandLineOption pingTimeout(u"ping-timeout"_s,
                                         u"Close a session silent for S seconds (default 300)."_s,
                                         u"S"_s, u"300"_s);
    parser.addOptions({listen, locatorPort, loginPort, account, accounts, pingTimeout});

    // parse, unlike process, does not exit on a bad option, so the error goes through UsageError
    // with status 2.
    if (!parser.parse(QCoreApplication::arguments()))
        return UsageError(parser.errorText());
    // showHelp and showVersion end the process themselves, with status 0.
    if (parser.isSet(u"help"_s))
        parser.showHelp(0);
    if (parser.isSet(u"version"_s))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return UsageError(u"unexpected argument '%1'"_s.arg(parser.positionalArguments().first()));

    QHostAddress address;
    // Only a literal IP address is accepted; host names are not resolved.
    if (!address.setAddress(parser.value(listen)))
        return UsageError(u"--listen needs an IP address, not '%1'"_s.arg(parser.value(listen)));
    quint32 locator = 0, login = 0, seconds = 0;
    if (!ParseNumber(parser.value(locatorPort), 0, 65535, locator))
        return UsageError(u"--locator-port needs a port number from 0 to 65535"_s);
    if (!ParseNumber(parser.value(loginPort), 0, 65535, login))
        return UsageError(u"--port needs a port number from 0 to 65535"_s);
    // The lower bound of 1 keeps the idle timer from firing as soon as a session starts.
    if (!ParseNumber(parser.value(pingTimeout), 1, 86400, seconds))
        return UsageError(u"--ping-timeout needs a number of seconds from 1 to 86400"_s);

    TAccountStore store;
    QString error;
    // Never echo an account option back: it holds a password.
    const QStringList given = parser.values(account);
    // Options are added before the file. An error names the option by its position, e.g.
    // "--account number 2", never by its text.
    for (qsizetype i = 0; i < given.size(); ++i) {
        if (!store.Add(given.at(i), error))
            return UsageError(u"--account number %1: %2"_s.arg(i + 1).arg(error));
    }
    if (parser.isSet(accounts) && !store.LoadFile(parser.value(accounts), error))
        return UsageError(error);
    // An empty store is allowed: the server still starts, and only this warning tells the user.
    if (store.Count() == 0)
        std::fprintf(stderr, "ggserver: no accounts given: every login will be refused\n");

    TGGServer server(std::move(store));
    server.SetIdleTimeout(std::chrono::seconds(seconds));
    // The quint16 casts keep every value, because ParseNumber capped both ports at 65535.
    if (!server.Listen(address, quint16(locator), quint16(login), error)) {
        std::fprintf(stderr, "ggserver: cannot listen: %s\n", error.toUtf8().constData());
        return 1;
    }
    QuitOnTerminationSignals();
    // The ready line goes out only after both ports are bound. It is flushed at once because
    // stdout is block buffered when it is a pipe, as for a harness waiting on it.
    std::printf("%s\n", server.ReadyLine().toUtf8().constData());
    std::fflush(stdout);
    // Returns once the application is told to quit; its status becomes the exit status.
    const int status = QCoreApplication::exec();
    std::fprintf(stderr, "ggserver: stopped\n");
    return status;
}
