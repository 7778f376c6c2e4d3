/*
 * Plays the server end of the benchmark: it accepts one client, greets it, answers its login and,
 * once the client reports its contact list, streams one prebuilt message packet to it in batches
 * while counting the replies. readClient cuts the incoming bytes into whole packets and hands each
 * to handle. topUp is called from handle and from the socket's bytesWritten signal, so writing
 * resumes as the send queue drains. The clock starts with the flood, and finished is emitted when
 * the reply count reaches the requested total.
 */
#include "floodserver.h"

#include "ggheader.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace {

QByteArray packet(quint32 type, const QByteArray &body)
{
    return Tgg_header{type, quint32(body.size())}.toBytes() + body;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A GG_RECV_MSG80 of about 60 body bytes: head, HTML part, plain part, the usual 9 attribute bytes.
QByteArray floodMessage()
{
    const QByteArray html = QByteArrayLiteral("Czesc, jak?");
    const QByteArray plain = html;
    const QByteArray attributes = QByteArray::fromHex("020600000008000000");
    // The head is six 32-bit fields (24 bytes), and each text ends with a zero byte: 24 + 11 + 1 =
    // 36 for the plain part, then 36 + 11 + 1 = 48 for the attributes.
    const quint32 plainOffset = 24 + html.size() + 1;
    const quint32 attributesOffset = plainOffset + plain.size() + 1;
    QByteArray body = le32(4242) + le32(1) + le32(1700000000) + le32(8) + le32(plainOffset)
                      + le32(attributesOffset) + html + '\0' + plain + '\0' + attributes;
    return packet(GG_RECV_MSG80, body);
}

} // namespace

FloodServer::FloodServer(int messages, int batch, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_message(floodMessage()),
      m_messages(messages), m_batch(batch)
{
    connect(m_server, &QTcpServer::newConnection, this, &FloodServer::accept);
}

quint16 FloodServer::listen()
{
    // Port 0 lets the system pick a free port, which is what the caller gets back.
    m_server->listen(QHostAddress::LocalHost, 0);
    return m_server->serverPort();
}

void FloodServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_client) { // one client per run
            // A later connection is dropped, while the first one keeps being served.
            socket->deleteLater();
            continue;
        }
        m_client = socket;
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_client, &QTcpSocket::readyRead, this, &FloodServer::readClient);
        connect(m_client, &QTcpSocket::bytesWritten, this, &FloodServer::topUp);
        m_client->write(packet(GG_WELCOME, le32(0x12345678)));
    }
}

void FloodServer::readClient()
{
    m_buffer += m_client->readAll();
    qsizetype offset = 0;
    while (m_buffer.size() - offset >= Tgg_header::Size) {
        const Tgg_header header = Tgg_header::fromBytes(m_buffer.constData() + offset);
        // A packet whose body has not fully arrived stays in m_buffer until the next readyRead.
        if (m_buffer.size() - offset - Tgg_header::Size < qsizetype(header.length))
            break;
        handle(header.type, m_buffer.mid(offset + Tgg_header::Size, header.length));
        offset += Tgg_header::Size + header.length;
    }
    m_buffer.remove(0, offset);
}

void FloodServer::handle(quint32 type, const QByteArray &body)
{
    Q_UNUSED(body);
    switch (type) {
    case GG_LOGIN80:
        m_client->write(packet(GG_LOGIN80_OK, QByteArray(1, '\0')));
        break;
    case GG_LIST_EMPTY:
    case GG_NOTIFY_LAST:
        // Both list packets can start the flood, but only the first one starts it and the clock.
        if (!m_flooding) {
            m_flooding = true;
            m_clock.start();
            topUp();
        }
        break;
    case GG_SEND_MSG80:
        if (++m_replies == m_messages)
            emit finished(m_replies, m_clock.nsecsElapsed());
        break;
    default:
        break;
    }
}

// Keeps a bounded amount of the flood in flight: many packets per write, never the whole run
// in memory at once.
void FloodServer::topUp()
{
    // Stops once more than 64 KiB is queued; bytesWritten calls back here as it drains. With batch
    // 256 and 300 messages left, the writes are 256 packets and then 44.
    if (!m_flooding || m_sent == m_messages || m_client->bytesToWrite() > 64 * 1024)
        return;
    const int count = std::min(m_batch, m_messages - m_sent);
    m_client->write(m_message.repeated(count));
    m_sent += count;
}
