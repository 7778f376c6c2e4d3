#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QtGlobal>

// The numbers the server knows and their passwords. Passwords are given as text (UTF-8 on the
// command line and in files) and kept as code page 1250 bytes, the form a client hashes, so a
// password with Polish letters works from either side. No error text ever holds a password.
class TAccountStore
{
public:
    enum class TLoginCheck { Accepted, UnknownNumber, WrongPassword };

    // "UID:PASSWORD"; the password is everything after the first ':'.
    bool Add(const QString &Spec, QString &Error);
    // One "UID:PASSWORD" a line; blank lines and lines starting with '#' are skipped. A bad
    // line is an error naming the file and the line number; nothing is added then.
    bool LoadFile(const QString &Path, QString &Error);
    bool LoadText(const QByteArray &Text, const QString &Name, QString &Error);

    bool Contains(quint32 Uid) const { return FPasswords.contains(Uid); }
    qsizetype Count() const { return FPasswords.size(); }

    // Compares the first 20 bytes of Hash with SHA-1(password bytes + seed, little-endian).
    TLoginCheck Check(quint32 Uid, quint32 Seed, QByteArrayView Hash) const;

private:
    // Parses without adding; the caller decides.
    static bool ParseSpec(const QString &Spec, quint32 &Uid, QByteArray &Password, QString &Error);

    QHash<quint32, QByteArray> FPasswords;
};
