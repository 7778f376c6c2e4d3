#include "tform1.h"

#include "codec.h"
#include "credentials.h"
#include "customwinsocket.h"
#include "errorreporter.h"
#include "notifier.h"
#include "rozmowca.h"
#include "rtfreader.h"
#include "rtfwriter.h"
#include "settings.h"
#include "tform2.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QSaveFile>
#include <QSoundEffect>
#include <QStyle>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void Raise(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The locale's long time format as a clock shows it: without the time-zone name that Qt's long
// format carries.
QString LongTimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't') {
            result += c;
            continue;
        }
        while (i + 1 < format.size() && format.at(i + 1) == u't')
            ++i;
    }
    return result.simplified();
}

// The character a key press types, as a key handler sees it: Enter is 13, Backspace 8. Keys
// that type nothing, or that move the focus, give none.
QString TypedText(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QString(QChar(13));
    case Qt::Key_Backspace:
        return QString(QChar(8));
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return {};
    default:
        return event->text();
    }
}

void SetBoxColor(QWidget *box, const QColor &color)
{
    if (box->palette().color(QPalette::Base) == color)
        return;
    QPalette palette = box->palette();
    palette.setColor(QPalette::Active, QPalette::Base, color);
    palette.setColor(QPalette::Inactive, QPalette::Base, color);
    box->setPalette(palette);
}

template <typename Handler>
auto Guarded(TForm1 *form, Handler handler)
{
    return [form, handler] { ErrorReporter::guard([&] { (form->*handler)(); }); };
}

} // namespace

TForm1::TForm1(const QString &ProgramFolder, QWidget *parent)
    : QWidget(parent), FProgramFolder(QDir(ProgramFolder).absolutePath())
{
    ui.setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    move(135, 105);
    // The designed sizes are in pixels; a form file can only give points.
    const auto pixelFont = [](QWidget *control, int pixels) {
        QFont font = control->font();
        font.setPixelSize(pixels);
        control->setFont(font);
    };
    pixelFont(this, 11);
    pixelFont(ui.Memo2, 13);
    pixelFont(ui.But2, 11);
    pixelFont(ui.But4, 9);
    ui.BitBtn6->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    ui.Ricz->document()->setUndoRedoEnabled(false);

    FRozmowca1 = new TRozmowca(this);
    FRozmowca1->setObjectName(u"Rozmowca1"_s);
    FRozmowca1->SetReceiveURLS(false);
    FRozmowca1->SetFriendsOnly(false);
    FRozmowca1->SetPort(0);
    FRozmowca1->SetUID(0);

    FTimer1 = new QTimer(this);
    FTimer1->setObjectName(u"Timer1"_s);
    FTimer1->setInterval(3000);

    FView = std::make_unique<ConversationView>(ui.Ricz);
    FArchiveWriter = std::make_unique<TRtfWriter>(ui.Ricz->document());
    FOpenDialog1 = [](QWidget *Parent, const QString &Filter) {
        return QFileDialog::getOpenFileName(Parent, QString(), QString(), Filter);
    };

    ConnectHandlers();
    FormCreate();
}

TForm1::~TForm1()
{
    // A save asked for by the last messages still happens.
    ErrorReporter::guard([this] {
        if (FArchiveSavePending)
            SaveArchive();
    });
    // The component goes first, while the window is whole, and with no handler left to call.
    FRozmowca1->OnConnect = nullptr;
    FRozmowca1->OnConnecting = nullptr;
    FRozmowca1->OnDisconnect = nullptr;
    FRozmowca1->OnDisconnecting = nullptr;
    FRozmowca1->OnLoginFailed = nullptr;
    FRozmowca1->OnReceiveMsg = nullptr;
    delete FRozmowca1;
    FRozmowca1 = nullptr;
}

QString TForm1::DefaultProgramFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString TForm1::ArchivePath() const
{
    return QDir(FProgramFolder).absoluteFilePath(u"Archiwum/"_s + FArchiveFileName);
}

QString TForm1::OpenDialog1Filter()
{
    return u"Pliki Archiwum (*.*aut)"_s;
}

QString TForm1::TimeText(const QDateTime &When, const QLocale &Locale)
{
    const QString date = Locale.toString(When.date(), QLocale::ShortFormat);
    const QTime time = When.time();
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return date;
    return date + u' ' + Locale.toString(time, LongTimeFormat(Locale));
}

QString TForm1::ArchiveNameFor(const QDateTime &When, const QLocale &Locale)
{
    const QDate date = When.date();
    const QTime time = When.time();
    const auto two = [](int value) { return u"%1"_s.arg(value, 2, 10, QChar(u'0')); };
    return u"%1_%2_%3__%4_%5_%6_%7.aut"_s.arg(
        two(time.hour()), two(time.minute()), two(time.second()),
        Locale.dayName(date.dayOfWeek(), QLocale::LongFormat), two(date.day()),
        Locale.standaloneMonthName(date.month(), QLocale::LongFormat),
        u"%1"_s.arg(date.year(), 4, 10, QChar(u'0')));
}

qint32 TForm1::StrToInt(const QString &Text)
{
    bool ok = false;
    const int value = Text.toInt(&ok, 10);
    // toInt() forgives surrounding blanks; the conversion does not.
    if (!ok || Text.front().isSpace() || Text.back().isSpace())
        Raise(u"'%1' is not a valid integer value"_s.arg(Text));
    return value;
}

QString TForm1::MemoText(const QPlainTextEdit *Memo)
{
    QString text = Memo->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    text.replace(u"\n"_s, u"\r\n"_s);
    return text;
}

void TForm1::SetMemoText(QPlainTextEdit *Memo, const QString &Text)
{
    QString text = Text;
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    Memo->setPlainText(text);
}

void TForm1::ConnectHandlers()
{
    connect(ui.BitBtn1, &QAbstractButton::clicked, this, Guarded(this, &TForm1::BitBtn1Click));
    connect(ui.BitBtn2, &QAbstractButton::clicked, this, Guarded(this, &TForm1::BitBtn2Click));
    connect(ui.BitBtn3, &QAbstractButton::clicked, this, Guarded(this, &TForm1::BitBtn3Click));
    connect(ui.BitBtn4, &QAbstractButton::clicked, this, Guarded(this, &TForm1::BitBtn4Click));
    connect(ui.BitBtn5, &QAbstractButton::clicked, this, Guarded(this, &TForm1::BitBtn5Click));
    connect(ui.BitBtn6, &QAbstractButton::clicked, this, Guarded(this, &TForm1::BitBtn6Click));
    connect(ui.But2, &QAbstractButton::clicked, this, Guarded(this, &TForm1::But2Click));
    connect(ui.But4, &QAbstractButton::clicked, this, Guarded(this, &TForm1::But4Click));
    connect(ui.Trans, &QPlainTextEdit::textChanged, this, Guarded(this, &TForm1::TransChange));
    connect(ui.Memo2, &QPlainTextEdit::textChanged, this, Guarded(this, &TForm1::Memo2Change));
    connect(ui.Edit1, &QLineEdit::textChanged, this, Guarded(this, &TForm1::Edit1Change));
    connect(FTimer1, &QTimer::timeout, this, Guarded(this, &TForm1::Timer1Timer));

    for (QWidget *control : {static_cast<QWidget *>(ui.Edit1), static_cast<QWidget *>(ui.Edit2),
                             static_cast<QWidget *>(ui.Memo2), static_cast<QWidget *>(ui.But2),
                             static_cast<QWidget *>(ui.But4)})
        control->installEventFilter(this);

    FRozmowca1->OnConnect = [this](QObject *Sender, TCustomWinSocket *Socket) {
        ErrorReporter::guard([&] { Rozmowca1Connect(Sender, Socket); });
    };
    FRozmowca1->OnConnecting = [this](QObject *Sender, TCustomWinSocket *Socket) {
        ErrorReporter::guard([&] { Rozmowca1Connecting(Sender, Socket); });
    };
    FRozmowca1->OnDisconnect = [this](QObject *Sender, TCustomWinSocket *Socket) {
        ErrorReporter::guard([&] { Rozmowca1Disconnect(Sender, Socket); });
    };
    FRozmowca1->OnDisconnecting = [this](QObject *Sender) {
        ErrorReporter::guard([&] { Rozmowca1Disconnecting(Sender); });
    };
    FRozmowca1->OnLoginFailed = [this](QObject *Sender) {
        ErrorReporter::guard([&] { Rozmowca1LoginFailed(Sender); });
    };
    FRozmowca1->OnReceiveMsg = [this](QObject *Sender, quint32 UID, const QByteArray &HTMLMessage,
                                      const QByteArray &PlainMessage,
                                      const QByteArray &Attributes, TDateTime Time,
                                      const QList<quint32> &Conference) {
        ErrorReporter::guard([&] {
            Rozmowca1ReceiveMsg(Sender, UID, HTMLMessage, PlainMessage, Attributes, Time,
                                Conference);
        });
    };
}

bool TForm1::eventFilter(QObject *Watched, QEvent *Event)
{
    try {
        if (FilterEvent(Watched, Event))
            return true;
    } catch (...) {
        ErrorReporter::reportCurrentException();
        // A key handler that fails swallows its character.
        if (Event->type() == QEvent::KeyPress)
            return true;
    }
    return QWidget::eventFilter(Watched, Event);
}

bool TForm1::FilterEvent(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::KeyPress: {
        void (TForm1::*handler)(QChar &) = nullptr;
        if (Watched == ui.Edit1)
            handler = &TForm1::Edit1KeyPress;
        else if (Watched == ui.Edit2)
            handler = &TForm1::Edit2KeyPress;
        else if (Watched == ui.Memo2)
            handler = &TForm1::Memo2KeyPress;
        if (!handler)
            return false;
        const QString typed = TypedText(static_cast<QKeyEvent *>(Event));
        for (QChar key : typed) {
            (this->*handler)(key);
            if (key.isNull())
                return true;
        }
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (Watched == ui.But2)
            But2MouseDown();
        else if (Watched == ui.But4)
            But4MouseDown();
        return false;
    case QEvent::MouseMove:
        if (Watched == ui.But2)
            But2MouseMove();
        else if (Watched == ui.But4)
            But4MouseMove();
        return false;
    default:
        return false;
    }
}

// ---- Start-up --------------------------------------------------------------------------------

void TForm1::FormCreate()
{
    FArchiveFileName = ArchiveNameFor(QDateTime::currentDateTime());
    ui.But2->setToolTip(MemoText(ui.Trans));
    // A failed archive does not keep the settings from loading: a later save would otherwise
    // write the defaults over them.
    ErrorReporter::guard([this] {
        if (!QFileInfo::exists(ArchivePath()))
            SaveArchive();
    });
    ErrorReporter::guard([this] { LoadSettings(); });
}

QString TForm1::SettingsPath() const
{
    return QDir(FProgramFolder).filePath(u"settings.cfg"_s);
}

void TForm1::LoadSettings()
{
    const QString path = SettingsPath();
    if (!QFileInfo::exists(path))
        return;

    TSettings settings;
    const TSettings::ReadResult result = settings.load(path);
    QString storeError;
    if (result.has(TSettings::AutoReply))
        SetMemoText(ui.Trans, Codec::cp1250ToUnicode(settings.autoReply)); // runs TransChange
    if (result.has(TSettings::Number))
        ui.Edit2->setText(Codec::cp1250ToUnicode(settings.number));
    if (result.has(TSettings::PasswordLine)) {
        if (!settings.passwordLine.isEmpty()) {
            ui.Edit4->setText(Codec::cp1250ToUnicode(settings.password()));
        } else {
            // The window is not up yet; a store that does not answer gives an error, not a hang.
            const TCredentials::ReadResult stored =
                FCredentials->readPasswordAndWait(StartupStoreTimeoutMs);
            ui.Edit4->setText(stored.password);
            storeError = stored.error;
        }
    }
    if (result.has(TSettings::Description))
        ui.Edit5->setText(Codec::cp1250ToUnicode(settings.description));
    if (result.has(TSettings::Sound))
        ui.dzwiek->setChecked(settings.sound);
    if (result.has(TSettings::Archive))
        ui.Ar->setChecked(settings.archive);
    if (result.has(TSettings::Enter))
        ui.Ent->setChecked(settings.enter);

    // Always, also after a failed step: the kept password goes into the password box, and only
    // then are the errors reported.
    BitBtn4Click();
    if (!storeError.isEmpty())
        ErrorReporter::report(storeError);
    if (!result.ok())
        Raise(result.error);
}

// ---- Connection control ----------------------------------------------------------------------

void TForm1::BitBtn1Click()
{
    ui.Edit4->clear();
    if (ui.Edit2->text().isEmpty()) {
        Notifier::current()->notice(u"Nie wpisano numeru"_s);
        return;
    }
    ui.Edit4->setText(ui.Edit3->text());
    if (ui.Edit3->text().isEmpty())
        return;
    FRozmowca1->SetUID(quint32(StrToInt(ui.Edit2->text())));
    FRozmowca1->SetPassword(Codec::unicodeToCp1250(ui.Edit3->text()));
    FRozmowca1->SetStatus(gsAvailable);
}

void TForm1::Edit2KeyPress(QChar &Key)
{
    if (Key != QChar(8) && Key != QChar(13) && !(Key >= u'0' && Key <= u'9'))
        Key = QChar(0);
}

void TForm1::BitBtn5Click()
{
    SetStatusText(u"Opis : "_s + ui.Edit5->text());
    FRozmowca1->SetDescription(Codec::unicodeToCp1250(ui.Edit5->text()).left(255));
}

void TForm1::Rozmowca1Connect(QObject *, TCustomWinSocket *)
{
    BitBtn5Click();
    SetCaption(u" - połączony"_s);
    LoadIcon();
}

void TForm1::Rozmowca1Connecting(QObject *, TCustomWinSocket *)
{
    SetCaption(u" - Trwa łączenie..."_s);
}

void TForm1::Rozmowca1Disconnect(QObject *, TCustomWinSocket *) {}

void TForm1::Rozmowca1Disconnecting(QObject *)
{
    SetCaption(u" -Trwa przerwanie połączenia"_s);
}

void TForm1::Rozmowca1LoginFailed(QObject *)
{
    SetCaption(u" - błędne hasło lub login"_s);
}

void TForm1::SetCaption(const QString &Suffix)
{
    setWindowTitle(ui.Edit2->text() + Suffix);
}

void TForm1::LoadIcon()
{
    // A bare name: looked up in the working directory.
    const QString path = QDir::current().absoluteFilePath(u"gadu.ico"_s);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Raise(u"Cannot open file \"%1\". %2"_s.arg(Native(path), file.errorString()));
    QImageReader reader(&file, "ico");
    QIcon icon;
    const int count = qMax(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (image.isNull())
            break;
        icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull())
        Raise(u"Cannot read icon \"%1\". %2"_s.arg(Native(path), reader.errorString()));
    setWindowIcon(icon);
}

// ---- Incoming messages and the auto-reply ----------------------------------------------------

void TForm1::Rozmowca1ReceiveMsg(QObject *, quint32 UID, const QByteArray &,
                                 const QByteArray &PlainMessage, const QByteArray &, TDateTime,
                                 const QList<quint32> &)
{
    // The sender becomes the recipient first, so the auto-reply answers the one who wrote.
    // The number is kept bit for bit: above 2147483647 it shows negative in the box.
    FRecipientUID = qint32(UID);
    ui.Edit1->setText(QString::number(FRecipientUID));
    // The lines of one message are laid out once, together.
    const ConversationView::Batch batch(*FView);

    But2Click();
    if (ui.dzwiek->isChecked())
        PlayMessageSound();
    const QString time = TimeText(QDateTime::currentDateTime());
    FView->SetColor(ViewColors::clHotLight);
    FView->AppendLine(u"Odebrano :"_s + time);
    FView->SetBold();
    FView->AppendLine(u"<"_s + QString::number(UID) + u"> :="_s
                      + Codec::cp1250ToUnicode(PlainMessage));

    if (ui.Ar->isChecked()) {
        // Enabling a running timer does not restart it: the notice of a burst ends 3 s after
        // its first message.
        if (!FTimer1->isActive())
            FTimer1->start();
        // Saved, and the notice shown, as soon as this turn of the event loop is over: a burst
        // of messages read from the network at once costs one save.
        FArchiveNoticePending = true;
        RequestArchiveSave();
    }
    if (!ui.Ar->isChecked()) {
        if (!FTimer1->isActive())
            FTimer1->start();
        SetStatusText(u"[ARCHIWUM WYŁĄCZONE]"_s);
    }
}

void TForm1::But2Click()
{
    if (!ui.Rad1->isChecked())
        return;
    FRozmowca1->SendMsg(quint32(FRecipientUID), Codec::unicodeToCp1250(MemoText(ui.Trans)));
    FView->SetColor(ViewColors::clBlue);
    FView->AppendLine(u"WYSŁANO AUTO-ODPOWIEDŹ  ("_s + MemoText(ui.Trans) + u")"_s);
}

void TForm1::TransChange()
{
    ui.But2->setToolTip(MemoText(ui.Trans));
}

void TForm1::But2MouseDown()
{
    SetBoxColor(ui.Trans, ViewColors::clLime);
}

void TForm1::But2MouseMove()
{
    SetBoxColor(ui.Trans, ViewColors::clWhite);
}

void TForm1::PlayMessageSound()
{
    // A bare name: looked up in the working directory. The sound plays on its own; the
    // window does not wait for it.
    const QString path = QDir::current().absoluteFilePath(u"message.wav"_s);
    if (!QFileInfo::exists(path)) {
        QApplication::beep();
        return;
    }
    if (!FSound) {
        FSound = new QSoundEffect(this);
        connect(FSound, &QSoundEffect::statusChanged, this, [this] {
            if (FSound->status() == QSoundEffect::Error)
                QApplication::beep();
        });
    }
    const QUrl source = QUrl::fromLocalFile(path);
    if (FSound->source() != source)
        FSound->setSource(source);
    FSound->play();
}

// ---- Manual sending --------------------------------------------------------------------------

void TForm1::But4Click()
{
    const ConversationView::Batch batch(*FView);
    FView->SetColor(ViewColors::clHotLight);
    const QString time = TimeText(QDateTime::currentDateTime());
    const QString text = MemoText(ui.Memo2);
    const qint32 recipient = StrToInt(ui.Edit1->text());
    FRozmowca1->SendMsg(quint32(recipient), Codec::unicodeToCp1250(text));
    FView->AppendLine(u"Wysłano:"_s + time);
    FView->SetBold();
    FView->SetColor(ViewColors::clPurple);
    FView->AppendLine(MemoText(ui.Memo2));
    ui.Memo2->clear();
    // Saved once this send's lines are in the view, so the file holds the message just sent.
    if (ui.Ar->isChecked())
        SaveArchive();
}

void TForm1::Memo2Change()
{
    ui.But4->setToolTip(MemoText(ui.Memo2));
}

void TForm1::Memo2KeyPress(QChar &Key)
{
    if (Key == QChar(13) && ui.Ent->isChecked()) {
        Key = QChar(0);
        But4Click();
    }
}

void TForm1::Edit1Change()
{
    if (ui.Edit1->text().isEmpty()) {
        ui.Edit1->setText(u"0"_s);
        return;
    }
    FRecipientUID = StrToInt(ui.Edit1->text());
}

void TForm1::Edit1KeyPress(QChar &Key)
{
    if (Key != QChar(8) && Key != QChar(13) && !(Key >= u'0' && Key <= u'9'))
        Key = QChar(0);
}

void TForm1::But4MouseDown()
{
    SetBoxColor(ui.Memo2, ViewColors::clLime);
}

void TForm1::But4MouseMove()
{
    SetBoxColor(ui.Memo2, ViewColors::clWhite);
}

// ---- The archive -----------------------------------------------------------------------------

void TForm1::RequestArchiveSave()
{
    if (FArchiveSavePending)
        return;
    FArchiveSavePending = true;
    QMetaObject::invokeMethod(
        this, [this] { ErrorReporter::guard([this] { FlushArchive(); }); },
        Qt::QueuedConnection);
}

void TForm1::FlushArchive()
{
    const bool notice = std::exchange(FArchiveNoticePending, false);
    if (FArchiveSavePending)
        SaveArchive();
    if (notice)
        SetStatusText(u"[Zapisano w Archiwum] Plik : "_s + FArchiveFileName);
}

void TForm1::SaveArchive()
{
    FArchiveSavePending = false;
    const QString path = ArchivePath();
    const QByteArray rtf = FArchiveWriter->write();
    // Written whole to a new file that then takes the old one's place: a crash never leaves a
    // half-written archive. Unbuffered, so that a write the disk refuses fails here: Qt's commit()
    // does not check the flush of a buffered write, and would put the cut file in the old one's
    // place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        Raise(u"Cannot create file \"%1\". %2"_s.arg(Native(path), file.errorString()));
    if (file.write(rtf) != rtf.size() || !file.commit())
        Raise(u"Failed to Save Stream"_s);
}

void TForm1::BitBtn3Click()
{
    const QString name = FOpenDialog1(this, OpenDialog1Filter());
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        Raise(u"Cannot open file \"%1\". %2"_s.arg(Native(name), file.errorString()));
    // Larger than the reader takes: not read into memory at all.
    if (file.size() > TRtfReader::MaxInputSize)
        Raise(u"Failed to Load Stream"_s);
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Raise(u"Failed to Load Stream"_s);
    QTextDocument document;
    TRtfReader::read(data, document);
    FView->Replace(document);
}

void TForm1::Timer1Timer()
{
    SetStatusText(u"Opis :"_s + Codec::cp1250ToUnicode(FRozmowca1->Description()));
    FTimer1->stop();
}

void TForm1::SetStatusText(const QString &Text)
{
    ui.StatusBar1->showMessage(Text);
}

// ---- Settings and the Info window ------------------------------------------------------------

void TForm1::BitBtn2Click()
{
    TSettings settings;
    settings.sound = ui.dzwiek->isChecked();
    settings.archive = ui.Ar->isChecked();
    settings.enter = ui.Ent->isChecked();
    settings.autoReply = Codec::unicodeToCp1250(MemoText(ui.Trans));
    settings.number = Codec::unicodeToCp1250(ui.Edit2->text());
    settings.description = Codec::unicodeToCp1250(ui.Edit5->text());
    if (const QString error = settings.save(SettingsPath()); !error.isEmpty())
        Raise(error);

    // The password of the last "Loguj" (or the loaded one) goes to the credential store, never
    // into the file; an empty one removes the entry. The notice waits for the store's answer.
    FCredentials->writePassword(ui.Edit4->text(), [](const QString &error) {
        if (error.isEmpty())
            Notifier::current()->notice(u"Zapisano Obecne Ustawienia"_s);
        else
            ErrorReporter::report(error);
    });
}

void TForm1::BitBtn4Click()
{
    ui.Edit3->setText(ui.Edit3->text() + ui.Edit4->text());
}

void TForm1::BitBtn6Click()
{
    // The program creates the Info window hidden at start; a window built without one gets it
    // here. Showing a window that is already shown neither moves it nor brings it to the front.
    auto *info = findChild<TForm2 *>(QString(), Qt::FindDirectChildrenOnly);
    if (!info) {
        info = new TForm2(this);
        info->setAttribute(Qt::WA_QuitOnClose, false);
    }
    info->show();
}
