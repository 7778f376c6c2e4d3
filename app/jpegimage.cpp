#include "jpegimage.h"

#include <QFile>

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>

#include <jpeglib.h>

using namespace Qt::StringLiterals;

namespace {

struct ErrorManager
{
    jpeg_error_mgr pub; // first, so libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg's fatal errors must not return; jump back to decode(), which cleans up.
extern "C" void onError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (level -1) report corrupt data that libjpeg would paper over; they end decoding too.
// Trace messages (level >= 0) are dropped instead of going to stderr.
extern "C" void onMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        onError(cinfo);
}

enum class Outcome { Ok, JpegError, TooLarge, NoMemory };

// Only C data lives in this frame while libjpeg runs (the image is written through a pointer and
// assigned between libjpeg calls), so a longjmp out of libjpeg skips no C++ destructor.
Outcome decode(const unsigned char *data, unsigned long size, QImage *image,
               char (&message)[JMSG_LENGTH_MAX])
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.message[0] = '\0';
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::memcpy(message, err.message, sizeof message);
        return Outcome::JpegError;
    }

    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width > unsigned(TJpegImage::MaxDimension) ||
        cinfo.image_height > unsigned(TJpegImage::MaxDimension)) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::TooLarge;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB; // grayscale is widened to RGB
    jpeg_start_decompress(&cinfo);

    *image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    if (image->isNull()) {
        jpeg_destroy_decompress(&cinfo);
        return Outcome::NoMemory;
    }
    // CMYK rows go through a row from libjpeg's own pool, freed with the decompressor.
    JSAMPARRAY cmykRow = cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                           JPOOL_IMAGE, cinfo.output_width * 4, 1)
                              : nullptr;
    while (cinfo.output_scanline < cinfo.output_height) {
        uchar *out = image->scanLine(int(cinfo.output_scanline));
        JSAMPROW row = cmyk ? cmykRow[0] : out;
        jpeg_read_scanlines(&cinfo, &row, 1);
        if (cmyk) {
            // Adobe's CMYK JPEGs, the common kind, store the inks inverted.
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
                const JSAMPLE *p = row + 4 * x;
                const unsigned k = p[3];
                out[3 * x] = uchar(p[0] * k / 255);
                out[3 * x + 1] = uchar(p[1] * k / 255);
                out[3 * x + 2] = uchar(p[2] * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return Outcome::Ok;
}

} // namespace

bool TJpegImage::loadFromData(const QByteArray &data)
{
    m_image = QImage();
    m_error.clear();
    if (data.isEmpty()) {
        m_error = u"Cannot decode JPEG image: no data"_s;
        return false;
    }

    QImage image;
    char message[JMSG_LENGTH_MAX] = {};
    switch (decode(reinterpret_cast<const unsigned char *>(data.constData()),
                   static_cast<unsigned long>(data.size()), &image, message)) {
    case Outcome::Ok:
        m_image = image;
        return true;
    case Outcome::JpegError:
        m_error = u"Cannot decode JPEG image: %1"_s.arg(QString::fromLocal8Bit(message));
        break;
    case Outcome::TooLarge:
        m_error = u"Cannot decode JPEG image: larger than %1 x %1 pixels"_s.arg(MaxDimension);
        break;
    case Outcome::NoMemory:
        m_error = u"Cannot decode JPEG image: out of memory"_s;
        break;
    }
    return false;
}

bool TJpegImage::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_image = QImage();
        m_error = u"Cannot open file \"%1\". %2"_s.arg(path, file.errorString());
        return false;
    }
    return loadFromData(file.readAll());
}
