// Feeds arbitrary bytes from "the server" to a TRozmowca through its real socket layer, framing
// and dispatch: the component's socket takes one end of a socket pair and the harness writes
// into the other, read by read.
//
// Input: byte 0 modulo 9 is the number n of size bytes that follow; the rest is the stream. The
// stream is cut into reads of those sizes in turn (one read of everything when n is 0); a size of
// 0 closes the server's end at that point, and what follows arrives on a new connection, as it
// does when the component's own handling ends the connection.
//
// GG_LOGIN_FAILED's handler runs the event loop while the next read arrives, so reads also nest.
// Besides crashes and sanitizer reports it checks that framing does not depend on how the bytes
// were cut: up to the first end of a connection, the handlers see the same events as when the
// whole stream arrives in one read.
#include "errorreporter.h"
#include "rozmowca.h"
#include "user.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Numbers from the tests' vectors, so that status records and messages find their contact.
constexpr quint32 Contacts[] = {1234, 11, 22, 5, 42, 1001, 1002};

struct Cut
{
    qsizetype size = 0; // 0: the server closes its end here
};

class Run
{
public:
    Run()
    {
        ErrorReporter::setHandler(
            [this](const QString &message) { events.append("error " + message.toUtf8()); });
        component.SetAutoHost(false);
        component.SetUID(1001);
        component.SetPassword("tajne\xb9");
        for (quint32 uid : Contacts)
            component.AddUser(uid);

        component.OnLoginOK = [this](QObject *) { events.append("login ok"); };
        // A handler that runs the event loop, as a modal box would, while the next read
        // arrives: the packets still waiting in the read being dispatched come first.
        component.OnLoginFailed = [this](QObject *) {
            events.append("login failed");
            if (FNesting < 3) {
                ++FNesting;
                step();
                --FNesting;
            }
        };
        // Hanging up when the server says it is leaving ends the connection from inside the
        // dispatch of a read.
        component.OnDisconnecting = [this](QObject *) {
            events.append("disconnecting");
            component.SetActive(false);
        };
        component.OnSendMsg = [this](QObject *, quint32 uid) {
            events.append("ack " + QByteArray::number(uid));
        };
        component.OnUserStatus = [this](QObject *, TUser *user) {
            events.append("status " + QByteArray::number(user->UID) + ' ' +
                          QByteArray::number(int(user->Status)) + ' ' +
                          QByteArray::number(user->ImageSize) + ' ' + user->Description);
            // A contact removed from inside its own notification; it is back for the next
            // connection.
            if (user->Status == gsDoNotDisturb)
                component.DeleteUser(user->UID);
        };
        // The end of a connection is noted before the contacts are reset.
        component.Socket()->OnSocketEvent = [this, route = component.Socket()->OnSocketEvent](
                                                TCustomWinSocket *socket, TSocketEvent event) {
            if (event == TSocketEvent::seDisconnect)
                events.append("disconnect");
            route(socket, event);
        };
        component.OnDisconnect = [this](QObject *, TCustomWinSocket *) {
            for (quint32 uid : Contacts) {
                bool present = false;
                for (int i = 0; i < component.UserCount(); ++i)
                    present = present || component.GetUser(i)->UID == uid;
                if (!present)
                    component.AddUser(uid);
            }
        };
        // As the program's auto-reply: the text goes straight back to its sender.
        component.OnReceiveMsg = [this](QObject *, quint32 uid, const QByteArray &html,
                                        const QByteArray &plain, const QByteArray &attributes,
                                        TDateTime time, const QList<quint32> &conference) {
            QByteArray event = "message " + QByteArray::number(uid) + ' ' + html.toHex() + ' ' +
                               plain.toHex() + ' ' + attributes.toHex() + ' ' +
                               QByteArray::number(time, 'g', 17);
            for (quint32 member : conference)
                event += ' ' + QByteArray::number(member);
            events.append(event);
            component.SendMsg(uid, plain);
        };
    }

    ~Run()
    {
        closePeer();
        ErrorReporter::setHandler({});
    }

    void feed(const QByteArray &stream, const QList<Cut> &cuts)
    {
        FStream = stream;
        FCuts = cuts;
        while (step()) {
        }
    }

    QList<QByteArray> events;

private:
    // The next read, or the close; false at the end of the stream.
    bool step()
    {
        if (FPos >= FStream.size())
            return false;
        qsizetype size = FStream.size() - FPos;
        if (!FCuts.isEmpty()) {
            const Cut cut = FCuts.at(FNext++ % FCuts.size());
            if (cut.size == 0) {
                closePeer();
                return true;
            }
            size = qMin(size, cut.size);
        }
        if (!component.Active() && !connectPeer())
            return false;
        const QByteArray bytes = FStream.mid(FPos, size);
        FPos += size;
        send(bytes);
        return true;
    }

    bool connectPeer()
    {
        closePeer();
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            std::perror("socketpair");
            std::abort();
        }
        FPeer = pair[1];
        FOwn = pair[0];
        component.Socket()->Adopt(pair[0]);
        return component.Active();
    }

    // The server ends the connection; the component sees it from the event loop.
    void closePeer()
    {
        if (FPeer < 0)
            return;
        ::close(FPeer);
        FPeer = -1;
        for (int i = 0; i < 100 && component.Active(); ++i)
            QCoreApplication::processEvents();
    }

    void send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size() && component.Active()) {
            const ssize_t r = ::send(FPeer, bytes.constData() + sent, size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r > 0)
                sent += r;
            else if (r < 0 && errno != EAGAIN && errno != EINTR)
                return; // the component has closed its end
            pump();
        }
    }

    // Runs the event loop until the component has taken everything written to it, and reads
    // what it answered so that its sends never block.
    void pump()
    {
        for (int i = 0; i < 100; ++i) {
            QCoreApplication::processEvents();
            drain();
            int unread = 0;
            if (!component.Active() || ::ioctl(FOwn, FIONREAD, &unread) != 0 || unread == 0)
                break;
        }
    }

    void drain()
    {
        char buffer[16384];
        while (FPeer >= 0 && ::recv(FPeer, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }

public:
    TRozmowca component;

private:
    int FPeer = -1;
    int FOwn = -1;
    QByteArray FStream;
    QList<Cut> FCuts;
    qsizetype FPos = 0;
    qsizetype FNext = 0;
    int FNesting = 0;
};

QList<QByteArray> untilFirstDisconnect(const QList<QByteArray> &events)
{
    const qsizetype end = events.indexOf("disconnect");
    return end < 0 ? events : events.first(end);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_NO_GLIB", "1"); // the plain event loop: fewer moving parts, faster
    static int argc = 1;
    static char name[] = "rozmowca_receive_fuzzer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(data[0] % 9, size - 1);
    QList<Cut> cuts;
    bool closes = false;
    for (std::size_t i = 1; i <= n; ++i) {
        cuts.append({qsizetype(data[i])});
        closes = closes || data[i] == 0;
    }
    if (!cuts.isEmpty() && std::all_of(cuts.begin(), cuts.end(), [](Cut c) { return !c.size; }))
        cuts.clear();
    const QByteArray stream(reinterpret_cast<const char *>(data + 1 + n), qsizetype(size - 1 - n));

    QList<QByteArray> piecewise;
    {
        Run run;
        run.feed(stream, cuts);
        piecewise = untilFirstDisconnect(run.events);
    }
    if (cuts.isEmpty())
        return 0; // it was the one read already
    QList<QByteArray> whole;
    {
        Run run;
        run.feed(stream, {});
        whole = untilFirstDisconnect(run.events);
    }
    // A close by the server may come before the end of what the single read holds.
    const bool same = closes ? whole.mid(0, piecewise.size()) == piecewise : whole == piecewise;
    if (!same) {
        std::fprintf(stderr, "events differ with the stream cut into reads:\n");
        for (const QByteArray &e : piecewise)
            std::fprintf(stderr, "  cut:   %s\n", e.constData());
        for (const QByteArray &e : whole)
            std::fprintf(stderr, "  whole: %s\n", e.constData());
        std::abort();
    }
    return 0;
}
