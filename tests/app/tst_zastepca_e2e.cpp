// The program as a user runs it unattended: started from its folder with saved settings, it logs
// in by itself and answers a message with the saved auto-reply text.

#include "ggprocesses.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestZastepcaEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void answersWithTheSavedText();
};

void TestZastepcaEndToEnd::answersWithTheSavedText()
{
    GGServerProcess server;
    QVERIFY(server.start({u"1001:haslo-programu"_s, u"2002:haslo-klienta"_s}));

    // The program folder: the program, "Archiwum", and settings.cfg as the program writes it
    // (code page 1250, CR LF), with the password in the older scrambled line (each byte + 7).
    QTemporaryDir folder;
    const QString program = folder.filePath(u"zastepca"_s);
    QVERIFY(QFile::copy(QStringLiteral(ZASTEPCA_PATH), program));
    QVERIFY(QDir(folder.path()).mkdir(u"Archiwum"_s));
    QByteArray scrambled = "haslo-programu";
    for (char &c : scrambled)
        c = char(quint8(c) + 7);
    QFile settings(folder.filePath(u"settings.cfg"_s));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("Jestem nieobecny, odpisz\xea p\xf3\x9fniej.\r\n1001\r\n" + scrambled
                   + "\r\nw pracy\r\n0\r\n1\r\n0\r\n");
    settings.close();

    QProcess zastepca;
    zastepca.setWorkingDirectory(folder.path());
    zastepca.setProcessChannelMode(QProcess::ForwardedChannels);
    zastepca.start(program, {u"--locator"_s, server.locator, u"--login"_s, u"--auto-reply"_s});
    QVERIFY(zastepca.waitForStarted(10000));

    // Written before or after the program is online: the server keeps it until then.
    ChatClient client(server.locator, 2002, u"haslo-klienta"_s);
    QVERIFY(client.waitLoggedIn());
    client.say(1001, u"Dzień dobry"_s);
    QTRY_COMPARE_WITH_TIMEOUT(client.lines().size(), 1, 30000);
    QVERIFY2(client.lines().first().startsWith(u"1001\t"_s), qPrintable(client.lines().first()));
    QVERIFY2(client.lines().first().endsWith(u"\tJestem nieobecny, odpiszę później."_s),
             qPrintable(client.lines().first()));
    QVERIFY(client.finish());

    // The archive was ticked in the settings: this run's file holds the message.
    const auto archived = [&] {
        const QDir archive(folder.filePath(u"Archiwum"_s));
        const QStringList files = archive.entryList({u"*.aut"_s});
        if (files.size() != 1)
            return false;
        QFile file(archive.filePath(files.first()));
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("Dzie\\'f1 dobry");
    };
    QTRY_VERIFY_WITH_TIMEOUT(archived(), 10000);
    zastepca.kill();
    zastepca.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(TestZastepcaEndToEnd)
#include "tst_zastepca_e2e.moc"
