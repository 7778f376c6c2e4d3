#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>

class QSocketNotifier;

// Reads lines from a file descriptor (stdin) on the event loop, so the client keeps answering
// the server while it waits for typing. Lines longer than MaxLine are dropped with a warning.
class TLineReader : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxLine = 64 * 1024;

    explicit TLineReader(int Descriptor, QObject *Parent = nullptr);

    // A line without its line break (nor a CR before it).
    std::function<void(const QByteArray &Line)> OnLine;
    // End of input; a last line without a line break comes before it.
    std::function<void()> OnEnd;

private:
    void ReadAvailable();
    void Emit(QByteArray Line);

    int FDescriptor;
    QSocketNotifier *FNotifier;
    QByteArray FPending;
    bool FDiscarding = false;
};
