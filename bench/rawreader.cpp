// The baseline of the throughput benchmark: the least a client can do - log in, frame the
// packets that arrive and answer each GG_RECV_MSG80 with a packet of the same size.
//   rawreader PORT
#include "ggheader.h"

#include <QCoreApplication>
#include <QTcpSocket>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QTcpSocket socket;
    QByteArray buffer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        buffer += socket.readAll();
        qsizetype offset = 0;
        while (buffer.size() - offset >= Tgg_header::Size) {
            const Tgg_header header = Tgg_header::fromBytes(buffer.constData() + offset);
            const qsizetype total = Tgg_header::Size + header.length;
            if (buffer.size() - offset < total)
                break;
            switch (header.type) {
            case GG_WELCOME:
                socket.write(Tgg_header{GG_LOGIN80, 0}.toBytes());
                break;
            case GG_LOGIN80_OK:
                socket.write(Tgg_header{GG_LIST_EMPTY, 0}.toBytes());
                break;
            case GG_RECV_MSG80:
                // One packet, one write, as the component sends.
                socket.write(Tgg_header{GG_SEND_MSG80, header.length}.toBytes()
                             + buffer.mid(offset + Tgg_header::Size, header.length));
                break;
            }
            offset += total;
        }
        buffer.remove(0, offset);
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
    socket.connectToHost(QHostAddress::LocalHost, QByteArray(argv[1]).toUShort());
    return app.exec();
}
