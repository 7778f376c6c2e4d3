/*
 * Reads a descriptor whenever QSocketNotifier reports it readable and splits the bytes on LF into
 * OnLine calls. End of input or a read error is reported through OnEnd. FPending keeps an
 * unfinished line between reads, and FDiscarding skips the rest of a line whose first part grew
 * past MaxLine.
 */
#include "linereader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

TLineReader::TLineReader(int Descriptor, QObject *Parent)
    : QObject(Parent), FDescriptor(Descriptor),
      FNotifier(new QSocketNotifier(Descriptor, QSocketNotifier::Read, this))
{
    connect(FNotifier, &QSocketNotifier::activated, this, &TLineReader::ReadAvailable);
}

void TLineReader::ReadAvailable()
{
    char buffer[4096];
    const ssize_t n = ::read(FDescriptor, buffer, sizeof buffer);
    // An interrupted or not-yet-ready read is tried again on the next notification.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // Zero is end of file and any other failure ends input too; the notifier is switched off so
    // that OnEnd is reported once, after any unterminated last line.
    if (n <= 0) {
        FNotifier->setEnabled(false);
        if (!FPending.isEmpty() && !FDiscarding)
            Emit(FPending);
        FPending.clear();
        if (OnEnd)
            OnEnd();
        return;
    }
    FPending.append(buffer, n);
    qsizetype start = 0;
    for (qsizetype end; (end = FPending.indexOf('\n', start)) >= 0; start = end + 1) {
        if (!FDiscarding)
            Emit(FPending.sliced(start, end - start));
        // The newline ends a discarded line, so the line after it is read normally again.
        FDiscarding = false;
    }
    // Only the unfinished tail after the last newline stays pending.
    FPending.remove(0, start);
    // Only a tail with no newline can reach this size; it is dropped, and the rest of that line up
    // to its newline is skipped.
    if (FPending.size() > MaxLine) {
        std::fprintf(stderr, "ggclient: input line over %lld bytes ignored\n",
                     static_cast<long long>(MaxLine));
        FPending.clear();
        FDiscarding = true;
    }
}

void TLineReader::Emit(QByteArray Line)
{
    if (Line.endsWith('\r'))
        Line.chop(1);
    if (OnLine)
        OnLine(Line);
}
