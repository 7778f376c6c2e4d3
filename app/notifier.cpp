/*
 * Keeps one process-wide notifier in a QPointer, so a destroyed notifier reads as none and
 * current() falls back to a static default. install also points ErrorReporter's handler at
 * current(), which is looked up anew on each message. Each box is built in a queued call, after
 * the handler that asked for it has returned.
 */
#include "notifier.h"

#include "errorreporter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {
QPointer<Notifier> &installed()
{
    static QPointer<Notifier> notifier;
    return notifier;
}
} // namespace

QString Notifier::caption()
{
    return u"Zastepca"_s;
}

Notifier::Notifier(QObject *parent) : QObject(parent) {}

Notifier::~Notifier()
{
    // Only the installed notifier uninstalls itself; destroying any other one changes nothing.
    if (installed() == this)
        install(nullptr);
}

void Notifier::install(Notifier *notifier)
{
    installed() = notifier;
    ErrorReporter::setHandler([](const QString &message) { current()->error(message); });
}

Notifier *Notifier::current()
{
    if (Notifier *notifier = installed())
        return notifier;
    static Notifier fallback;
    return &fallback;
}

void Notifier::error(const QString &message)
{
    QString text = message;
    // The platform's rule: a message whose last character sorts after '.' gets one.
    if (!text.isEmpty() && text.back() > u'.')
        text += u'.';
    // For example, "Failed" becomes "Failed.", while "Done!" stays as it is because '!' sorts
    // before '.'.
    deliver(Kind::Error, text);
}

void Notifier::notice(const QString &message)
{
    deliver(Kind::Notice, message);
}

void Notifier::deliver(Kind kind, const QString &text)
{
    QMetaObject::invokeMethod(
        this,
        [kind, text] {
            auto *box = new QMessageBox(
                kind == Kind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption(),
                text, QMessageBox::Ok, QApplication::activeWindow());
            box->setAttribute(Qt::WA_DeleteOnClose);
            // Modal for the user, but no nested event loop: sockets and timers go on.
            box->setWindowModality(Qt::ApplicationModal);
            box->show();
        },
        Qt::QueuedConnection);
}
