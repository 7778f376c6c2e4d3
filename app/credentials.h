#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The program's one entry in the platform's protected credential store (Secret Service on Linux,
// through QtKeychain), holding the saved password. There is no fallback to a plain file: when the
// store is unavailable the operation fails with an error text. Neither the password nor anything
// derived from it ever appears in an error text or a log.
//
// Operations start on the next pass of the event loop and finish through it, so a caller always
// connects before anything can happen. A completion never runs once this object is gone.
class TCredentials : public QObject
{
    Q_OBJECT
public:
    static constexpr QLatin1StringView DefaultService{"Zastepca"};
    static constexpr QLatin1StringView DefaultKey{"password"};
    // How long the waiting forms wait for a store that does not answer.
    static constexpr int DefaultTimeoutMs = 10000;

    explicit TCredentials(QObject *parent = nullptr);
    TCredentials(const QString &service, const QString &key, QObject *parent = nullptr);

    // A missing entry reads as an empty password, without an error.
    using ReadDone = std::function<void(const QString &password, const QString &error)>;
    using Done = std::function<void(const QString &error)>;

    void readPassword(ReadDone done);
    // An empty password removes the entry.
    void writePassword(const QString &password, Done done);
    // Removing a missing entry is no error.
    void removePassword(Done done);

    // The same, waiting in a local event loop for at most timeoutMs; for start-up, before the
    // main loop runs. A store that never answers gives a timeout error instead of a hang.
    struct ReadResult
    {
        QString password;
        QString error;
    };
    ReadResult readPasswordAndWait(int timeoutMs = DefaultTimeoutMs);
    QString writePasswordAndWait(const QString &password, int timeoutMs = DefaultTimeoutMs);

    QString service() const { return m_service; }
    QString key() const { return m_key; }

private:
    QString m_service;
    QString m_key;
};
