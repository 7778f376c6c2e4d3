// The cost of one archive save at a given view size: the whole document turned into RTF every
// time, against the incremental writer that turns only new paragraphs into RTF.
//   rtfbench [--lines N] [--saves K]
#include "rtfwriter.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({u"lines"_s, u"View size in lines."_s, u"N"_s, u"30000"_s});
    parser.addOption({u"saves"_s, u"Saves to time, one new line before each."_s, u"K"_s,
                      u"50"_s});
    parser.process(app);
    const int lines = parser.value(u"lines"_s).toInt();
    const int saves = parser.value(u"saves"_s).toInt();

    QTextDocument document;
    document.documentLayout(); // as in the window's view
    QTextCursor cursor(&document);
    for (int i = 0; i < lines; ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(u"<2002> :=Dzień dobry, to wiadomość numer %1"_s.arg(i));
    }

    TRtfWriter incremental(&document);
    incremental.write(); // the first save turns everything into RTF
    qint64 wholeNs = 0;
    qint64 incrementalNs = 0;
    QElapsedTimer clock;
    for (int i = 0; i < saves; ++i) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(u"<2002> :=nowa wiadomość %1"_s.arg(i));
        clock.start();
        const QByteArray whole = TRtfWriter::write(document);
        wholeNs += clock.nsecsElapsed();
        clock.start();
        const QByteArray part = incremental.write();
        incrementalNs += clock.nsecsElapsed();
        if (whole != part)
            qFatal("the incremental writer differs from the whole-document writer");
    }
    std::printf("rtf_save_whole_%d_lines %.2f ms\n", lines, wholeNs / 1e6 / saves);
    std::printf("rtf_save_incremental_%d_lines %.2f ms\n", lines, incrementalNs / 1e6 / saves);
    std::printf("rtf_save_ratio_whole_to_incremental %.1f x\n", double(wholeNs) / incrementalNs);
    return 0;
}
