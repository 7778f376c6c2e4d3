// ggclient: a command-line Gadu-Gadu client on the messenger component.
// Exit status: 0 done, 1 login refused, 2 usage error, 3 connection, locator or delivery
// error, 4 timeout.

#include "clientoptions.h"
#include "ggclient.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"ggclient"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZASTEPCA_VERSION));

    // Presence is tested apart from the value, so a GG_PASSWORD set to an empty string still
    // counts as a password.
    std::optional<QString> envPassword;
    if (qEnvironmentVariableIsSet("GG_PASSWORD"))
        envPassword = qEnvironmentVariable("GG_PASSWORD");
    QString error;
    const std::optional<TClientOptions> options =
        TClientOptions::Parse(QCoreApplication::arguments(), envPassword, error);
    if (!options) {
        std::fprintf(stderr, "ggclient: %s\nTry 'ggclient --help'.\n", error.toUtf8().constData());
        return TGGClient::UsageError;
    }
    // Help or version text goes to stdout with exit status 0, and no connection is made.
    if (!options->Info.isEmpty()) {
        std::fputs(options->Info.toUtf8().constData(), stdout);
        return TGGClient::Done;
    }

    TGGClient client(*options);
    QObject::connect(&client, &TGGClient::Finished, &app,
                     [](int ExitCode) { QCoreApplication::exit(ExitCode); });
    // Start runs once exec has begun, so a Finished emitted from it reaches a running event loop;
    // QCoreApplication::exit does nothing before that.
    QTimer::singleShot(0, &client, &TGGClient::Start);
    return QCoreApplication::exec();
}
