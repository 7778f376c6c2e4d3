/*
 * Packs and unpacks the header at fixed offsets, type at 0 and length at 4, whatever the host's
 * byte order.
 */
#include "ggheader.h"

#include <QtEndian>

QByteArray Tgg_header::toBytes() const
{
    QByteArray bytes(Size, Qt::Uninitialized);
    qToLittleEndian<quint32>(type, bytes.data());
    qToLittleEndian<quint32>(length, bytes.data() + 4);
    return bytes;
}

Tgg_header Tgg_header::fromBytes(const char *data)
{
    return {qFromLittleEndian<quint32>(data), qFromLittleEndian<quint32>(data + 4)};
}
