/*
 * Checks TCredentials' asynchronous write, read and remove against a Secret Service, and that none
 * of them logs the password. Each start helper hands the store a callback that fills a shared
 * outcome, and the test then spins the event loop with QTRY_VERIFY until done is set; the waiting
 * forms are checked as well. initTestCase routes every log message into a list that the write-read
 * and unavailable-store tests scan, and cleanup removes the entry after each test by writing an
 * empty password.
 */
#include "credentials.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Runs against a real Secret Service (scripts/with-keyring starts a private one). Registered a
// second time with ZASTEPCA_NO_CREDENTIAL_STORE set and the session bus pointing nowhere: then
// only the unavailable-store case runs.
class TestCredentials : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void writeReadRemove_data();
    void writeReadRemove();
    void entryIsInTheSecretService();
    void emptyPasswordRemovesTheEntry();
    void missingEntryIsNoError();
    void completionsComeFromTheEventLoop();
    void noCompletionAfterDestruction();
    void waitingForms();
    void unavailableStore();

private:
    // The registration without a store is told apart by this variable alone.
    static bool storeUnavailable()
    {
        return qEnvironmentVariableIsSet("ZASTEPCA_NO_CREDENTIAL_STORE");
    }
    static bool haveStore();
};

namespace {

// Every message the process logs while a test runs, to show that no password leaks into one.
QStringList &logged()
{
    // Function-local static: the list lives for the whole run and gathers messages from every
    // earlier test too, so each scan covers those as well.
    static QStringList messages;
    return messages;
}

// Keeps messages instead of printing them; nothing is passed on to the default handler.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged().append(message);
}

struct ReadOutcome
{
    bool done = false;
    QString password;
    QString error;
};

// The callback holds the shared outcome, so whenever it runs it writes into an object the test
// still reads; done shows that it ran at all.
std::shared_ptr<ReadOutcome> startRead(TCredentials &store)
{
    auto outcome = std::make_shared<ReadOutcome>();
    store.readPassword([outcome](const QString &password, const QString &error) {
        outcome->done = true;
        outcome->password = password;
        outcome->error = error;
    });
    return outcome;
}

struct Outcome
{
    bool done = false;
    QString error;
};

std::shared_ptr<Outcome> startWrite(TCredentials &store, const QString &password)
{
    auto outcome = std::make_shared<Outcome>();
    store.writePassword(password, [outcome](const QString &error) {
        outcome->done = true;
        outcome->error = error;
    });
    return outcome;
}

std::shared_ptr<Outcome> startRemove(TCredentials &store)
{
    auto outcome = std::make_shared<Outcome>();
    store.removePassword([outcome](const QString &error) {
        outcome->done = true;
        outcome->error = error;
    });
    return outcome;
}

} // namespace

// The private keyring of scripts/with-keyring, never the user's own.
#define NEEDS_STORE()                                                                              \
    do {                                                                                           \
        if (!haveStore())                                                                          \
            QSKIP("needs the private keyring: run through scripts/with-keyring");                  \
    } while (false)

void TestCredentials::initTestCase()
{
    qInstallMessageHandler(recordMessage);
}

// A store is assumed only when ZASTEPCA_IN_KEYRING_SESSION is set and the opt-out variable is not.
bool TestCredentials::haveStore()
{
    return !storeUnavailable() && qEnvironmentVariableIsSet("ZASTEPCA_IN_KEYRING_SESSION");
}

void TestCredentials::cleanup()
{
    if (!haveStore())
        return;
    TCredentials store;
    // An empty password removes the entry, as emptyPasswordRemovesTheEntry checks, so no test
    // starts with another's password.
    QCOMPARE(store.writePasswordAndWait(QString()), QString());
}

void TestCredentials::writeReadRemove_data()
{
    // Rows cover non-ASCII letters, quotes, backslashes and shell and format metacharacters, and a
    // 4096-character value.
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << u"tajne123"_s;
    QTest::newRow("polish letters") << u"zażółć gęślą jaźń"_s;
    QTest::newRow("quotes and backslashes") << u"\"'\\ %s ;|&"_s;
    QTest::newRow("long") << QString(4096, u'x');
}

void TestCredentials::writeReadRemove()
{
    NEEDS_STORE();
    QFETCH(QString, password);
    TCredentials store;

    auto written = startWrite(store, password);
    QTRY_VERIFY_WITH_TIMEOUT(written->done, 20000);
    QCOMPARE(written->error, QString());

    auto read = startRead(store);
    QTRY_VERIFY_WITH_TIMEOUT(read->done, 20000);
    QCOMPARE(read->error, QString());
    QCOMPARE(read->password, password);

    auto removed = startRemove(store);
    QTRY_VERIFY_WITH_TIMEOUT(removed->done, 20000);
    QCOMPARE(removed->error, QString());

    // After the removal, a read is no error and yields an empty password.
    auto again = startRead(store);
    QTRY_VERIFY_WITH_TIMEOUT(again->done, 20000);
    QCOMPARE(again->error, QString());
    QCOMPARE(again->password, QString());

    // A password that appeared in any log message, from this test or an earlier one, fails here
    // and shows that message.
    for (const QString &message : logged())
        QVERIFY2(!message.contains(password), qPrintable(message));
}

// The entry is in the Secret Service itself, as another client sees it, not in some file.
void TestCredentials::entryIsInTheSecretService()
{
    NEEDS_STORE();
    // secret-tool is a separate client of the same service; without it the check is skipped.
    const QString secretTool = QStandardPaths::findExecutable(u"secret-tool"_s);
    if (secretTool.isEmpty())
        QSKIP("secret-tool is not installed");
    TCredentials store;
    QCOMPARE(store.writePasswordAndWait(u"widoczne"_s), QString());

    QProcess lookup;
    // Looks the entry up by the attributes server=Zastepca and user=password, so the default
    // TCredentials must store it under those.
    lookup.start(secretTool, {u"lookup"_s, u"server"_s, u"Zastepca"_s, u"user"_s, u"password"_s});
    QVERIFY(lookup.waitForFinished(20000));
    QCOMPARE(lookup.exitCode(), 0);
    // Compared exactly: the stored secret with no newline added.
    QCOMPARE(lookup.readAllStandardOutput(), "widoczne");
}

void TestCredentials::emptyPasswordRemovesTheEntry()
{
    NEEDS_STORE();
    TCredentials store;
    QCOMPARE(store.writePasswordAndWait(u"najpierw"_s), QString());
    QCOMPARE(store.readPasswordAndWait().password, u"najpierw"_s);
    QCOMPARE(store.writePasswordAndWait(QString()), QString());
    const TCredentials::ReadResult after = store.readPasswordAndWait();
    QCOMPARE(after.error, QString());
    QCOMPARE(after.password, QString());
}

void TestCredentials::missingEntryIsNoError()
{
    NEEDS_STORE();
    // A server and user name under which no entry exists, so neither the remove nor the read finds
    // anything.
    TCredentials store(u"Zastepca-test"_s, u"nobody"_s);
    auto removed = startRemove(store);
    QTRY_VERIFY_WITH_TIMEOUT(removed->done, 20000);
    QCOMPARE(removed->error, QString());
    const TCredentials::ReadResult read = store.readPasswordAndWait();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.password, QString());
}

// A caller sets up its state after starting an operation; nothing may run inside the call.
void TestCredentials::completionsComeFromTheEventLoop()
{
    NEEDS_STORE();
    TCredentials store;
    auto written = startWrite(store, u"kolejka"_s);
    auto read = startRead(store);
    // Both callbacks are still pending right after the calls return.
    QVERIFY(!written->done);
    QVERIFY(!read->done);
    // Once the later read is done, the earlier write must be too: completions come in the order
    // the operations were started.
    QTRY_VERIFY_WITH_TIMEOUT(read->done, 20000);
    QVERIFY(written->done);
    QCOMPARE(read->password, u"kolejka"_s);
}

void TestCredentials::noCompletionAfterDestruction()
{
    NEEDS_STORE();
    auto store = std::make_unique<TCredentials>();
    auto started = startWrite(*store, u"x"_s);
    QTRY_VERIFY_WITH_TIMEOUT(started->done, 20000);
    auto orphan = startRead(*store);
    QCoreApplication::processEvents(); // the job is running now
    // Destroying the store while its read is in flight must keep that read's callback from ever
    // running.
    store.reset();

    // The store answers in order, so once a later read is done the orphan's answer has come.
    TCredentials other;
    auto later = startRead(other);
    QTRY_VERIFY_WITH_TIMEOUT(later->done, 20000);
    QCOMPARE(later->password, u"x"_s);
    QVERIFY(!orphan->done);
}

void TestCredentials::waitingForms()
{
    NEEDS_STORE();
    TCredentials store;
    QCOMPARE(store.writePasswordAndWait(u"czekam"_s), QString());
    const TCredentials::ReadResult read = store.readPasswordAndWait();
    QCOMPARE(read.error, QString());
    QCOMPARE(read.password, u"czekam"_s);
}

void TestCredentials::unavailableStore()
{
    // Runs only in the registration without a session bus, where the store cannot be reached.
    if (!storeUnavailable())
        QSKIP("runs in the registration without a session bus");
    const QString password = u"sekret-987"_s;
    TCredentials store;

    auto written = startWrite(store, password);
    QTRY_VERIFY_WITH_TIMEOUT(written->done, 20000);
    // Each failure text starts with a fixed message and never includes the password.
    QVERIFY(written->error.startsWith(u"Nie można zapisać hasła w magazynie haseł"_s));
    QVERIFY(!written->error.contains(password));

    auto read = startRead(store);
    QTRY_VERIFY_WITH_TIMEOUT(read->done, 20000);
    QVERIFY(read->error.startsWith(u"Nie można odczytać hasła z magazynu haseł"_s));
    QCOMPARE(read->password, QString());

    auto removed = startRemove(store);
    QTRY_VERIFY_WITH_TIMEOUT(removed->done, 20000);
    QVERIFY(!removed->error.isEmpty());

    // The waiting form also returns, with an error and no password.
    const TCredentials::ReadResult waited = store.readPasswordAndWait();
    QVERIFY(!waited.error.isEmpty());
    QCOMPARE(waited.password, QString());

    for (const QString &message : logged())
        QVERIFY2(!message.contains(password), qPrintable(message));
}

// The store needs only a core application and its event loop.
QTEST_GUILESS_MAIN(TestCredentials)
#include "tst_credentials.moc"
