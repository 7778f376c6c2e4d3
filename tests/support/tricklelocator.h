/*
 * A fake locator server on a free loopback port, for testing how a reader copes with a reply that
 * arrives slowly. One socket is served at a time. Request bytes are collected until a blank line
 * appears. A timer then writes the fixed reply in chunks, one chunk per tick, and disconnects
 * after the last chunk. The test reads the address from endpoint() and the captured request from
 * request().
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A locator that reads the request up to its blank line, then writes the reply in pieces of
// pieceSize bytes, gapMs apart, and closes.
class TrickleLocator : public QObject
{
public:
    TrickleLocator(const QByteArray &reply, int pieceSize, int gapMs)
        : FReply(reply), FPieceSize(pieceSize)
    {
        if (!FServer.listen(QHostAddress::LocalHost))
            qFatal("TrickleLocator: cannot listen on loopback");
        FTimer.setInterval(gapMs);
        // Each new connection replaces FClient and resets the request buffer and send position, so
        // only the latest connection is served.
        QObject::connect(&FServer, &QTcpServer::newConnection, this, [this] {
            FClient = FServer.nextPendingConnection();
            FRequest.clear();
            FSent = 0;
            QObject::connect(FClient, &QTcpSocket::readyRead, this, [this] {
                FRequest += FClient->readAll();
                // The timer starts once, when the request head is complete; the isActive check
                // keeps later reads from restarting it.
                if (FRequest.contains("\r\n\r\n") && !FTimer.isActive())
                    FTimer.start();
            });
        });
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
            // The QPointer turns null if the socket object has been destroyed, and then the ticks
            // stop.
            if (!FClient) {
                FTimer.stop();
                return;
            }
            FClient->write(FReply.mid(FSent, FPieceSize));
            FClient->flush();
            // Example with a 10-byte reply and pieceSize 4: the ticks write bytes 0–3, 4–7 and
            // 8–9. FSent becomes 4, 8 and then 12, and 12 ≥ 10 stops the timer and disconnects.
            FSent += FPieceSize;
            if (FSent >= FReply.size()) {
                FTimer.stop();
                FClient->disconnectFromHost();
            }
        });
    }

    // listen was called without a port, so this is the port the OS picked.
    QString endpoint() const { return QStringLiteral("127.0.0.1:%1").arg(FServer.serverPort()); }
    QByteArray request() const { return FRequest; }

private:
    QTcpServer FServer;
    QPointer<QTcpSocket> FClient;
    QTimer FTimer;
    QByteArray FReply;
    QByteArray FRequest;
    qsizetype FPieceSize;
    qsizetype FSent = 0;
};
