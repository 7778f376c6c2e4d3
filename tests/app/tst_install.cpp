// `cmake --install` into a temporary prefix gives a folder that runs as it stands: the program,
// an empty "Archiwum", the default window icon and sound, and a desktop entry that starts the
// program in that folder. The installed program then starts from it.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The value of a key of the desktop entry, with its string escapes undone.
QString desktopValue(const QByteArray &entry, const QByteArray &key)
{
    for (const QByteArray &line : entry.split('\n')) {
        if (!line.startsWith(key + '='))
            continue;
        const QString raw = QString::fromUtf8(line.mid(key.size() + 1));
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw.at(i) == u'\\' && i + 1 < raw.size()) {
                const QChar next = raw.at(++i);
                value += next == u's' ? u' ' : next == u'n' ? u'\n' : next;
            } else {
                value += raw.at(i);
            }
        }
        return value;
    }
    return u"<no %1>"_s.arg(QString::fromLatin1(key));
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
private slots:
    void installedFolder();
};

void TestInstall::installedFolder()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    // Blanks, a dollar sign and Polish letters in the path: the desktop entry must quote them.
    const QString prefix = scratch.filePath(u"Mój $Zastępca"_s);

    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(ZASTEPCA_CMAKE_COMMAND),
                  {u"--install"_s, QStringLiteral(ZASTEPCA_BUILD_DIR), u"--prefix"_s, prefix});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAll().constData());

    const QDir folder(prefix);
    const QString program = folder.filePath(u"zastepca"_s);
    QVERIFY(QFileInfo(program).isExecutable());
    QVERIFY(QFileInfo(folder.filePath(u"Archiwum"_s)).isDir());
    QCOMPARE(
        QDir(folder.filePath(u"Archiwum"_s)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList());
    const QDir media(QStringLiteral(ZASTEPCA_MEDIA_DIR));
    QCOMPARE(readFile(folder.filePath(u"gadu.ico"_s)), readFile(media.filePath(u"gadu.ico"_s)));
    QCOMPARE(readFile(folder.filePath(u"message.wav"_s)),
             readFile(media.filePath(u"message.wav"_s)));

    // The defaults are what the program can use: an icon Qt reads, a 16-bit PCM sound.
    QImageReader icon(folder.filePath(u"gadu.ico"_s));
    QCOMPARE(icon.format(), QByteArray("ico"));
    QCOMPARE(icon.read().size(), QSize(32, 32));
    const QByteArray wav = readFile(folder.filePath(u"message.wav"_s));
    QVERIFY(wav.startsWith("RIFF") && wav.mid(8, 8) == "WAVEfmt ");
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 20), quint16(1));  // PCM
    QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 34), quint16(16)); // bits per sample
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), quint32(wav.size() - 44));

    const QByteArray entry = readFile(folder.filePath(u"zastepca.desktop"_s));
    QVERIFY2(entry.startsWith("[Desktop Entry]\n"), entry.constData());
    QCOMPARE(desktopValue(entry, "Type"), u"Application"_s);
    QCOMPARE(desktopValue(entry, "Name"), u"Zastepca"_s);
    QCOMPARE(desktopValue(entry, "Path"), prefix);
    QCOMPARE(desktopValue(entry, "Icon"), folder.filePath(u"gadu.ico"_s));
    // Exec is one quoted argument: inside the quotes ", `, $ and \ carry a backslash.
    QString exec = program;
    for (const QChar c : {u'\\', u'"', u'`', u'$'})
        exec.replace(c, u"\\"_s + c);
    QCOMPARE(desktopValue(entry, "Exec"), u"\"%1\""_s.arg(exec));

    QProcess help;
    help.start(program, {u"--help"_s});
    QVERIFY(help.waitForFinished(60000));
    QCOMPARE(help.exitCode(), 0);
    QVERIFY(help.readAllStandardOutput().contains("--locator"));

    // Started as the desktop entry starts it: from its own folder. Start-up creates this run's
    // archive file in the installed "Archiwum".
    QProcess run;
    run.setWorkingDirectory(prefix);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(program, {});
    QVERIFY(run.waitForStarted(60000));
    QTRY_VERIFY_WITH_TIMEOUT(
        !QDir(folder.filePath(u"Archiwum"_s)).entryList({u"*.aut"_s}, QDir::Files).isEmpty(),
        60000);
    QCOMPARE(run.state(), QProcess::Running);
    run.terminate();
    if (!run.waitForFinished(10000)) {
        run.kill();
        run.waitForFinished(10000);
    }
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
