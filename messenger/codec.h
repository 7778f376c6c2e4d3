#pragma once

#include <QByteArray>
#include <QString>

// Code page 1250 is the program's text encoding: the window converts at its boundary, the
// component converts to UTF-8 where the protocol asks for it. A character without a cp1250
// form becomes '?'.
namespace Codec {

QString cp1250ToUnicode(const QByteArray &bytes);
QByteArray unicodeToCp1250(const QString &text);

QByteArray cp1250ToUtf8(const QByteArray &bytes);
// A text that is not valid UTF-8 (including one that ends inside a character) gives an empty
// result.
QByteArray utf8ToCp1250(const QByteArray &utf8);

} // namespace Codec
