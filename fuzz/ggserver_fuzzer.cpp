// Feeds arbitrary bytes from several clients to ggserver's login server: each client is one end
// of a socket pair whose other end the server serves as a session, so every byte goes through
// the real session, framer, packet parsers and routing. A fresh server with four accounts
// (1001..1004) runs for each input, with four clients connected.
//
// Input: records, each starting with a byte h; client h & 3 does what h >> 2 says:
//   60  closes its connection          61  connects anew
//   62  logs in properly with the seed it was sent; the next byte picks the number (bits 0..2
//       modulo 5: 1001..1004, or 1005 that the server does not know), a wrong password (bit 3)
//       and the status (bits 4..7)
//   otherwise  sends the bytes that follow a length byte
//
// Besides crashes and sanitizer reports it checks what the server sends back: every packet is
// one a client of protocol 8.0 can read, no client that has not logged in properly is ever let
// in, and no status record shows anyone as invisible.
#include "accountstore.h"
#include "ggserver.h"
#include "packetframer.h"
#include "serverpackets.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTcpSocket>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int Clients = 4;
constexpr quint32 FirstAccount = 1001;
constexpr int Accounts = 4;
// Status words a client may announce: available, with a description, friends only, busy,
// invisible (with and without a description), not available.
constexpr std::array<quint32, 8> LoginStatuses{0x02, 0x4002,        0x8002, 0x03,
                                               0x14, 0x16 | 0x4000, 0x01,   0x04};

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

quint32 u32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

QByteArray password(quint32 uid)
{
    return "haslo" + QByteArray::number(uid);
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "%s\n", what.toUtf8().constData());
    std::abort();
}

class Client
{
public:
    ~Client() { disconnect(); }

    bool open() const { return FFd >= 0; }
    quint32 seed() const { return FSeed; }

    void connect(TGGServer &server)
    {
        disconnect();
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
            fail(u"socketpair failed"_s);
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(pair[0]))
            fail(u"the server end of a socket pair is not accepted"_s);
        FFd = pair[1];
        FServerFd = pair[0];
        FFramer = {};
        FSeed = 0;
        FWelcomed = false;
        FLoggedIn = false;
        FAuthorised = false;
        server.Serve(socket);
    }

    void disconnect()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        FServerFd = -1;
    }

    void send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (FFd >= 0 && sent < bytes.size()) {
            const ssize_t r =
                ::send(FFd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (r > 0) {
                sent += r;
            } else if (r < 0 && errno == EAGAIN) {
                QCoreApplication::processEvents();
                receive();
            } else if (r < 0 && errno != EINTR) {
                return; // the server has closed the session
            }
        }
    }

    // The harness's login: from here the server may let this client in.
    void logIn(quint32 uid, const QByteArray &secret, quint32 status)
    {
        QCryptographicHash sha1(QCryptographicHash::Sha1);
        sha1.addData(secret);
        sha1.addData(le32(FSeed));
        QByteArray hash = sha1.result();
        hash.resize(64, '\0');
        const QByteArray description = (status & 0x4000) ? QByteArray("opis") : QByteArray();
        const QByteArray body = le32(uid) + "pl" + '\x02' + hash + le32(status) + le32(0) +
                                le32(0x17) + QByteArray(12, '\0') + '\xff' + '\x64' + le32(33) +
                                "Gadu-Gadu Client build 8.0.0.7669" +
                                le32(quint32(description.size())) + description;
        FAuthorised = FAuthorised || (uid < FirstAccount + Accounts && secret == password(uid));
        send(FramePacket(GG_LOGIN80, body));
    }

    // Reads and checks what the server sent; true when anything arrived.
    bool receive()
    {
        bool arrived = false;
        char buffer[16384];
        while (FFd >= 0) {
            const ssize_t r = ::recv(FFd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (r > 0) {
                arrived = true;
                for (const TPacketFramer::TPacket &p : FFramer.Feed(QByteArrayView(buffer, r)))
                    check(p.Type, p.Body);
                if (FFramer.Failed())
                    fail(u"the server sent an unreadable stream: "_s + FFramer.Error());
            } else if (r == 0) {
                disconnect(); // the server ended the session
                arrived = true;
            } else {
                break;
            }
        }
        return arrived;
    }

    bool serverHasUnread() const
    {
        int unread = 0;
        return FServerFd >= 0 && ::ioctl(FServerFd, FIONREAD, &unread) == 0 && unread > 0;
    }

private:
    void check(quint32 type, const QByteArray &body)
    {
        const auto wrong = [&](const QString &why) {
            fail(u"packet 0x%1 (%2): %3"_s.arg(type, 2, 16, QChar(u'0'))
                     .arg(QString::fromLatin1(body.toHex(' ')), why));
        };
        switch (type) {
        case GG_WELCOME:
            if (body.size() != 4 || FWelcomed)
                wrong(u"not one 4-byte seed at the start"_s);
            FWelcomed = true;
            FSeed = u32(body, 0);
            break;
        case GG_LOGIN80_OK:
            if (!FAuthorised)
                wrong(u"a client without the password let in"_s);
            FLoggedIn = true;
            break;
        case GG_LOGIN_FAILED:
        case GG_DISCONNECTING:
            break;
        case GG_SEND_MSG_ACK:
            if (!FLoggedIn || body.size() != 12)
                wrong(u"not 12 bytes, or before login"_s);
            break;
        case GG_RECV_MSG80: {
            if (!FLoggedIn)
                wrong(u"a message to a client that is not logged in"_s);
            if (body.size() < 24)
                wrong(u"shorter than its head"_s);
            const quint32 plain = u32(body, 16);
            const quint32 attributes = u32(body, 20);
            if (plain < 25 || attributes <= plain || attributes > quint32(body.size()) ||
                body.at(plain - 1) != '\0' || body.at(attributes - 1) != '\0' ||
                body.indexOf('\0', 24) != plain - 1 || body.indexOf('\0', plain) != attributes - 1)
                wrong(u"parts not laid out as the head says"_s);
            break;
        }
        case GG_STATUS80:
            if (!FLoggedIn)
                wrong(u"a status to a client that is not logged in"_s);
            if (body.size() < TStatusRecord::HeadSize ||
                u32(body, 24) != quint32(body.size() - TStatusRecord::HeadSize))
                wrong(u"description size does not match"_s);
            checkRecord(body, wrong);
            break;
        case GG_NOTIFY_REPLY80: {
            if (!FLoggedIn)
                wrong(u"a notify reply to a client that is not logged in"_s);
            qsizetype at = 0;
            int records = 0;
            while (at < body.size()) {
                if (body.size() - at < TStatusRecord::HeadSize)
                    wrong(u"a record cut short"_s);
                const quint32 length = u32(body, at + 24);
                if (length > quint32(body.size() - at - TStatusRecord::HeadSize))
                    wrong(u"a description past the body"_s);
                checkRecord(body.mid(at), wrong);
                at += TStatusRecord::HeadSize + length;
                ++records;
            }
            if (records == 0 || records > TGGServer::RecordsPerReply)
                wrong(u"no records, or more than a reply holds"_s);
            break;
        }
        default:
            wrong(u"a packet type the server never sends"_s);
        }
    }

    template <typename Wrong> static void checkRecord(const QByteArray &record, const Wrong &wrong)
    {
        const quint32 status = u32(record, 4);
        if (StatusWord::IsInvisible(status))
            wrong(u"an invisible number shown as such"_s);
        if (!StatusWord::IsValid(status) && status != StatusWord::NotAvailable)
            wrong(u"a status word no client can read"_s);
    }

    int FFd = -1;
    int FServerFd = -1;
    TPacketFramer FFramer;
    quint32 FSeed = 0;
    bool FWelcomed = false;
    bool FLoggedIn = false;
    bool FAuthorised = false;
};

class Network
{
public:
    Network()
    {
        TAccountStore accounts;
        QString error;
        for (int i = 0; i < Accounts; ++i) {
            const quint32 uid = FirstAccount + quint32(i);
            if (!accounts.Add(u"%1:%2"_s.arg(uid).arg(QString::fromLatin1(password(uid))), error))
                fail(error);
        }
        server = std::make_unique<TGGServer>(std::move(accounts));
        server->SetLog([](const QString &) {});
        for (Client &client : clients)
            client.connect(*server);
        pump();
    }

    ~Network()
    {
        for (Client &client : clients)
            client.disconnect();
        server.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs the event loop until the server has read all it was sent and its answers are in.
    void pump()
    {
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
            bool busy = false;
            for (Client &client : clients)
                busy = client.receive() || client.serverHasUnread() || busy;
            if (!busy)
                return;
        }
    }

    std::unique_ptr<TGGServer> server;
    std::array<Client, Clients> clients;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_NO_GLIB", "1"); // the plain event loop: fewer moving parts, faster
    static int argc = 1;
    static char name[] = "ggserver_fuzzer";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Network network;
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t h = data[pos++];
        Client &client = network.clients[h & 3];
        switch (h >> 2) {
        case 60:
            client.disconnect();
            break;
        case 61:
            client.connect(*network.server);
            break;
        case 62: {
            const std::uint8_t how = pos < size ? data[pos++] : 0;
            const quint32 uid = FirstAccount + quint32((how & 7) % (Accounts + 1)); // 1005: unknown
            const QByteArray secret = (how & 8) ? QByteArray("wrong") : password(uid);
            if (client.open())
                client.logIn(uid, secret, LoginStatuses[(how >> 4) % LoginStatuses.size()]);
            break;
        }
        default: {
            std::size_t length = 0;
            if (pos < size) {
                length = data[pos++];
                length = std::min(length, size - pos);
            }
            if (client.open())
                client.send(
                    QByteArray(reinterpret_cast<const char *>(data + pos), qsizetype(length)));
            pos += length;
            break;
        }
        }
        network.pump();
    }
    return 0;
}
