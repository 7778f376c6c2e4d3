// The program's cost per message as the conversation grows: the real window (offscreen), the
// auto-reply on, fed by the flood server (a separate process) after the view has been filled to
// a given number of lines by opening an archive of that size.
//   windowbench --flood PATH [--messages M] [--sizes 1000,10000,30000] [--archive off,on]
// Prints "name value unit" lines.
#include "notifier.h"
#include "rozmowca.h"
#include "rtfwriter.h"
#include "tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// Errors are counted, not shown: a benchmark with an error box is void.
class CountingNotifier : public Notifier
{
public:
    int errors = 0;

protected:
    void deliver(Kind kind, const QString &text) override
    {
        if (kind == Kind::Error) {
            ++errors;
            std::fprintf(stderr, "windowbench: %s\n", qPrintable(text));
        }
    }
};

// An archive of the given number of lines, as the window writes them.
QString makeArchive(const QString &folder, int lines)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    for (int i = 0; i < lines; ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(i % 2 ? u"<2002> :=Dzień dobry, to wiadomość numer %1"_s.arg(i)
                                : u"Odebrano :15.12.2026 23:59:"_s
                                      + QString::number(i % 60).rightJustified(2, u'0'));
    }
    const QString path = folder + u"/preload.aut"_s;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(TRtfWriter::write(document)) < 0)
        qFatal("cannot write the preload archive");
    return path;
}

struct Run
{
    double seconds = 0;
    int messages = 0;
};

Run runOnce(const QString &flood, int messages, int lines, bool archive)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkdir(u"Archiwum"_s);
    // The window icon is looked up in the working directory at every connection.
    QFile::copy(QStringLiteral(ZASTEPCA_MEDIA_DIR "/gadu.ico"), folder.filePath(u"gadu.ico"_s));
    QDir::setCurrent(folder.path());
    TForm1 form(folder.path());
    form.show();
    if (lines > 0) {
        const QString preload = makeArchive(folder.path(), lines);
        form.SetOpenDialog1([preload](QWidget *, const QString &) { return preload; });
        form.BitBtn3Click();
    }
    form.findChild<QCheckBox *>(u"Ar"_s)->setChecked(archive);
    form.findChild<QRadioButton *>(u"Rad1"_s)->setChecked(true);

    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(flood, {u"--messages"_s, QString::number(messages)});
    if (!server.waitForReadyRead(10000))
        qFatal("the flood server did not start");
    const QByteArray ready = server.readLine().trimmed(); // "port P"
    TRozmowca *rozmowca = form.Rozmowca1();
    rozmowca->SetAutoHost(false);
    rozmowca->SetHost(u"127.0.0.1"_s);
    rozmowca->SetPort(ready.split(' ').value(1).toInt());
    form.findChild<QLineEdit *>(u"Edit2"_s)->setText(u"1001"_s);
    form.findChild<QLineEdit *>(u"Edit3"_s)->setText(u"bench"_s);
    form.BitBtn1Click();

    QSignalSpy finished(&server, &QProcess::finished);
    if (!finished.wait(600000))
        qFatal("the flood did not finish");
    // "replies N nanoseconds T"
    const QList<QByteArray> words = server.readAll().trimmed().split(' ');
    return {words.value(3).toLongLong() / 1e9, words.value(1).toInt()};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"flood"_s, u"The flood server program."_s, u"PATH"_s});
    parser.addOption({u"messages"_s, u"Messages per run."_s, u"M"_s, u"2000"_s});
    parser.addOption({u"sizes"_s, u"View sizes in lines before the run."_s, u"LIST"_s,
                      u"1000,10000,30000"_s});
    parser.addOption({u"archive"_s, u"Archive modes: off, on or both."_s, u"LIST"_s,
                      u"off,on"_s});
    parser.process(app);

    CountingNotifier notifier;
    Notifier::install(&notifier);
    const int messages = parser.value(u"messages"_s).toInt();
    runOnce(parser.value(u"flood"_s), 500, 0, false); // warms caches, fonts and the allocator
    std::map<std::pair<QString, int>, double> perMessage;
    for (const QString &mode : parser.value(u"archive"_s).split(u',')) {
        for (const QString &size : parser.value(u"sizes"_s).split(u',')) {
            const Run run = runOnce(parser.value(u"flood"_s), messages, size.toInt(),
                                    mode == u"on"_s);
            const double rate = run.messages / run.seconds;
            perMessage[{mode, size.toInt()}] = run.seconds / run.messages;
            std::printf("window_archive_%s_%s_lines %.0f msg/s\n", qPrintable(mode),
                        qPrintable(size), rate);
            std::printf("window_archive_%s_%s_lines_per_message %.1f us\n", qPrintable(mode),
                        qPrintable(size), 1e6 * run.seconds / run.messages);
            std::fflush(stdout);
        }
        const int smallest = parser.value(u"sizes"_s).split(u',').first().toInt();
        const int largest = parser.value(u"sizes"_s).split(u',').last().toInt();
        if (smallest != largest) {
            std::printf("window_archive_%s_ratio_%d_to_%d %.2f x\n", qPrintable(mode), largest,
                        smallest,
                        perMessage[{mode, largest}] / perMessage[{mode, smallest}]);
        }
    }
    std::printf("window_errors %d count\n", notifier.errors);
    return notifier.errors == 0 ? 0 : 1;
}
