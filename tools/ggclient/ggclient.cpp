/*
 * Drives one client run. Start configures the TClientRozmowca and hooks its callbacks, and once
 * the component logs in, LoggedIn sends, listens or starts reading chat lines from stdin. Results
 * come back through the callbacks into Received, StatusChanged and Acknowledged, which print
 * records to stdout and notes to stderr. Every ending goes through Finish, which emits Finished
 * once; FFinished then silences later callbacks. One single-shot FTimer serves as the login, send
 * and listen deadline, and StartTimer rearms it for each phase.
 */
#include "ggclient.h"

#include "clientrozmowca.h"
#include "codec.h"
#include "errorreporter.h"
#include "linereader.h"
#include "user.h"

#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void Log(const QString &Line)
{
    std::fprintf(stderr, "ggclient: %s\n", Line.toUtf8().constData());
    std::fflush(stderr);
}

// Each record is written and flushed at once, so a program reading the pipe sees every line as it
// arrives.
void Print(const QByteArray &Line)
{
    std::fwrite(Line.constData(), 1, size_t(Line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A Status outside the listed enumerators falls through to "unknown".
const char *StatusName(TGGStatus Status)
{
    switch (Status) {
    case gsFreeForChat:
        return "gsFreeForChat";
    case gsAvailable:
        return "gsAvailable";
    case gsNotAvailable:
        return "gsNotAvailable";
    case gsBusy:
        return "gsBusy";
    case gsDoNotDisturb:
        return "gsDoNotDisturb";
    case gsInvisible:
        return "gsInvisible";
    case gsBlocked:
        return "gsBlocked";
    }
    return "unknown";
}

} // namespace

TGGClient::TGGClient(const TClientOptions &Options, QObject *Parent)
    : QObject(Parent), FOptions(Options), FRozmowca(new TClientRozmowca(this)),
      FTimer(new QTimer(this))
{
    FTimer->setSingleShot(true);
}

TGGClient::~TGGClient()
{
    // The component outlives this object by a moment (it is a child): what it reports while
    // it goes must not reach a half-destroyed client.
    ErrorReporter::setHandler([](const QString &Message) { Log(Message); });
    FRozmowca->OnUserStatus = nullptr;
    FRozmowca->OnDisconnect = nullptr;
}

// Keeps each record on one line: bytes "a" CR LF "b" TAB "c" become the text a\nb\tc, with literal
// backslashes.
QByteArray TGGClient::Escape(const QByteArray &Utf8)
{
    QByteArray out;
    out.reserve(Utf8.size());
    for (qsizetype i = 0; i < Utf8.size(); ++i) {
        const char c = Utf8.at(i);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n' || c == '\r') {
            out += "\\n";
            // A CR LF pair is one break, so it yields a single \n rather than two; a lone CR also
            // becomes \n.
            if (c == '\r' && i + 1 < Utf8.size() && Utf8.at(i + 1) == '\n')
                ++i;
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

void TGGClient::Start()
{
    // From here on, component errors go to Error; the destructor swaps in a plain logger.
    ErrorReporter::setHandler([this](const QString &Message) { Error(Message); });
    // An empty Locator leaves the component's own default in place.
    if (!FOptions.Locator.isEmpty())
        FRozmowca->SetLocatorHost(FOptions.Locator);
    FRozmowca->SetUID(FOptions.Uid);
    // Password and description are handed over as code page 1250 bytes, as are the message texts
    // sent later.
    FRozmowca->SetPassword(Codec::unicodeToCp1250(FOptions.Password));
    FRozmowca->SetDescription(Codec::unicodeToCp1250(FOptions.Description));
    for (quint32 uid : std::as_const(FOptions.Watch))
        FRozmowca->AddUser(uid);

    FRozmowca->OnLoginOK = [this](QObject *) {
        // The component finishes its login sequence first (notify list, keep-alive).
        QTimer::singleShot(0, this, &TGGClient::LoggedIn);
    };
    FRozmowca->OnLoginFailed = [this](QObject *) { Finish(LoginRefused, u"login refused"_s); };
    FRozmowca->OnDisconnecting = [](QObject *) {
        Log(u"the server announced that it closes the connection"_s);
    };
    FRozmowca->OnDisconnect = [this](QObject *, TCustomWinSocket *) {
        // An error that ended the connection is reported right after this: let it speak first.
        QTimer::singleShot(0, this, [this] {
            Finish(ConnectionError,
                   FLoggedIn ? u"connection closed"_s : u"connection closed before the login"_s);
        });
    };
    // Only the sender, the plain text and the time are used; the HTML text and the remaining
    // arguments are ignored.
    FRozmowca->OnReceiveMsg = [this](QObject *, quint32 UID, const QByteArray &,
                                     const QByteArray &PlainMessage, const QByteArray &,
                                     TDateTime Time, const QList<quint32> &) {
        Received(UID, PlainMessage, ToUnixTime(Time));
    };
    FRozmowca->OnUserStatus = [this](QObject *, TUser *User) { StatusChanged(User); };
    FRozmowca->OnSendMsgAck = [this](const Tgg_send_msg_ack &Ack) { Acknowledged(Ack); };

    // The login deadline runs from here; LoggedIn stops it, and expiry finishes with exit code 4.
    StartTimer(LoginTimeoutSeconds, TimedOut, u"timed out waiting for the login"_s);
    ErrorReporter::guard([this] { FRozmowca->SetStatus(gsAvailable); });
}

void TGGClient::LoggedIn()
{
    // LoggedIn arrives through a zero timer, so a Finish in between, from a timeout or an error,
    // turns it into a no-op.
    if (FFinished)
        return;
    FLoggedIn = true;
    FTimer->stop();
    Log(u"logged in as %1"_s.arg(FOptions.Uid));
    switch (FOptions.Command) {
    case TClientOptions::TCommand::Send:
        // Exactly one acknowledgement is expected, and the timer now measures the wait for it: 30
        // seconds unless --timeout gave another value.
        FAwaitingAcks = 1;
        FRozmowca->SendMsg(FOptions.To, Codec::unicodeToCp1250(FOptions.Text));
        StartTimer(FOptions.TimeoutSeconds ? FOptions.TimeoutSeconds : SendTimeoutSeconds, TimedOut,
                   u"no answer from the server to the message"_s);
        break;
    case TClientOptions::TCommand::Listen:
        // Without --timeout, listen runs until the count is reached or the connection ends. With a
        // count, expiry is a failure (exit 4); without one, reaching the time is a normal end
        // (exit 0).
        if (FOptions.TimeoutSeconds) {
            if (FOptions.Count)
                StartTimer(FOptions.TimeoutSeconds, TimedOut,
                           u"timed out before %1 messages arrived"_s.arg(FOptions.Count));
            else
                StartTimer(FOptions.TimeoutSeconds, Done, {});
        }
        break;
    case TClientOptions::TCommand::Chat:
        FInput = new TLineReader(STDIN_FILENO, this);
        FInput->OnLine = [this](const QByteArray &Line) { ChatLine(Line); };
        // If nothing is outstanding at the end of stdin, the run ends now; otherwise Acknowledged
        // counts the rest down, within SendTimeoutSeconds.
        FInput->OnEnd = [this] {
            FInputEnded = true;
            if (FAwaitingAcks == 0)
                Finish(Done);
            else
                StartTimer(SendTimeoutSeconds, TimedOut,
                           u"no answer from the server to %1 messages"_s.arg(FAwaitingAcks));
        };
        break;
    }
}

void TGGClient::ChatLine(const QByteArray &Line)
{
    if (FFinished || Line.trimmed().isEmpty())
        return;
    // The number must come before the first space: "1002 hello" sends "hello" to 1002, while
    // "1002", " 1002 x" and "0 x" are rejected with the hint. Everything after that space is sent
    // as is.
    const qsizetype space = Line.indexOf(' ');
    bool ok = false;
    const quint32 to = space > 0 ? Line.first(space).toUInt(&ok) : 0;
    if (!ok || to == 0) {
        Log(u"expected \"TO text\", for example \"1002 hello\""_s);
        return;
    }
    // Each accepted line adds one expected acknowledgement, and Acknowledged takes one away.
    ++FAwaitingAcks;
    FRozmowca->SendMsg(to, Codec::unicodeToCp1250(QString::fromUtf8(Line.sliced(space + 1))));
}

void TGGClient::Acknowledged(const Tgg_send_msg_ack &Ack)
{
    if (FFinished)
        return;
    // The guard keeps the count from going negative when an acknowledgement arrives that no send
    // here asked for.
    if (FAwaitingAcks > 0)
        --FAwaitingAcks;
    QString refusal;
    // As the log texts show, 0x02 (delivered) and 0x03 (kept) count as success; any other status
    // is a refusal.
    switch (Ack.status) {
    case 0x02:
        Log(u"message to %1 delivered"_s.arg(Ack.recipient));
        break;
    case 0x03:
        Log(u"message to %1 kept by the server until that number logs in"_s.arg(Ack.recipient));
        break;
    case 0x01:
        refusal = u"blocked or unknown number"_s;
        break;
    case 0x04:
        refusal = u"the recipient's mailbox is full"_s;
        break;
    default:
        refusal = u"status %1"_s.arg(Ack.status);
        break;
    }
    if (!refusal.isEmpty())
        Log(u"message to %1 not delivered: %2"_s.arg(Ack.recipient).arg(refusal));

    // In send mode, the first acknowledgement ends the run: exit 0 on success, 3 on refusal. In
    // chat mode refusals are only logged, and the run ends once input is over and every
    // acknowledgement has arrived.
    if (FOptions.Command == TClientOptions::TCommand::Send)
        Finish(refusal.isEmpty() ? Done : ConnectionError);
    else if (FInputEnded && FAwaitingAcks == 0)
        Finish(Done);
}

void TGGClient::Received(quint32 Sender, const QByteArray &Plain, qint32 UnixTime)
{
    // Printed even once the run is ending: the server counts a message as delivered when it
    // sends it, so one that arrived with the last counted one must not vanish.
    Print(QByteArray::number(Sender) + '\t' + QByteArray::number(quint32(UnixTime)) + '\t' +
          Escape(Codec::cp1250ToUtf8(Plain)));
    ++FReceived;
    // FReceived counts every printed message in any mode, but only listen with --count finishes on
    // it: with --count 3, the third message ends the run.
    if (!FFinished && FOptions.Command == TClientOptions::TCommand::Listen && FOptions.Count &&
        FReceived >= FOptions.Count)
        Finish(Done);
}

void TGGClient::StatusChanged(const TUser *User)
{
    if (FFinished)
        return;
    // Prints one line per watched number, for example 1002, TAB, status, TAB, gsBusy, then a TAB
    // and the escaped description when there is one.
    QByteArray line = QByteArray::number(User->UID) + "\tstatus\t" + StatusName(User->Status);
    if (!User->Description.isEmpty())
        line += '\t' + Escape(Codec::cp1250ToUtf8(User->Description));
    Print(line);
}

void TGGClient::Error(const QString &Message)
{
    Log(Message);
    // Before the login nothing more can happen; after it, a lost connection ends the run
    // through OnDisconnect.
    if (!FLoggedIn)
        Finish(ConnectionError);
}

void TGGClient::Finish(int ExitCode, const QString &Message)
{
    // Only the first call counts; the exit code and message of any later call are dropped.
    if (FFinished)
        return;
    FFinished = true;
    FTimer->stop();
    if (!Message.isEmpty())
        Log(Message);
    emit Finished(ExitCode);
}

void TGGClient::StartTimer(int Seconds, int ExitCode, const QString &Message)
{
    // Drops the previous phase's handler, so an expiry can only finish with the current ExitCode
    // and Message; start also restarts a timer that is still running.
    FTimer->disconnect(this);
    connect(FTimer, &QTimer::timeout, this,
            [this, ExitCode, Message] { Finish(ExitCode, Message); });
    FTimer->start(std::chrono::seconds(Seconds));
}
