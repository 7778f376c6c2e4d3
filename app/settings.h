#pragma once

#include <QByteArray>
#include <QString>

// The settings file "settings.cfg" as a plain value: seven CR LF lines in code page 1250 (the
// auto-reply text, the number, the password line, the description, then the sound, archive and
// Enter switches as "1" or "0"). The window moves the values to and from its controls.
//
// An auto-reply text with line breaks cannot live in line 1. Line 1 then holds the text's first
// line, and after the seventh line the file carries one more line, "Trans=" followed by the whole
// text with backslash, CR and LF written as \\, \r and \n. A file with a single-line text is
// exactly the seven-line layout; readers that stop after the seventh line still find every field
// in its place, and a stale extra line (one whose text does not begin with line 1) is ignored.
class TSettings
{
public:
    // The fields in file order; a read sets them in this order and stops at the first error.
    enum Field { AutoReply, Number, PasswordLine, Description, Sound, Archive, Enter, FieldCount };

    // What a read got through: the fields before `fieldsRead` were set, the rest keep their
    // values. An empty error means the whole file was read.
    struct ReadResult
    {
        int fieldsRead = 0;
        QString error;

        bool ok() const { return error.isEmpty(); }
        bool has(Field field) const { return field < fieldsRead; }
    };

    // Older copies of the program kept the password in line 3, each byte raised by this shift
    // (modulo 256). It is a simple obfuscation of a legacy format, not a secret and not
    // protection; the password itself belongs in the credential store, and line 3 is always
    // written empty.
    static constexpr quint8 DefaultPasswordShift = 7;

    // A line longer than this is refused instead of growing memory without bound.
    static constexpr qsizetype MaxLineLength = 1024 * 1024;
    // A file longer than this is not read at all (a few long lines plus blank lines).
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    QByteArray autoReply;
    QByteArray number;
    QByteArray passwordLine; // as stored: scrambled, or empty
    QByteArray description;
    bool sound = false;
    bool archive = false;
    bool enter = false;
    quint8 passwordShift = DefaultPasswordShift;

    // Parses the file's bytes into the fields, in file order.
    ReadResult read(const QByteArray &bytes);
    // Opens and reads the file at path.
    ReadResult load(const QString &path);

    // The file's bytes. Line 3 is always empty.
    QByteArray toBytes() const;
    // Writes the file through a temporary file that replaces the old one only when complete, so a
    // failed save leaves the old file whole. Returns the error text, empty on success.
    QString save(const QString &path) const;

    // The password held by a non-empty line 3.
    QByteArray password() const { return unscramble(passwordLine, passwordShift); }

    static QByteArray scramble(const QByteArray &password, quint8 shift);
    static QByteArray unscramble(const QByteArray &line, quint8 shift);

    // The escaped form of a multi-line text used by the extra line, and back (false when
    // malformed).
    static QByteArray escapeText(const QByteArray &text);
    static bool unescapeText(const QByteArray &escaped, QByteArray *text);
};
