// Feeds arbitrary bytes to the archive reader. Besides crashes and sanitizer reports it checks
// that whatever was read is written and read back to the same RTF.
#include "rtfreader.h"
#include "rtfwriter.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

// Fontconfig, and Qt's font engines with their FreeType and HarfBuzz data, are cached for the
// main thread until the process ends; that is not a leak of ours. (Anything our code allocates
// and loses still shows a frame of ours.)
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libQt6Gui.so\n"
           "leak:libfreetype.so\n"
           "leak:libharfbuzz.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // QTextDocument's fonts need the GUI application; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "rtf_reader_fuzzer";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument document;
    document.documentLayout(); // as in the view, whose layout follows every change
    try {
        TRtfReader::read(input, document);
    } catch (const std::runtime_error &) {
        return 0; // a bound or an unreadable file: refused with a message, as it should be
    }
    document.documentLayout()->documentSize(); // lays out everything that was read
    const QByteArray rtf = TRtfWriter::write(document);
    QTextDocument again;
    TRtfReader::read(rtf, again);
    if (TRtfWriter::write(again) != rtf) {
        std::fprintf(stderr, "written RTF does not read back the same:\n%s\n", rtf.constData());
        std::abort();
    }
    return 0;
}
