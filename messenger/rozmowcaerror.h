#pragma once

#include <QString>

#include <stdexcept>

// The component's own errors; the message is Polish text in UTF-8.
class ERozmowcaError : public std::runtime_error
{
public:
    explicit ERozmowcaError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};
