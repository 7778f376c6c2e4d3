/*
 * Runs QtKeychain read, write and delete jobs against one service and key. Each operation is
 * queued with this object as context, so it starts on the next pass of the event loop and is
 * dropped if the object is destroyed first. Each job's finished signal is connected with the same
 * context, and the completion runs inside ErrorReporter::guard. The waiting forms keep their
 * result in shared state and run a local event loop until the completion fills it or the timeout
 * fires. When no answer came, they return a timeout text.
 */
#include "credentials.h"

#include "errorreporter.h"

#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

template <typename Job> Job *makeJob(const QString &service, const QString &key)
{
    auto *job = new Job(service);
    job->setAutoDelete(
        true); // a job is deleted only after it finished: the backend calls back into it
    // With this off, a missing store is an error and nothing goes to unprotected storage.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// The store's own description of what went wrong; it never holds the secret.
QString describe(const QKeychain::Job *job)
{
    const QString text = job->errorString();
    // When the store gives no text, the numeric error code is shown instead.
    return text.isEmpty() ? u"error %1"_s.arg(int(job->error())) : text;
}

QString timeoutError()
{
    return u"Magazyn haseł nie odpowiada."_s;
}

// Waits in a local event loop until `finished` is set or the time is up.
template <typename State> void waitFor(const std::shared_ptr<State> &state, int timeoutMs)
{
    // The timer is owned by the loop, so it quits only this loop and goes away with it.
    QEventLoop loop;
    state->loop = &loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // This skips the loop when the answer already arrived.
    if (!state->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    state->loop = nullptr; // a late answer must not reach the loop that is gone
}

} // namespace

TCredentials::TCredentials(QObject *parent) : TCredentials(DefaultService, DefaultKey, parent)
{
}

TCredentials::TCredentials(const QString &service, const QString &key, QObject *parent)
    : QObject(parent), m_service(service), m_key(key)
{
}

void TCredentials::readPassword(ReadDone done)
{
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done)] {
            auto *job = makeJob<QKeychain::ReadPasswordJob>(m_service, m_key);
            connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job *finished) {
                auto *job = static_cast<QKeychain::ReadPasswordJob *>(finished);
                ErrorReporter::guard([&] {
                    switch (job->error()) {
                    case QKeychain::NoError:
                        done(job->textData(), {});
                        break;
                    // A missing entry gives neither a password nor an error.
                    case QKeychain::EntryNotFound:
                        done({}, {});
                        break;
                    default:
                        done({},
                             u"Nie można odczytać hasła z magazynu haseł: %1"_s.arg(describe(job)));
                    }
                });
            });
            job->start();
        },
        Qt::QueuedConnection);
}

void TCredentials::writePassword(const QString &password, Done done)
{
    if (password.isEmpty()) {
        removePassword(std::move(done));
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, password, done = std::move(done)] {
            auto *job = makeJob<QKeychain::WritePasswordJob>(m_service, m_key);
            job->setTextData(password);
            connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job *job) {
                ErrorReporter::guard([&] {
                    if (job->error() == QKeychain::NoError)
                        done({});
                    else
                        done(u"Nie można zapisać hasła w magazynie haseł: %1"_s.arg(describe(job)));
                });
            });
            job->start();
        },
        Qt::QueuedConnection);
}

void TCredentials::removePassword(Done done)
{
    QMetaObject::invokeMethod(
        this,
        [this, done = std::move(done)] {
            auto *job = makeJob<QKeychain::DeletePasswordJob>(m_service, m_key);
            connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job *job) {
                ErrorReporter::guard([&] {
                    // An entry that is already missing counts as removed.
                    if (job->error() == QKeychain::NoError ||
                        job->error() == QKeychain::EntryNotFound)
                        done({});
                    else
                        done(u"Nie można usunąć hasła z magazynu haseł: %1"_s.arg(describe(job)));
                });
            });
            job->start();
        },
        Qt::QueuedConnection);
}

TCredentials::ReadResult TCredentials::readPasswordAndWait(int timeoutMs)
{
    struct State
    {
        bool finished = false;
        ReadResult result;
        QEventLoop *loop = nullptr;
    };
    // The state is shared so that a completion arriving after a timeout still writes into living
    // state.
    auto state = std::make_shared<State>();
    readPassword([state](const QString &password, const QString &error) {
        state->finished = true;
        state->result = {password, error};
        if (state->loop)
            state->loop->quit();
    });
    waitFor(state, timeoutMs);
    // After a timeout the completion may still run later, but it only fills the state.
    if (!state->finished)
        return {{}, timeoutError()};
    return state->result;
}

QString TCredentials::writePasswordAndWait(const QString &password, int timeoutMs)
{
    struct State
    {
        bool finished = false;
        QString error;
        QEventLoop *loop = nullptr;
    };
    auto state = std::make_shared<State>();
    writePassword(password, [state](const QString &error) {
        state->finished = true;
        state->error = error;
        if (state->loop)
            state->loop->quit();
    });
    waitFor(state, timeoutMs);
    return state->finished ? state->error : timeoutError();
}
