#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// A JPEG picture decoded with libjpeg: the header is read, then the scanlines are decoded into an
// RGB888 image. Colour, grayscale and CMYK pictures are accepted; anything libjpeg rejects or
// warns about (truncated or corrupt data), and pictures larger than MaxDimension on a side, give
// an error instead of an image.
class TJpegImage
{
public:
    static constexpr int MaxDimension = 4096;

    bool loadFromData(const QByteArray &data);
    // Reads the whole file first; resource paths (":/...") work too.
    bool loadFromFile(const QString &path);

    const QImage &image() const { return m_image; }
    QString errorString() const { return m_error; }

private:
    QImage m_image;
    QString m_error;
};
