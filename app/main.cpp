#include "notifier.h"
#include "rozmowca.h"
#include "tform1.h"
#include "tform2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// "HOST" or "HOST:PORT" with a port from 1 to 65535.
bool ValidLocator(const QString &value)
{
    const qsizetype colon = value.lastIndexOf(u':');
    if (colon < 0)
        return !value.isEmpty();
    bool ok = false;
    const int port = value.mid(colon + 1).toInt(&ok);
    return colon > 0 && ok && port >= 1 && port <= 65535;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(Notifier::caption());
    QApplication::setApplicationVersion(QStringLiteral(ZASTEPCA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(u"Auto-responder for the Gadu-Gadu network."_s);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption locator(
        u"locator"_s,
        u"Ask this server locator for the login server (default appmsg.gadu-gadu.pl:80)."_s,
        u"HOST[:PORT]"_s);
    const QCommandLineOption login(u"login"_s, u"Click \"Loguj\" once the window is up."_s);
    const QCommandLineOption autoReply(u"auto-reply"_s,
                                       u"Start with the auto-reply on (\"Wł. Auto-Odp.\")."_s);
    parser.addOptions({locator, login, autoReply});
    parser.process(app);
    if (parser.isSet(locator) && !ValidLocator(parser.value(locator))) {
        std::fprintf(stderr, "%s\n",
                     qPrintable(u"Invalid --locator value: %1"_s.arg(parser.value(locator))));
        return 2;
    }

    Notifier notifier;
    Notifier::install(&notifier);

    TForm1 Form1;
    if (parser.isSet(locator))
        Form1.Rozmowca1()->SetLocatorHost(parser.value(locator));
    if (parser.isSet(autoReply))
        Form1.findChild<QRadioButton *>(u"Rad1"_s)->setChecked(true);

    // The Info window lives hidden as long as the main window; closing the main window alone
    // ends the program.
    auto *Form2 = new TForm2(&Form1);
    Form2->setAttribute(Qt::WA_QuitOnClose, false);

    Form1.show();
    if (parser.isSet(login)) {
        QTimer::singleShot(0, &Form1, [&Form1] {
            Form1.findChild<QAbstractButton *>(u"BitBtn1"_s)->click();
        });
    }
    return app.exec();
}
