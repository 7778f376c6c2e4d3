// The sending side of the throughput benchmark: a login server that floods the client that logs
// in with GG_RECV_MSG80 packets and times the client's answers.
//   ggflood [--messages N] [--batch B]
// Prints "port P" when listening, then "replies N nanoseconds T" when every answer has arrived.
#include "floodserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"messages"_s, u"Messages to send."_s, u"N"_s, u"200000"_s});
    parser.addOption({u"batch"_s, u"Packets per write."_s, u"B"_s, u"256"_s});
    parser.process(app);

    FloodServer server(parser.value(u"messages"_s).toInt(), parser.value(u"batch"_s).toInt());
    QTextStream out(stdout);
    QObject::connect(&server, &FloodServer::finished, &app, [&](int replies, qint64 ns) {
        out << "replies " << replies << " nanoseconds " << ns << Qt::endl;
        app.quit();
    });
    out << "port " << server.listen() << Qt::endl;
    return app.exec();
}
