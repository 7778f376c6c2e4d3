#pragma once

#include <QObject>
#include <QString>

// The one place every box of the program goes through: the error box and the program's
// notices. A box is shown after the handler that asked for it has returned (queued to the
// event loop), so a modal box never re-enters a socket or timer handler half-way. Tests install
// a notifier that records the texts instead.
class Notifier : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Error, Notice };

    // The caption of every box: the application's title.
    static QString caption();

    explicit Notifier(QObject *parent = nullptr);
    ~Notifier() override;

    // Makes this the notifier every box goes through, the messenger's errors included;
    // nullptr goes back to the default one. A notifier uninstalls itself when destroyed.
    static void install(Notifier *notifier);
    // The installed notifier, or a default one that shows boxes.
    static Notifier *current();

    // The error box (error icon). A full stop is added to a message that does not end in one,
    // as the platform's error box does.
    void error(const QString &message);
    // A notice: a plain box with one OK button.
    void notice(const QString &message);

protected:
    // Shows the box once control is back in the event loop. Tests override it to record.
    virtual void deliver(Kind kind, const QString &text);
};
