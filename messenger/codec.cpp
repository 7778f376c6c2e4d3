#include "codec.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace {

// The upper half of code page 1250. The five unassigned bytes (0x81, 0x83, 0x88, 0x90, 0x98)
// map to the C1 control of the same value, as the platform's converter does, so every byte
// survives a round trip.
constexpr std::array<char16_t, 128> UpperHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // 0xF8
};

struct Reverse
{
    char16_t unicode;
    unsigned char byte;
};

// UpperHalf inverted and sorted by code point, for a binary search when encoding.
const std::array<Reverse, 128> &reverseTable()
{
    static const std::array<Reverse, 128> table = [] {
        std::array<Reverse, 128> t{};
        for (int i = 0; i < 128; ++i)
            t[i] = {UpperHalf[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(t.begin(), t.end(),
                  [](const Reverse &a, const Reverse &b) { return a.unicode < b.unicode; });
        return t;
    }();
    return table;
}

char encodeOne(char32_t codePoint)
{
    if (codePoint < 0x80)
        return static_cast<char>(codePoint);
    if (codePoint > 0xFFFF)
        return '?';
    const auto &table = reverseTable();
    const auto unicode = static_cast<char16_t>(codePoint);
    auto it = std::lower_bound(table.begin(), table.end(), unicode,
                               [](const Reverse &r, char16_t u) { return r.unicode < u; });
    return (it != table.end() && it->unicode == unicode) ? static_cast<char>(it->byte) : '?';
}

} // namespace

namespace Codec {

QString cp1250ToUnicode(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = QChar(b < 0x80 ? char16_t(b) : UpperHalf[b - 0x80]);
    }
    return text;
}

QByteArray unicodeToCp1250(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t codePoint = text.at(i).unicode();
        if (QChar::isHighSurrogate(codePoint) && i + 1 < text.size()
            && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        bytes.append(encodeOne(codePoint));
    }
    return bytes;
}

QByteArray cp1250ToUtf8(const QByteArray &bytes)
{
    return cp1250ToUnicode(bytes).toUtf8();
}

QByteArray utf8ToCp1250(const QByteArray &utf8)
{
    // Stateless: a sequence cut at the end is an error, not input held back for later.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return {};
    return unicodeToCp1250(text);
}

} // namespace Codec
