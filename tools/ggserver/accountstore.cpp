/*
 * Keeps each number's password for the server and checks logins against them. Add and LoadText
 * both parse through ParseSpec and refuse a number that is already stored. LoadText gathers a
 * whole text into a separate table first, so a bad line adds nothing. Check recomputes the SHA-1
 * hash a client sends from the stored password and the session's seed.
 */
#include "accountstore.h"

#include "codec.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>

using namespace Qt::StringLiterals;

bool TAccountStore::ParseSpec(const QString &Spec, quint32 &Uid, QByteArray &Password,
                              QString &Error)
{
    // Only the first colon splits, so "5:a:b" gives number 5 and password "a:b"; spaces around the
    // number are allowed, and the password is kept exactly, even when empty.
    const qsizetype colon = Spec.indexOf(u':');
    if (colon < 0) {
        Error = u"expected UID:PASSWORD"_s;
        return false;
    }
    bool ok = false;
    Uid = Spec.first(colon).trimmed().toUInt(&ok);
    if (!ok || Uid == 0) {
        Error = u"the number before ':' is not a Gadu-Gadu number (1 to 4294967295)"_s;
        return false;
    }
    Password = Codec::unicodeToCp1250(Spec.sliced(colon + 1));
    return true;
}

bool TAccountStore::Add(const QString &Spec, QString &Error)
{
    quint32 uid = 0;
    QByteArray password;
    if (!ParseSpec(Spec, uid, password, Error))
        return false;
    if (FPasswords.contains(uid)) {
        Error = u"number %1 is given twice"_s.arg(uid);
        return false;
    }
    FPasswords.insert(uid, password);
    return true;
}

bool TAccountStore::LoadFile(const QString &Path, QString &Error)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        Error = u"%1: %2"_s.arg(Path, file.errorString());
        return false;
    }
    return LoadText(file.readAll(), Path, Error);
}

bool TAccountStore::LoadText(const QByteArray &Text, const QString &Name, QString &Error)
{
    QHash<quint32, QByteArray> loaded;
    const QList<QByteArray> lines = Text.split('\n');
    // The position reported in errors is i + 1 and counts every line of the text, blank and
    // comment lines included.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        quint32 uid = 0;
        QByteArray password;
        QString why;
        // The untrimmed line is parsed, so spaces after the colon stay part of the password.
        if (!ParseSpec(QString::fromUtf8(line), uid, password, why)) {
            Error = u"%1:%2: %3"_s.arg(Name).arg(i + 1).arg(why);
            return false;
        }
        // A number given twice in the same text, or already stored, is an error.
        if (loaded.contains(uid) || FPasswords.contains(uid)) {
            Error = u"%1:%2: number %3 is given twice"_s.arg(Name).arg(i + 1).arg(uid);
            return false;
        }
        loaded.insert(uid, password);
    }
    // This is reached only when every line passed, so a failure leaves FPasswords unchanged.
    FPasswords.insert(loaded);
    return true;
}

TAccountStore::TLoginCheck TAccountStore::Check(quint32 Uid, quint32 Seed,
                                                QByteArrayView Hash) const
{
    const auto found = FPasswords.constFind(Uid);
    if (found == FPasswords.constEnd())
        return TLoginCheck::UnknownNumber;

    // The seed follows the password bytes in little-endian order: seed 0x01020304 adds the bytes
    // 04 03 02 01.
    char seed[4];
    qToLittleEndian<quint32>(Seed, seed);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(*found);
    sha1.addData(QByteArrayView(seed, 4));
    const QByteArray expected = sha1.result();
    // A shorter Hash is refused before the loop reads its first 20 bytes; bytes past the 20th are
    // never looked at.
    if (Hash.size() < expected.size())
        return TLoginCheck::WrongPassword;
    // Every byte is compared, so the time taken says nothing about where they differ.
    char difference = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        difference |= char(expected[i] ^ Hash[i]);
    return difference == 0 ? TLoginCheck::Accepted : TLoginCheck::WrongPassword;
}
