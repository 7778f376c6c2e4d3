/*
 * Routes error messages to one process-wide handler, or to qWarning when none is installed, and
 * turns an exception in flight into such a message.
 */
#include "errorreporter.h"

#include <QDebug>

namespace {
ErrorReporter::Handler &installedHandler()
{
    static ErrorReporter::Handler handler;
    return handler;
}
} // namespace

void ErrorReporter::setHandler(Handler handler)
{
    installedHandler() = std::move(handler);
}

void ErrorReporter::report(const QString &message)
{
    if (const auto &handler = installedHandler())
        handler(message);
    else
        qWarning().noquote() << message;
}

void ErrorReporter::reportCurrentException()
{
    try {
        // Rethrows the exception being handled to learn its type.
        throw;
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
}
