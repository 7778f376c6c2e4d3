#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

class QTcpServer;
class QTcpSocket;

// Plays a login server that, once a client has logged in, floods it with GG_RECV_MSG80 packets
// and times how long the client takes to answer every one of them with a GG_SEND_MSG80.
class FloodServer : public QObject
{
    Q_OBJECT
public:
    FloodServer(int messages, int batch, QObject *parent = nullptr);
    quint16 listen();

signals:
    void finished(int replies, qint64 nanoseconds);

private:
    void accept();
    void readClient();
    void handle(quint32 type, const QByteArray &body);
    void topUp();

    QTcpServer *m_server;
    QTcpSocket *m_client = nullptr;
    QByteArray m_buffer;
    QByteArray m_message;
    const int m_messages;
    const int m_batch;
    int m_sent = 0;
    int m_replies = 0;
    bool m_flooding = false;
    QElapsedTimer m_clock;
};
