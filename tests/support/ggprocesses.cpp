/*
 * Runs the real server and client executables, found at the build-time paths GGSERVER_PATH and
 * GGCLIENT_PATH, as child processes for end-to-end tests. GGServerProcess::start learns the
 * server's locator address by parsing the first line the server prints. RunClient starts one
 * client command and waits for it to end, turning the event loop while it waits. ChatClient keeps
 * one client running in chat mode. It feeds that client lines on stdin, collects stdout for
 * lines(), and watches stderr for the login text that waitLoggedIn looks for.
 */
#include "ggprocesses.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// Splits on '\n' and drops the empty pieces, so a trailing newline or a blank line leaves no
// entry: "a\n\nb\n" gives ["a", "b"].
QStringList nonEmptyLines(const QByteArray &bytes)
{
    QStringList lines;
    for (const QByteArray &line : bytes.split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromUtf8(line);
    }
    return lines;
}
} // namespace

GGServerProcess::~GGServerProcess()
{
    // The server is killed without asking it to stop, and teardown waits at most 5 s for it to
    // end.
    process.kill();
    process.waitForFinished(5000);
}

bool GGServerProcess::start(const QStringList &accounts)
{
    // Both ports are passed as 0; the addresses actually in use are read back from the first
    // output line below.
    QStringList arguments{u"--locator-port"_s, u"0"_s, u"--port"_s, u"0"_s};
    for (const QString &account : accounts)
        arguments << u"--account"_s << account;
    process.setProgram(QStringLiteral(GGSERVER_PATH));
    process.setArguments(arguments);
    // stderr goes straight to the test's own stderr, so readAll below sees stdout only.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(10000))
        return false;
    QByteArray line;
    // One read may deliver only part of the first line, so reads accumulate until a newline
    // arrives. Ten seconds of silence at any point counts as failure.
    while (!line.contains('\n')) {
        if (!process.waitForReadyRead(10000))
            return false;
        line += process.readAll();
    }
    // The pattern is anchored at the start, so extra lines read in the same chunk do not disturb
    // the match.
    const auto match =
        QRegularExpression(u"^locator (\\S+) login (\\S+)"_s).match(QString::fromUtf8(line));
    // locator is assigned even when nothing matched, in which case it is empty; the return value
    // tells the caller whether it can be used.
    locator = match.captured(1);
    return match.hasMatch();
}

ClientRun RunClient(const QString &locator, quint32 uid, const QString &password,
                    const QStringList &command)
{
    QProcess process;
    process.setProgram(QStringLiteral(GGCLIENT_PATH));
    process.setArguments(QStringList{u"--locator"_s, locator, u"--uid"_s, QString::number(uid),
                                     u"--password"_s, password}
                         + command);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Waiting on the spy turns the event loop, unlike waitForFinished, so an in-process window can
    // answer the client in the meantime.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start();
    ClientRun run;
    if (!process.waitForStarted(10000))
        return run;
    // After 60 s the client is killed and the run keeps exitCode -1 and no lines.
    if (!finished.wait(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    // stdout stays in the process buffer until the exit and is parsed only then.
    run.lines = nonEmptyLines(process.readAllStandardOutput());
    return run;
}

ChatClient::ChatClient(const QString &locator, quint32 uid, const QString &password)
{
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [this] { output += process.readAllStandardOutput(); });
    // Each stderr chunk is kept in log for waitLoggedIn and is also echoed so it shows in the test
    // output.
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [this] {
        const QByteArray bytes = process.readAllStandardError();
        log += bytes;
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    });
    process.start(QStringLiteral(GGCLIENT_PATH),
                  {u"--locator"_s, locator, u"--uid"_s, QString::number(uid), u"--password"_s,
                   password, u"chat"_s});
}

ChatClient::~ChatClient()
{
    // The client is killed only if it is still running, for example when finish did not see it
    // exit.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool ChatClient::waitLoggedIn()
{
    // Polls the collected stderr for up to 20 s, turning the event loop between checks.
    return QTest::qWaitFor([this] { return log.contains("logged in as"); }, 20000);
}

void ChatClient::say(quint32 to, const QString &text)
{
    // Each message is one stdin line of the form "TO TEXT": say(1002, "hi") writes "1002 hi\n".
    process.write(QByteArray::number(to) + ' ' + text.toUtf8() + '\n');
}

QStringList ChatClient::lines() const
{
    return nonEmptyLines(output);
}

bool ChatClient::finish()
{
    // The spy exists before stdin closes, so an exit that follows at once is still counted.
    QSignalSpy finished(&process, &QProcess::finished);
    process.closeWriteChannel();
    // Succeeds only if the client exits within 20 s and its exit code is 0.
    return finished.wait(20000) && process.exitCode() == 0;
}
