// Draws the program's own pictures, default window icon and sound once (the small control
// icons are hand-written SVG); the results are committed under
// app/resources/. Run it again only to change them:
//   cmake --build <build> --target zastepca_make_resources
//   <build>/app/zastepca_make_resources app/resources
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

bool save(const QImage &image, const QString &path, const QByteArray &format, int quality = -1)
{
    QImageWriter writer(path, format);
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    return true;
}

QImage canvas(int w, int h)
{
    // Premultiplied ARGB filled with transparent, so the icon's corners outside the drawing stay
    // see-through.
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void drawSun(QPainter &p, QPointF c, qreal r, int rays, qreal rayLength, bool face)
{
    // save and restore leave the caller's pen and brush as they were.
    p.save();
    p.setPen(QPen(QColor(0xff, 0xc8, 0x00), r * 0.22, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < rays; ++i) {
        // The rays are spread evenly; with 12 rays they are 30° apart. Each ray runs from 1.2 r to
        // r + rayLength, which leaves a gap between the rays and the disc.
        const qreal a = 2 * M_PI * i / rays;
        const QPointF d(qCos(a), qSin(a));
        p.drawLine(c + d * (r * 1.2), c + d * (r + rayLength));
    }
    // Placing the gradient's centre up and to the left puts the bright spot there.
    QRadialGradient body(c - QPointF(r * 0.3, r * 0.3), r * 1.3);
    body.setColorAt(0, QColor(0xff, 0xfa, 0x90));
    body.setColorAt(1, QColor(0xff, 0xc0, 0x00));
    // The outline is at least one pixel wide, however small the sun.
    p.setPen(QPen(QColor(0xc8, 0x8a, 0x00), qMax<qreal>(1, r * 0.08)));
    p.setBrush(body);
    p.drawEllipse(c, r, r);
    if (face) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x5a, 0x32, 0x00));
        p.drawEllipse(c + QPointF(-r * 0.35, -r * 0.25), r * 0.12, r * 0.15);
        p.drawEllipse(c + QPointF(r * 0.35, -r * 0.25), r * 0.12, r * 0.15);
        p.setPen(
            QPen(QColor(0x5a, 0x32, 0x00), qMax<qreal>(1, r * 0.12), Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt's arc angles are in sixteenths of a degree. Starting at -20° and sweeping a further
        // -140° draws the lower part of the circle as the smile.
        p.drawArc(QRectF(c.x() - r * 0.55, c.y() - r * 0.45, r * 1.1, r * 1.0), -20 * 16,
                  -140 * 16);
    }
    p.restore();
}

// The Info window's picture: an evening sky with a smiling sun over dark hills; dark enough on
// the left for the yellow labels and the green contact details.
QImage infoPicture()
{
    // An opaque format is enough, since the sky gradient covers every pixel.
    QImage image(300, 191, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 191);
    sky.setColorAt(0, QColor(0x0b, 0x10, 0x3a));
    sky.setColorAt(0.55, QColor(0x3a, 0x1f, 0x5c));
    sky.setColorAt(0.85, QColor(0xc0, 0x5a, 0x3a));
    sky.setColorAt(1, QColor(0xe8, 0x9a, 0x3c));
    p.fillRect(image.rect(), sky);

    p.setPen(Qt::NoPen);
    // White at alpha 170 lets the sky show through the stars.
    p.setBrush(QColor(0xff, 0xff, 0xff, 170));
    const QPointF stars[] = {{20, 14},  {64, 26},  {110, 10}, {150, 34}, {190, 16},  {30, 90},
                             {128, 70}, {176, 96}, {12, 60},  {96, 104}, {280, 150}, {140, 120}};
    for (const QPointF &s : stars)
        p.drawEllipse(s, 1.1, 1.1);

    // With radius 26 and rays 14 long, the sun reaches 40 pixels from (245, 62).
    drawSun(p, QPointF(245, 62), 26, 12, 14, true);

    QPainterPath hills;
    // The path starts and ends on the bottom edge, so the filled hills meet the picture's lower
    // border.
    hills.moveTo(0, 191);
    hills.lineTo(0, 160);
    hills.cubicTo(60, 140, 110, 175, 170, 158);
    hills.cubicTo(220, 145, 260, 150, 300, 165);
    hills.lineTo(300, 191);
    hills.closeSubpath();
    p.setBrush(QColor(0x10, 0x24, 0x18));
    p.drawPath(hills);
    return image;
}

// The default window icon shown once connected: a green speech bubble with a white "Z".
QImage connectedIcon(int size)
{
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing uses 32 units a side; at size 32 the scale is 1.
    p.scale(size / 32.0, size / 32.0);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(2, 3, 28, 21), 7, 7);
    QPainterPath tail;
    tail.moveTo(8, 22);
    tail.lineTo(6, 30);
    tail.lineTo(15, 23);
    tail.closeSubpath();
    p.setPen(QPen(QColor(0x10, 0x60, 0x10), 1.5));
    p.setBrush(QColor(0x34, 0xb0, 0x34));
    // Uniting the bubble and the tail gives one outline with no seam where they meet.
    p.drawPath(bubble.united(tail));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(
        QPolygonF({QPointF(10, 8.5), QPointF(22, 8.5), QPointF(10, 18.5), QPointF(22, 18.5)}));
    return image;
}

// A short two-note chime, 16-bit PCM mono, 22050 Hz.
QByteArray chime()
{
    const int rate = 22050;
    // 22050 × 6 / 10 = 13230 samples, which is 0.6 s.
    const int samples = rate * 6 / 10;
    QByteArray pcm;
    QDataStream pcmOut(&pcm, QIODevice::WriteOnly);
    pcmOut.setByteOrder(QDataStream::LittleEndian);
    const double notes[] = {1318.51, 1046.50}; // E6, then C6
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        double v = 0;
        for (int n = 0; n < 2; ++n) {
            // The second note starts 0.15 s after the first; the two notes overlap and are summed.
            const double start = n * 0.15;
            if (t < start)
                continue;
            const double u = t - start;
            // Each note rises over 5 ms, decays as e^(-7u) and carries a second harmonic at 0.3
            // strength.
            const double attack = qMin(1.0, u / 0.005);
            v += attack * qExp(-u * 7) *
                 (qSin(2 * M_PI * notes[n] * u) + 0.3 * qSin(4 * M_PI * notes[n] * u));
        }
        // The last 20 ms (441 samples) fade to silence so the sound does not end in a click.
        const double fade = qMin(1.0, double(samples - i) / (rate * 0.02));
        // The sum is scaled to 0.35 of full range and clamped to ±32767, so it never overflows 16
        // bits.
        pcmOut << qint16(qBound(-32767.0, v * fade * 0.35 * 32767, 32767.0));
    }

    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after this field: 36 header bytes plus the samples.
    out << quint32(36 + pcm.size());
    out.writeRawData("WAVEfmt ", 8);
    // The fmt chunk is 16 bytes: PCM (1), one channel, the sample rate, rate × 2 bytes per second,
    // 2 bytes per frame and 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(pcm.size());
    out.writeRawData(pcm.constData(), int(pcm.size()));
    return wav;
}

} // namespace

int main(int argc, char *argv[])
{
    // The platform is set before the application is built, so the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RESOURCE-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // mkpath also creates the folder itself when it is missing.
    for (const auto *sub : {"pictures", "media"})
        dir.mkpath(QLatin1StringView(sub));

    // The && chain stops at the first failure, so later files are not written after an error.
    bool ok = save(infoPicture(), dir.filePath(u"pictures/info.jpg"_s), "jpeg", 90) &&
              save(connectedIcon(32), dir.filePath(u"media/gadu.ico"_s), "ico");
    QFile wav(dir.filePath(u"media/message.wav"_s));
    // A negative write result or a failed flush counts as failure and makes the exit status 1.
    ok = ok && wav.open(QIODevice::WriteOnly) && wav.write(chime()) >= 0 && wav.flush();
    return ok ? 0 : 1;
}
