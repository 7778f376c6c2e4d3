#include "notifier.h"
#include "rozmowca.h"
#include "tform1.h"
#include "tform2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QRadioButton>
#include <QTextEdit>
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

// Closing the main window ends the program, also while an error box or the Info window is
// still open.
class QuitWhenClosed : public QObject
{
protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Close)
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        return QObject::eventFilter(Watched, Event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication::setApplicationName(Notifier::caption());
    QApplication::setApplicationVersion(QStringLiteral(ZASTEPCA_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Auto-responder for the Gadu-Gadu network."_s);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption locator(
        u"locator"_s,
        u"Ask this server locator for the login server (default appmsg.gadu-gadu.pl:80)."_s,
        u"HOST[:PORT]"_s);
    const QCommandLineOption login(u"login"_s, u"Click \"Loguj\" once the window is up."_s);
    const QCommandLineOption autoReply(u"auto-reply"_s,
                                       u"Start with the auto-reply on (\"Wł. Auto-Odp.\")."_s);
    const QCommandLineOption quitAfter(
        u"quit-after"_s, u"Close the window after SECONDS (0: as soon as it is shown)."_s,
        u"SECONDS"_s);
    const QCommandLineOption screenshot(
        u"screenshot"_s, u"On closing, save a picture of the window to FILE (PNG)."_s, u"FILE"_s);
    const QCommandLineOption printConversation(
        u"print-conversation"_s, u"On closing, print the conversation view as text."_s);
    parser.addOptions({locator, login, autoReply, quitAfter, screenshot, printConversation});
    const auto fail = [](const QString &message) {
        std::fprintf(stderr, "zastepca: %s\nTry 'zastepca --help'.\n", qPrintable(message));
        return 2;
    };
    // Read once before the application starts, so that --help and --version work without a
    // display; Qt's own options (-platform and the like) are known only after it has started.
    parser.parse(arguments);
    if (parser.isSet(help) || parser.isSet(u"help-all"_s)) {
        QString text = parser.helpText();
        text.replace(u"<executable_name>"_s, u"zastepca"_s);
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QApplication::applicationName()),
                    qPrintable(QApplication::applicationVersion()));
        return 0;
    }

    QApplication app(argc, argv);
    // The window is designed for the narrow "MS Sans Serif"; an Arial-metric font keeps its
    // captions inside their designed widths where that font is missing.
    QFont::insertSubstitutions(u"MS Sans Serif"_s, {u"Liberation Sans"_s, u"Arial"_s});
    if (!parser.parse(QApplication::arguments()))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(u"unexpected argument '%1'"_s.arg(parser.positionalArguments().first()));
    if (parser.isSet(locator) && !ValidLocator(parser.value(locator)))
        return fail(u"--locator needs HOST or HOST:PORT with a port from 1 to 65535"_s);
    bool secondsOk = true;
    const int seconds = parser.isSet(quitAfter) ? parser.value(quitAfter).toInt(&secondsOk) : -1;
    if (!secondsOk || (parser.isSet(quitAfter) && seconds < 0))
        return fail(u"--quit-after needs a number of seconds"_s);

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

    QuitWhenClosed quitWhenClosed;
    Form1.installEventFilter(&quitWhenClosed);
    Form1.show();
    if (parser.isSet(login)) {
        QTimer::singleShot(0, &Form1, [&Form1] {
            Form1.findChild<QAbstractButton *>(u"BitBtn1"_s)->click();
        });
    }
    if (seconds >= 0) {
        QTimer::singleShot(seconds * 1000, &Form1, [&] {
            if (parser.isSet(screenshot) && !Form1.grab().save(parser.value(screenshot), "PNG"))
                std::fprintf(stderr, "zastepca: cannot save %s\n",
                             qPrintable(parser.value(screenshot)));
            if (parser.isSet(printConversation)) {
                const auto *view = Form1.findChild<QTextEdit *>(u"Ricz"_s);
                std::fputs(qPrintable(view->toPlainText() + u'\n'), stdout);
                std::fflush(stdout);
            }
            Form1.close();
        });
    }
    return app.exec();
}
