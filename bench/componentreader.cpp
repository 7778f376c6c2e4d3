// The component side of the throughput benchmark: TRozmowca logs in to the flood server and
// answers every received message to its sender, as the auto-reply does.
//   componentreader PORT
#include "rozmowca.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    TRozmowca rozmowca;
    rozmowca.SetAutoHost(false);
    rozmowca.SetHost(QStringLiteral("127.0.0.1"));
    rozmowca.SetPort(QByteArray(argv[1]).toInt());
    rozmowca.SetUID(1001);
    rozmowca.SetPassword(QByteArrayLiteral("bench"));
    rozmowca.OnReceiveMsg = [&rozmowca](QObject *, quint32 UID, const QByteArray &,
                                        const QByteArray &PlainMessage, const QByteArray &,
                                        TDateTime, const QList<quint32> &) {
        rozmowca.SendMsg(UID, PlainMessage);
    };
    rozmowca.OnDisconnect = [&app](QObject *, TCustomWinSocket *) { app.quit(); };
    rozmowca.SetStatus(gsAvailable);
    return app.exec();
}
