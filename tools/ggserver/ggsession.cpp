/*
 * Wraps one accepted socket. Bytes are read in bounded chunks and passed through a packet framer,
 * each complete packet is emitted as PacketReceived, and Send frames and writes replies. A
 * single-shot idle timer, restarted whenever a read completes a packet, closes a silent session.
 * Close and the overflow path in Send both set FClosing first, so Closed is emitted at most once
 * and later reads and sends are ignored. The session deletes itself once its socket is done.
 */
#include "ggsession.h"

#include "serverpackets.h"

#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
// The socket reads at most this far ahead of us, so one client cannot make it buffer much.
constexpr qint64 ReadAhead = 256 * 1024;
// A closed session that the client does not let finish writing is cut off after this.
constexpr std::chrono::seconds CloseGrace{5};
} // namespace

TGGSession::TGGSession(QTcpSocket *Socket, int Id, std::chrono::milliseconds IdleTimeout,
                       QObject *Parent)
    : QObject(Parent), FSocket(Socket), FIdleTimer(new QTimer(this)), FId(Id)
{
    FSocket->setParent(this);
    FSocket->setReadBufferSize(ReadAhead);
    // Kept as text now because the socket no longer reports its peer once it disconnects, and log
    // lines need the peer after that.
    FPeer = u"%1:%2"_s.arg(FSocket->peerAddress().toString()).arg(FSocket->peerPort());

    FIdleTimer->setSingleShot(true);
    FIdleTimer->setInterval(IdleTimeout);
    connect(FIdleTimer, &QTimer::timeout, this, [this, IdleTimeout] {
        Close(u"no packet for %1 s (ping timeout)"_s.arg(
            std::chrono::duration_cast<std::chrono::seconds>(IdleTimeout).count()));
    });
    FIdleTimer->start();

    connect(FSocket, &QTcpSocket::readyRead, this, &TGGSession::ReadAvailable);
    // Runs however the connection ends, whether the client hung up or Shutdown closed it, so
    // deletion is scheduled here. Close is skipped when the session already closed itself.
    connect(FSocket, &QTcpSocket::disconnected, this, [this] {
        if (!FClosing)
            Close(u"connection closed by the client"_s);
        deleteLater();
    });
    // A remote close is left to the disconnected handler above, which reports it once.
    connect(FSocket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError && !FClosing)
            Close(u"connection error: %1"_s.arg(FSocket->errorString()));
    });
}

TGGSession::~TGGSession()
{
    FSocket->disconnect(this);
}

QString TGGSession::Name() const
{
    return LoggedIn ? u"session %1 (%2)"_s.arg(FId).arg(Uid) : u"session %1"_s.arg(FId);
}

void TGGSession::Send(quint32 Type, QByteArrayView Body)
{
    if (FClosing)
        return;
    FSocket->write(FramePacket(Type, Body));
    // Checked after the write so the packet just queued counts. A packet that pushes unsent bytes
    // past MaxPendingOutput drops the client with an abort, not a graceful close.
    if (FSocket->bytesToWrite() > MaxPendingOutput) {
        FClosing = true;
        FIdleTimer->stop();
        emit Closed(this, u"the client does not read what is sent to it"_s);
        Shutdown(true);
    }
}

void TGGSession::Close(const QString &Reason)
{
    if (FClosing)
        return;
    FClosing = true;
    FIdleTimer->stop();
    emit Closed(this, Reason);
    Shutdown(false);
}

void TGGSession::Shutdown(bool Abort)
{
    if (FSocket->state() == QAbstractSocket::UnconnectedState) {
        deleteLater();
        return;
    }
    if (Abort) {
        FSocket->abort();
        deleteLater();
        return;
    }
    FSocket->disconnectFromHost();
    // Nothing was left to send if the socket is already unconnected. Otherwise it gets CloseGrace
    // to drain; the socket is the timer's context, so the abort is dropped if the socket is
    // deleted first.
    if (FSocket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(CloseGrace, FSocket, &QTcpSocket::abort);
}

void TGGSession::ReadAvailable()
{
    // FClosing is rechecked because a PacketReceived handler may close the session partway through
    // a batch, and later bytes are then not parsed. The idle timer restarts only when a whole
    // packet completes, so a client that trickles in partial bytes still times out.
    while (!FClosing && FSocket->bytesAvailable() > 0) {
        const QByteArray chunk = FSocket->read(ReadAhead);
        const QList<TPacketFramer::TPacket> packets = FFramer.Feed(chunk);
        if (!packets.isEmpty())
            FIdleTimer->start();
        for (const TPacketFramer::TPacket &packet : packets) {
            if (FClosing)
                return;
            emit PacketReceived(this, packet.Type, packet.Body);
        }
        if (FFramer.Failed())
            Close(u"protocol error: %1"_s.arg(FFramer.Error()));
    }
}
