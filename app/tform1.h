#pragma once

#include "conversationview.h"
#include "credentials.h"
#include "ui_tform1.h"
#include "unixtime.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QPlainTextEdit;
class QSoundEffect;
class QTimer;
class TCustomWinSocket;
class TRozmowca;
class TRtfWriter;

// The main window: the conversation view, the message editor, the auto-reply and account
// settings, and the messenger component Rozmowca1 that it owns and drives.
//
// Handlers keep the form designer's names. Each may raise; where the event loop enters them
// (widget signals, the component's events, the timer) the error goes to the error box and the
// window goes on. A handler that clicks another button calls that button's handler directly,
// so an error there ends the calling handler too.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // Chooses a file to open; an empty result means cancelled.
    using TOpenDialog = std::function<QString(QWidget *Parent, const QString &Filter)>;

    // ProgramFolder holds "settings.cfg" and the folder "Archiwum".
    explicit TForm1(const QString &ProgramFolder = DefaultProgramFolder(),
                    QWidget *parent = nullptr);
    ~TForm1() override;

    // The executable's folder.
    static QString DefaultProgramFolder();

    TRozmowca *Rozmowca1() const { return FRozmowca1; }
    QTimer *Timer1() const { return FTimer1; }
    // The number that auto-replies go to.
    qint32 RecipientUID() const { return FRecipientUID; }
    // This run's archive file name, without a folder.
    QString ArchiveFileName() const { return FArchiveFileName; }
    // Where this run's archive is saved: always under the program folder.
    QString ArchivePath() const;
    QString ProgramFolder() const { return FProgramFolder; }

    // Replaces the file-open dialog of "Wczytaj archiwum" (tests choose without a dialog).
    void SetOpenDialog1(TOpenDialog Dialog) { FOpenDialog1 = std::move(Dialog); }
    static QString OpenDialog1Filter();

    // "<short date> <long time>" in the locale; the time is left out at exactly 00:00:00.
    static QString TimeText(const QDateTime &When, const QLocale &Locale = QLocale());
    // "hh_nn_ss__<weekday>_dd_<month>_yyyy.aut", with the locale's long weekday and month names.
    static QString ArchiveNameFor(const QDateTime &When, const QLocale &Locale = QLocale());
    // A text read as a signed 32-bit decimal integer; raises std::runtime_error
    // "'<text>' is not a valid integer value" when it is not one.
    static qint32 StrToInt(const QString &Text);
    // A memo's whole text with its lines separated by CR LF, and the reverse.
    static QString MemoText(const QPlainTextEdit *Memo);
    static void SetMemoText(QPlainTextEdit *Memo, const QString &Text);

    // Connection control.
    void BitBtn1Click();
    void Edit2KeyPress(QChar &Key);
    void BitBtn5Click();
    void Rozmowca1Connect(QObject *Sender, TCustomWinSocket *Socket);
    void Rozmowca1Connecting(QObject *Sender, TCustomWinSocket *Socket);
    void Rozmowca1Disconnect(QObject *Sender, TCustomWinSocket *Socket);
    void Rozmowca1Disconnecting(QObject *Sender);
    void Rozmowca1LoginFailed(QObject *Sender);

    // Incoming messages and the auto-reply.
    void Rozmowca1ReceiveMsg(QObject *Sender, quint32 UID, const QByteArray &HTMLMessage,
                             const QByteArray &PlainMessage, const QByteArray &Attributes,
                             TDateTime Time, const QList<quint32> &Conference);
    void But2Click();
    void TransChange();
    void But2MouseDown();
    void But2MouseMove();

    // Manual sending.
    void But4Click();
    void Memo2Change();
    void Memo2KeyPress(QChar &Key);
    void Edit1Change();
    void Edit1KeyPress(QChar &Key);
    void But4MouseDown();
    void But4MouseMove();

    // The archive.
    void BitBtn3Click();
    void Timer1Timer();

    // Settings and the Info window.
    void BitBtn2Click();
    void BitBtn4Click();
    void BitBtn6Click();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void FormCreate();
    // Start-up step 4: loads "settings.cfg" when it exists.
    void LoadSettings();
    QString SettingsPath() const;

    void ConnectHandlers();
    // Handles a key or mouse event of a filtered control; true drops the event.
    bool FilterEvent(QObject *Watched, QEvent *Event);
    // Writes the whole view as RTF to ArchivePath(), replacing the file in one step.
    void SaveArchive();
    // Saves once control is back in the event loop, however many times it is asked until then.
    void RequestArchiveSave();
    void FlushArchive();
    void PlayMessageSound();
    void LoadIcon();
    void SetStatusText(const QString &Text);
    void SetCaption(const QString &Suffix);

    // How long start-up waits for the credential store (it may ask the user to unlock it).
    static constexpr int StartupStoreTimeoutMs = 15000;

    Ui::TForm1 ui;
    QString FProgramFolder;
    TRozmowca *FRozmowca1 = nullptr;
    QTimer *FTimer1 = nullptr;
    QSoundEffect *FSound = nullptr;
    std::unique_ptr<ConversationView> FView;
    std::unique_ptr<TRtfWriter> FArchiveWriter;
    TOpenDialog FOpenDialog1;
    qint32 FRecipientUID = 0;
    bool FArchiveSavePending = false;
    bool FArchiveNoticePending = false;
    QString FArchiveFileName;
    // The password's entry in the credential store; built before FormCreate loads the settings.
    TCredentials *FCredentials = new TCredentials(this);
};
