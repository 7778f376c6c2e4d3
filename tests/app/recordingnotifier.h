#pragma once

#include "notifier.h"

#include <QStringList>

// Keeps the texts of the boxes the window would show, so that tests can read them.
class RecordingNotifier : public Notifier
{
public:
    QStringList errors;
    QStringList notices;

protected:
    void deliver(Kind kind, const QString &text) override
    {
        (kind == Kind::Error ? errors : notices) << text;
    }
};
