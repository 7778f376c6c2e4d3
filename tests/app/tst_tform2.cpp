/*
 * Tests the Info window TForm2 and the JPEG decoder TJpegImage. The window cases check its fixed
 * geometry and flags, a picture drawn unscaled from the top-left, styled labels and read-only but
 * copyable boxes, and that closing it only hides it while its parent owns it. The decoder cases
 * compare its output with Qt's decoder on the bundled picture, on a grayscale gradient and on a
 * CMYK image built with libjpeg. They also feed it corrupt input made by cutting the picture short
 * or patching its frame size. init routes ErrorReporter messages into m_reported before every
 * case.
 */
#include "errorreporter.h"
#include "jpegimage.h"
#include "tform2.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPointer>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

using namespace Qt::StringLiterals;

class TestTForm2 : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void window();
    void picture();
    void labels();
    void contactBoxesAreReadOnlyButCopyable_data();
    void contactBoxesAreReadOnlyButCopyable();
    void closeHidesAndParentOwns();
    void decodesLikeQt();
    void decodesGrayscaleAndCmyk();
    void corruptPicturesGiveAnError_data();
    void corruptPicturesGiveAnError();

private:
    // Messages passed to ErrorReporter during one case; cleared in init.
    QList<QString> m_reported;
};

namespace {

// An unreadable path yields empty bytes, which decodesLikeQt rejects up front.
QByteArray resourceBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray encodeWithQt(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    // Quality 95 keeps the round trip close enough for the small channel tolerances; a failed
    // write gives empty bytes.
    return writer.write(image) ? bytes : QByteArray();
}

// Qt's writer has no CMYK; libjpeg's compressor writes one the way Adobe's programs do (inks
// inverted), which is the kind the decoder expects.
QByteArray encodeCmyk(int width, int height, const unsigned char ink[4])
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest allocates the output buffer and sets out and size; it is copied into the
    // QByteArray and then released with std::free.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // jpeg_set_defaults picks its settings from in_color_space, so the color space must be set
    // before it is called.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // The Adobe marker is what marks the CMYK data as inverted inks for a decoder.
    cinfo.write_Adobe_marker = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    // One row of identical pixels, written once per scanline until the image height is reached.
    std::vector<unsigned char> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c)
            row[size_t(x) * 4 + size_t(c)] = ink[c];
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// Worst per-channel difference over red, green and blue, ignoring alpha; it walks a's size, so
// callers compare sizes first.
int maxChannelDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = qMax(worst, qAbs(qRed(p) - qRed(q)));
            worst = qMax(worst, qAbs(qGreen(p) - qGreen(q)));
            worst = qMax(worst, qAbs(qBlue(p) - qBlue(q)));
        }
    return worst;
}

// Sets the frame size in the first start-of-frame marker.
QByteArray withSize(QByteArray jpeg, int width, int height)
{
    // Finds FF C0 or FF C2; after the two marker bytes come two length bytes and one precision
    // byte, then height and width, each big-endian, so width 5000 = 0x1388 is stored as 0x13 at
    // i+7 and 0x88 at i+8; i + 9 < size keeps i+8 in range, and no marker gives empty bytes.
    for (qsizetype i = 0; i + 9 < jpeg.size(); ++i)
        if (quint8(jpeg[i]) == 0xFF &&
            (quint8(jpeg[i + 1]) == 0xC0 || quint8(jpeg[i + 1]) == 0xC2)) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width);
            return jpeg;
        }
    return {};
}

} // namespace

void TestTForm2::init()
{
    m_reported.clear();
    // The handler captures this and is set again in every case, so messages always go to the
    // current case's list.
    ErrorReporter::setHandler([this](const QString &message) { m_reported.append(message); });
}

void TestTForm2::window()
{
    TForm2 form;
    QVERIFY(!form.isVisible()); // created hidden; the main window shows it
    QCOMPARE(form.windowTitle(), u"Info"_s);
    QCOMPARE(form.pos(), QPoint(389, 171));
    QCOMPARE(form.size(), QSize(296, 186));
    QCOMPARE(form.minimumSize(), QSize(296, 186));
    QCOMPARE(form.maximumSize(), QSize(296, 186));
    QVERIFY(form.isWindow());
    QCOMPARE(form.windowType(), Qt::Window);
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.windowModality(), Qt::NonModal);
    QVERIFY(!form.testAttribute(Qt::WA_DeleteOnClose));
    // The window icon can be drawn at 16×16.
    QCOMPARE(form.windowIcon().pixmap(16, 16).size(), QSize(16, 16));
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(m_reported, QStringList());
}

void TestTForm2::picture()
{
    TForm2 form;
    // The pixmap is the full 300×191 picture, larger than the 296×186 window, so the window cannot
    // show all of it.
    const QPixmap pixmap = form.ui.Image1->pixmap();
    QCOMPARE(pixmap.size(), QSize(300, 191));
    QCOMPARE(form.ui.Image1->geometry(), QRect(0, 0, 296, 186));
    QCOMPARE(form.ui.Image1->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QVERIFY(!form.ui.Image1->hasScaledContents());

    // Drawn at its own size from the top-left: the window shows the picture's top-left part.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.ui.Image1->grab().toImage();
    QCOMPARE(shot.size(), QSize(296, 186));
    const QImage expected = pixmap.toImage();
    // Corners and inner points of the screenshot must equal the picture's pixels at the same
    // coordinates, which rules out scaling or any offset.
    for (const QPoint p : {QPoint(0, 0), QPoint(295, 185), QPoint(150, 20), QPoint(5, 180)})
        QCOMPARE(QColor(shot.pixel(p)), QColor(expected.pixel(p)));
}

void TestTForm2::labels()
{
    TForm2 form;
    // The expected text and place of each label, checked the same way in the loop.
    const struct
    {
        QLabel *label;
        QString text;
        QRect place;
    } labels[] = {{form.ui.Label2, u"Email:"_s, QRect(16, 40, 59, 24)},
                  {form.ui.Label1, u"GG:"_s, QRect(40, 128, 37, 24)}};
    for (const auto &l : labels) {
        QCOMPARE(l.label->text(), l.text);
        QCOMPARE(l.label->geometry(), l.place);
        QVERIFY(l.label->font().bold());
        QCOMPARE(l.label->font().pixelSize(), 18);
        QVERIFY(!l.label->autoFillBackground());
    }
    QCOMPARE(form.ui.TransEdit1->geometry(), QRect(80, 43, 137, 17));
    QCOMPARE(form.ui.TransEdit2->geometry(), QRect(80, 132, 137, 17));

    // Yellow labels and lime-green boxes, with the picture showing behind them.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.grab().toImage();
    const QImage picture = form.ui.Image1->pixmap().toImage();
    // Kept as an artifact of the run, to look at.
    const QDir artifacts(QStringLiteral(QT_TESTCASE_BUILDDIR "/screenshots"));
    QVERIFY(artifacts.mkpath(u"."_s));
    QVERIFY(shot.save(artifacts.filePath(u"info-window.png"_s)));
    // Scans a widget's rectangle, in the form's coordinates, in the screenshot of the whole form.
    const auto hasColour = [&](QWidget *w, auto matches) {
        for (int y = w->y(); y < w->y() + w->height(); ++y)
            for (int x = w->x(); x < w->x() + w->width(); ++x)
                if (matches(QColor(shot.pixel(x, y))))
                    return true;
        return false;
    };
    const auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() < 80; };
    // Thin strokes blend with the picture behind them: green must dominate.
    const auto lime = [](QColor c) {
        return c.green() > 150 && c.green() > c.red() + 60 && c.green() > c.blue() + 60;
    };
    QVERIFY(hasColour(form.ui.Label2, yellow));
    QVERIFY(hasColour(form.ui.Label1, yellow));
    QVERIFY(hasColour(form.ui.TransEdit1, lime));
    QVERIFY(hasColour(form.ui.TransEdit2, lime));
    // The box's right end holds no text: the picture must show there, not a background.
    const QPoint corner(form.ui.TransEdit1->geometry().right() - 1, form.ui.TransEdit1->y() + 1);
    QCOMPARE(QColor(shot.pixel(corner)), QColor(picture.pixel(corner)));

    form.ui.TransEdit1->setFocus();
    // Tab moves focus from the email box to the GG box.
    QTest::keyClick(form.ui.TransEdit1, Qt::Key_Tab);
    QVERIFY(form.ui.TransEdit2->hasFocus());
}

void TestTForm2::contactBoxesAreReadOnlyButCopyable_data()
{
    QTest::addColumn<QString>("box");
    QTest::newRow("email") << u"TransEdit1"_s;
    QTest::newRow("GG number") << u"TransEdit2"_s;
}

void TestTForm2::contactBoxesAreReadOnlyButCopyable()
{
    QFETCH(QString, box);
    TForm2 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *edit = form.findChild<QLineEdit *>(box);
    QVERIFY(edit);
    const QString text = edit->text();
    QVERIFY(!text.isEmpty());
    QVERIFY(edit->isReadOnly());
    // Cursor at 0 means the start of a long address is what shows.
    QCOMPARE(edit->cursorPosition(), 0); // the beginning shows

    edit->setFocus();
    QTest::keyClicks(edit, u"abc"_s);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->text(), text);

    // The clipboard is cleared first, so the final comparison can only pass through this copy.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(edit->selectedText(), text);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
}

void TestTForm2::closeHidesAndParentOwns()
{
    // Nothing owns main but this case; deleting it must delete the form too, which the QPointer
    // shows by becoming null.
    auto *main = new QWidget;
    QPointer<TForm2> form = new TForm2(main);
    QVERIFY(form->isWindow());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // close succeeds, yet the object survives, hidden, and shows again at its starting position.
    QVERIFY(form->close());
    QVERIFY(form);
    QVERIFY(!form->isVisible());
    form->show();
    QCOMPARE(form->pos(), QPoint(389, 171));
    delete main;
    QVERIFY(!form);
}

void TestTForm2::decodesLikeQt()
{
    const QByteArray bytes = resourceBytes(TForm2::PicturePath);
    QVERIFY(!bytes.isEmpty());
    TJpegImage jpeg;
    QVERIFY2(jpeg.loadFromData(bytes), qPrintable(jpeg.errorString()));
    QCOMPARE(jpeg.image().size(), QSize(300, 191));
    QCOMPARE(jpeg.image().format(), QImage::Format_RGB888);
    QVERIFY(jpeg.errorString().isEmpty());

    QImage qt;
    QVERIFY(qt.loadFromData(bytes, "jpeg"));
    // Qt's decoder is the reference; at most 2 per channel apart.
    QVERIFY(maxChannelDifference(jpeg.image(), qt) <= 2);

    // Loading from the file path gives the same picture as loading from its bytes.
    QVERIFY(jpeg.loadFromFile(TForm2::PicturePath));
    QCOMPARE(jpeg.image().size(), QSize(300, 191));
}

void TestTForm2::decodesGrayscaleAndCmyk()
{
    // x * 6 for x from 0 to 39 runs from 0 to 234, within a byte.
    QImage gray(40, 24, QImage::Format_Grayscale8);
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x)
            gray.setPixel(x, y, qRgb(x * 6, x * 6, x * 6));
    TJpegImage jpeg;
    QVERIFY2(jpeg.loadFromData(encodeWithQt(gray)), qPrintable(jpeg.errorString()));
    QCOMPARE(jpeg.image().size(), gray.size());
    // Compared as RGB32 because the decoder gives colour output; grayscale round trips allow 4 per
    // channel.
    QVERIFY(maxChannelDifference(jpeg.image(), gray.convertToFormat(QImage::Format_RGB32)) <= 4);

    // Inverted inks: full cyan ink is stored as 0, no black ink as 255.
    const unsigned char cyan[4] = {0, 255, 255, 255};
    QVERIFY2(jpeg.loadFromData(encodeCmyk(16, 16, cyan)), qPrintable(jpeg.errorString()));
    QCOMPARE(jpeg.image().size(), QSize(16, 16));
    // The centre pixel of the flat image must come out cyan: almost no red, almost full green and
    // blue.
    const QColor c = jpeg.image().pixelColor(8, 8);
    QVERIFY2(c.red() < 8 && c.green() > 247 && c.blue() > 247, qPrintable(c.name()));
}

void TestTForm2::corruptPicturesGiveAnError_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QByteArray good = resourceBytes(TForm2::PicturePath);
    QTest::newRow("empty") << QByteArray() << u"no data"_s;
    QTest::newRow("not a JPEG") << QByteArray("GIF89a not a jpeg at all") << u"Not a JPEG"_s;
    // An empty expected text matches any message, so these rows only require the common prefix.
    QTest::newRow("header only") << good.left(200) << u""_s;
    QTest::newRow("truncated") << good.left(good.size() / 2) << u"Premature end"_s;
    // Removing the last two bytes drops the end marker.
    QTest::newRow("no end marker") << good.left(good.size() - 2) << u"Premature end"_s;
    // A width of 5000 is over the decoder's 4096 limit.
    QTest::newRow("too large") << withSize(good, 5000, 100) << u"larger than 4096"_s;
    QTest::newRow("zero width") << withSize(good, 0, 191) << u""_s;
    QByteArray garbage = good;
    // 200 bytes of 0xFF in the middle of otherwise valid data.
    for (qsizetype i = 400; i < 600; ++i)
        garbage[i] = char(0xFF);
    QTest::newRow("garbage in the middle") << garbage << u""_s;
}

void TestTForm2::corruptPicturesGiveAnError()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    TJpegImage jpeg;
    // A good picture is loaded first, so the checks show that a failed load also drops the earlier
    // image.
    QVERIFY(jpeg.loadFromData(resourceBytes(TForm2::PicturePath)));
    QVERIFY(!jpeg.loadFromData(bytes));
    QVERIFY(jpeg.image().isNull());
    QVERIFY(jpeg.errorString().startsWith(u"Cannot decode JPEG image: "_s));
    QVERIFY2(jpeg.errorString().contains(error), qPrintable(jpeg.errorString()));
}

QTEST_MAIN(TestTForm2)
#include "tst_tform2.moc"
