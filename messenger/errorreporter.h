#pragma once

#include <QString>

#include <exception>
#include <functional>

// Where errors go once the event loop has entered our code (socket notifications, timer ticks,
// widget signals): exceptions never unwind through Qt. The program installs its error box here;
// without a reporter the message goes to qWarning.
class ErrorReporter
{
public:
    using Handler = std::function<void(const QString &message)>;

    static void setHandler(Handler handler);
    static void report(const QString &message);
    // Reports the current exception; call it from a catch block.
    static void reportCurrentException();

    // Runs work and reports whatever it throws.
    template <typename Work>
    static void guard(Work &&work)
    {
        try {
            work();
        } catch (...) {
            reportCurrentException();
        }
    }
};
