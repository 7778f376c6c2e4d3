#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

// Cuts a client's byte stream into packets. Bytes may arrive in any pieces: a read can hold
// several packets, or part of one, which waits for the rest. A header that declares a body
// over the limit fails the stream at once, before its body is buffered, so the buffer never
// holds more than one packet's worth of bytes plus the last read.
class TPacketFramer
{
public:
    struct TPacket
    {
        quint32 Type = 0;
        QByteArray Body;
    };

    // Appends the bytes and returns every packet now complete, in order. After a failure the
    // framer takes nothing more; the packets completed before the bad header are still
    // returned.
    QList<TPacket> Feed(QByteArrayView Bytes);

    bool Failed() const { return !FError.isEmpty(); }
    QString Error() const { return FError; }
    qsizetype Buffered() const { return FBuffer.size(); }

private:
    QByteArray FBuffer;
    QString FError;
};
