#include "tform2.h"

#include "errorreporter.h"
#include "jpegimage.h"

#include <QIcon>
#include <QPixmap>

TForm2::TForm2(QWidget *parent)
    // A window of its own (not a dialog kept above the main window), with a close box only.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    ui.setupUi(this);
    setFixedSize(296, 186);
    move(389, 171);
    setWindowIcon(QIcon(QStringLiteral(":/icons/sun.svg")));

    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    QFont labelFont = font;
    labelFont.setPixelSize(18);
    labelFont.setBold(true);
    ui.Label1->setFont(labelFont);
    ui.Label2->setFont(labelFont);
    // Show the beginning of a detail that is wider than its box.
    ui.TransEdit1->setCursorPosition(0);
    ui.TransEdit2->setCursorPosition(0);

    // The picture is drawn at its own size from the top-left corner; the window cuts off its
    // right and bottom edges.
    TJpegImage picture;
    if (picture.loadFromFile(PicturePath))
        ui.Image1->setPixmap(QPixmap::fromImage(picture.image()));
    else
        ErrorReporter::report(picture.errorString());
}
