#include "customwinsocket.h"

#include "errorreporter.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// One read notification takes at most this much, so that a flood cannot hold the event loop.
constexpr qsizetype ReadChunk = 64 * 1024;
constexpr int ReadsPerNotification = 4;

} // namespace

TCustomWinSocket::TCustomWinSocket(QObject *parent) : QObject(parent) {}

TCustomWinSocket::~TCustomWinSocket()
{
    FDetached = true;
    // Whatever the system did not take yet gets one last chance (a final status packet).
    flushBeforeClosing();
    FOpened = false;
    release();
}

void TCustomWinSocket::Open(const QString &Host, const QString &Address, const QString &Service,
                            int Port)
{
    Abandon();
    FOpened = true;
    const quint64 attempt = ++FAttempt;
    const QPointer<TCustomWinSocket> self(this);

    notify(TSocketEvent::seLookup);
    if (!self || attempt != FAttempt)
        return;

    bool serviceIsPort = false;
    const int servicePort = Service.toInt(&serviceIsPort);
    const int port = serviceIsPort ? servicePort : Port;
    const QString name = Address.isEmpty() ? Host : Address;
    if (port <= 0 || port > 65535) {
        finishLater(u"Niepoprawny numer portu: %1."_s.arg(port));
        return;
    }
    FPort = quint16(port);
    FState = State::LookingUp;

    QHostAddress literal;
    if (literal.setAddress(name)) {
        // No lookup needed; the rest still comes from the event loop.
        QHostInfo info;
        info.setAddresses({literal});
        QMetaObject::invokeMethod(
            this,
            [this, attempt, info] {
                if (attempt == FAttempt && FState == State::LookingUp)
                    lookedUp(info);
            },
            Qt::QueuedConnection);
        return;
    }
    FLookupId = QHostInfo::lookupHost(name, this, [this, attempt](const QHostInfo &info) {
        if (attempt != FAttempt || FState != State::LookingUp)
            return;
        FLookupId = -1;
        lookedUp(info);
    });
}

void TCustomWinSocket::Close()
{
    finish({});
}

void TCustomWinSocket::Abandon()
{
    if (!FOpened)
        return;
    FOpened = false;
    release();
}

void TCustomWinSocket::Detach()
{
    FDetached = true;
}

bool TCustomWinSocket::Connected() const
{
    return FState == State::Connected;
}

QByteArray TCustomWinSocket::ReceiveText()
{
    return std::exchange(FReceived, {});
}

qint64 TCustomWinSocket::SendBuf(const char *Buf, qint64 Count)
{
    if (FState != State::Connected || Count <= 0)
        return 0;
    if (Count > MaxPending - FPending.size()) {
        // The peer has stopped reading: rather than keep everything in memory for ever, the
        // connection ends.
        finishLater(u"Serwer nie odbiera wysyłanych danych (%1 B czeka na wysłanie); połączenie"
                    u" zostało zamknięte."_s.arg(FPending.size()));
        return 0;
    }
    // Packets queue up and leave together once control is back in the event loop: a burst of
    // answers to one read costs one system call instead of one each.
    FPending.append(Buf, Count);
    FWriteNotifier->setEnabled(true);
    return Count;
}

void TCustomWinSocket::flushBeforeClosing()
{
    if (FState == State::Connected && !FPending.isEmpty())
        ::send(FDescriptor, FPending.constData(), size_t(FPending.size()), MSG_NOSIGNAL);
}

void TCustomWinSocket::notify(TSocketEvent event)
{
    if (FDetached || !OnSocketEvent)
        return;
    ErrorReporter::guard([&] { OnSocketEvent(this, event); });
}

void TCustomWinSocket::notifyError(const QString &message)
{
    if (FDetached)
        return;
    if (!OnErrorEvent) {
        ErrorReporter::report(message);
        return;
    }
    ErrorReporter::guard([&] { OnErrorEvent(this, message); });
}

void TCustomWinSocket::lookedUp(const QHostInfo &info)
{
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        finish(info.errorString());
        return;
    }
    FAddresses = info.addresses();
    FLastError.clear();
    FState = State::Connecting;
    const quint64 attempt = FAttempt;
    const QPointer<TCustomWinSocket> self(this);
    notify(TSocketEvent::seConnecting);
    if (!self || attempt != FAttempt || FState != State::Connecting)
        return;
    connectNext();
}

// Tries the looked-up addresses in order; the last failure is the one reported.
void TCustomWinSocket::connectNext()
{
    while (!FAddresses.isEmpty()) {
        const QHostAddress address = FAddresses.takeFirst();
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto *in = reinterpret_cast<sockaddr_in *>(&storage);
            in->sin_family = AF_INET;
            in->sin_port = htons(FPort);
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            length = sizeof(sockaddr_in);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(FPort);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
            const QString scope = address.scopeId();
            bool numeric = false;
            in6->sin6_scope_id = scope.toUInt(&numeric);
            if (!numeric && !scope.isEmpty())
                in6->sin6_scope_id = QNetworkInterface::interfaceIndexFromName(scope);
            length = sizeof(sockaddr_in6);
        } else {
            continue;
        }

        const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            FLastError = systemError(errno);
            continue;
        }
        int r;
        do {
            r = ::connect(fd, reinterpret_cast<const sockaddr *>(&storage), length);
        } while (r < 0 && errno == EINTR);
        if (r == 0 || errno == EINPROGRESS) {
            FDescriptor = fd;
            watchWrites();
            if (r == 0)
                connected();
            return;
        }
        FLastError = systemError(errno);
        ::close(fd);
    }
    finish(FLastError.isEmpty() ? u"Nie można nawiązać połączenia."_s : FLastError);
}

void TCustomWinSocket::Adopt(int Descriptor)
{
    Abandon();
    FOpened = true;
    ++FAttempt;
    ::fcntl(Descriptor, F_SETFL, ::fcntl(Descriptor, F_GETFL) | O_NONBLOCK);
    FDescriptor = Descriptor;
    watchWrites();
    connected();
}

// The write notifier first tells that the connection is made, then that queued bytes can go.
void TCustomWinSocket::watchWrites()
{
    FWriteNotifier = new QSocketNotifier(FDescriptor, QSocketNotifier::Write, this);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, [this] {
        if (FState == State::Connecting)
            connectFinished();
        else
            writePending();
    });
}

void TCustomWinSocket::connectFinished()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(FDescriptor, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        error = errno;
    if (error == EINPROGRESS)
        return;
    if (error == 0) {
        connected();
        return;
    }
    FLastError = systemError(error);
    FWriteNotifier->setEnabled(false);
    FWriteNotifier->deleteLater();
    FWriteNotifier = nullptr;
    ::close(FDescriptor);
    FDescriptor = -1;
    connectNext();
}

void TCustomWinSocket::connected()
{
    FState = State::Connected;
    FAddresses.clear();
    FWriteNotifier->setEnabled(false);
    FReadNotifier = new QSocketNotifier(FDescriptor, QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &TCustomWinSocket::readAvailable);
    notify(TSocketEvent::seConnect);
}

void TCustomWinSocket::readAvailable()
{
    if (FState != State::Connected)
        return;
    bool ended = false;
    QString error;
    bool arrived = false;
    // The system's reads land in one buffer kept for the socket's life and what arrived is
    // copied out at its own size: a read of a few bytes does not cost a fresh 64 KiB block.
    if (FChunk.isEmpty())
        FChunk = QByteArray(ReadChunk, Qt::Uninitialized);
    for (int round = 0; round < ReadsPerNotification; ++round) {
        const ssize_t r = ::recv(FDescriptor, FChunk.data(), size_t(ReadChunk), 0);
        if (r > 0) {
            FReceived.append(FChunk.constData(), r);
            arrived = true;
            if (r < ReadChunk)
                break;
            continue;
        }
        if (r == 0) {
            ended = true; // the peer closed normally
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ended = true;
            error = systemError(errno);
        }
        break;
    }

    // Bytes that came before the end are handed over before the disconnect.
    if (arrived) {
        const quint64 attempt = FAttempt;
        const QPointer<TCustomWinSocket> self(this);
        notify(TSocketEvent::seRead);
        if (!self || attempt != FAttempt)
            return;
    }
    if (ended)
        finish(error);
}

void TCustomWinSocket::writePending()
{
    while (!FPending.isEmpty()) {
        const ssize_t r =
            ::send(FDescriptor, FPending.constData(), size_t(FPending.size()), MSG_NOSIGNAL);
        if (r >= 0) {
            FPending.remove(0, r);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        finish(systemError(errno));
        return;
    }
    FWriteNotifier->setEnabled(false);
}

void TCustomWinSocket::finish(const QString &error)
{
    if (!FOpened)
        return;
    FOpened = false;
    flushBeforeClosing();
    release();
    // A handler may open a new attempt from here; nothing of the old one is left to disturb it.
    const QPointer<TCustomWinSocket> self(this);
    notify(TSocketEvent::seDisconnect);
    if (self && !error.isEmpty())
        notifyError(error);
}

void TCustomWinSocket::finishLater(const QString &error)
{
    const quint64 attempt = FAttempt;
    QMetaObject::invokeMethod(
        this,
        [this, attempt, error] {
            if (attempt == FAttempt)
                finish(error);
        },
        Qt::QueuedConnection);
}

void TCustomWinSocket::release()
{
    ++FAttempt;
    if (FLookupId != -1) {
        QHostInfo::abortHostLookup(FLookupId);
        FLookupId = -1;
    }
    // The notifiers may be the very senders we are called from: disable now, delete later.
    for (QSocketNotifier *notifier : {FReadNotifier, FWriteNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->disconnect(this);
            notifier->deleteLater();
        }
    }
    FReadNotifier = nullptr;
    FWriteNotifier = nullptr;
    if (FDescriptor >= 0)
        ::close(FDescriptor);
    FDescriptor = -1;
    FState = State::Idle;
    FAddresses.clear();
    FPending.clear();
    FReceived.clear();
}
