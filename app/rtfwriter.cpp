#include "rtfwriter.h"

#include "codec.h"

#include <QBrush>
#include <QFont>
#include <QHash>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextFragment>

#include <algorithm>

namespace {

constexpr QRgb AutomaticColour = 0; // a real colour always has alpha 0xff

QRgb colourOf(const QTextCharFormat &format)
{
    if (!format.hasProperty(QTextFormat::ForegroundBrush))
        return AutomaticColour;
    const QBrush brush = format.foreground();
    return brush.style() == Qt::NoBrush ? AutomaticColour : brush.color().rgb();
}

struct Attributes
{
    int colour = 0; // colour table index, 0 the automatic colour
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

void appendHex(QByteArray &out, unsigned char byte)
{
    static constexpr char Digits[] = "0123456789abcdef";
    out.append("\\'", 2);
    out.append(Digits[byte >> 4]);
    out.append(Digits[byte & 0x0f]);
}

void appendUnicode(QByteArray &out, char16_t unit)
{
    // \uN takes a signed 16-bit number; the '?' after it is what a reader without Unicode shows.
    out.append("\\u", 2);
    out.append(QByteArray::number(static_cast<qint16>(unit)));
    out.append('?');
}

// The text of one run: cp1250 where the character has a form there, \uN where it has none.
void appendText(QByteArray &out, const QString &text)
{
    const QByteArray bytes = Codec::unicodeToCp1250(text);
    qsizetype j = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++j) {
        const QChar ch = text.at(i);
        // The codec turns a surrogate pair into one '?'.
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            appendUnicode(out, ch.unicode());
            appendUnicode(out, text.at(++i).unicode());
            continue;
        }
        const auto byte = static_cast<unsigned char>(bytes.at(j));
        if (ch == u'\t')
            out.append("\\tab ", 5);
        else if (ch == QChar::LineSeparator)
            out.append("\\line ", 6);
        else if (byte == '\\' || byte == '{' || byte == '}')
            out.append('\\').append(char(byte));
        else if (byte == '?' && ch != u'?')
            appendUnicode(out, ch.unicode());
        else if (byte >= 0x80 || byte < 0x20)
            appendHex(out, byte);
        else
            out.append(char(byte));
    }
}

void appendSwitch(QByteArray &out, bool &changed, bool was, bool now, const char *on,
                  const char *off)
{
    if (was == now)
        return;
    out.append(now ? on : off);
    changed = true;
}

} // namespace

// The colour table: index 0 is the automatic colour, the others follow in order of first use.
class TRtfWriter::Palette
{
public:
    int index(QRgb colour)
    {
        if (colour == AutomaticColour)
            return 0;
        const auto it = m_index.constFind(colour);
        if (it != m_index.constEnd())
            return *it;
        m_colours.append(colour);
        return *m_index.insert(colour, int(m_colours.size()));
    }

    qsizetype size() const { return m_colours.size(); }

    QByteArray table() const
    {
        QByteArray out("{\\colortbl ;");
        for (QRgb c : m_colours) {
            out.append("\\red").append(QByteArray::number(qRed(c)));
            out.append("\\green").append(QByteArray::number(qGreen(c)));
            out.append("\\blue").append(QByteArray::number(qBlue(c))).append(';');
        }
        return out.append('}');
    }

private:
    QHash<QRgb, int> m_index;
    QList<QRgb> m_colours;
};

QByteArray TRtfWriter::write(const QTextDocument &document)
{
    TRtfWriter writer;
    return writer.serialise(document);
}

TRtfWriter::TRtfWriter(const QTextDocument *document) : m_document(document)
{
    if (!document)
        return;
    // A document reports its changes only once it has a layout; a view's document has one.
    document->documentLayout();
    m_watch = QObject::connect(document, &QTextDocument::contentsChange,
                               [this](int position, int, int) { contentsChanged(position); });
}

TRtfWriter::~TRtfWriter()
{
    QObject::disconnect(m_watch);
}

QByteArray TRtfWriter::write()
{
    return m_document ? serialise(*m_document) : QByteArray();
}

void TRtfWriter::contentsChanged(int position)
{
    const QTextDocument *document = m_document;
    if (!document)
        return;
    // One character back, so that a change at the very start of a paragraph also renews the one
    // before it, whose break may have gone.
    const int at = std::clamp(position - 1, 0, std::max(0, document->characterCount() - 1));
    m_firstChanged = std::min(m_firstChanged, std::max(0, document->findBlock(at).blockNumber()));
}

QByteArray TRtfWriter::serialise(const QTextDocument &document)
{
    Palette palette;
    const auto blocks = static_cast<std::size_t>(document.blockCount());
    if (m_paragraphs.size() > blocks)
        m_paragraphs.resize(blocks);

    // First bring every paragraph's RTF up to date, which also fills the colour table that the
    // header needs; then put the file together in one buffer.
    std::size_t n = 0;
    qsizetype bodySize = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++n) {
        bool reuse = n < m_paragraphs.size() && n < std::size_t(m_firstChanged) &&
                     m_paragraphs[n].length == block.length();
        if (reuse) {
            // An unchanged paragraph still needs new colour indices when a change before it
            // brought a colour into the table earlier.
            const Paragraph &p = m_paragraphs[n];
            for (qsizetype k = 0; k < p.colours.size(); ++k)
                reuse = palette.index(p.colours[k]) == p.indices[k] && reuse;
        }
        if (!reuse) {
            if (n < m_paragraphs.size())
                m_paragraphs[n] = paragraphRtf(block, palette);
            else
                m_paragraphs.push_back(paragraphRtf(block, palette));
        }
        bodySize += m_paragraphs[n].rtf.size() + 6;
    }
    m_paragraphs.resize(n);
    m_firstChanged = int(n);

    const QFont font = document.defaultFont();
    QByteArray name;
    for (char c : Codec::unicodeToCp1250(font.family())) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ';' || byte < 0x20)
            continue; // ';' ends the entry
        if (byte == '\\' || byte == '{' || byte == '}')
            name.append('\\').append(c);
        else if (byte >= 0x80)
            appendHex(name, byte);
        else
            name.append(c);
    }

    QByteArray out;
    out.reserve(bodySize + name.size() + palette.size() * 32 + 128);
    out.append("{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fnil\\fcharset238 ");
    out.append(name).append(";}}\r\n");
    out.append(palette.table()).append("\r\n");
    out.append("\\viewkind4\\uc1\\pard\\f0");
    if (font.pointSizeF() > 0)
        out.append("\\fs").append(QByteArray::number(qRound(font.pointSizeF() * 2)));
    out.append(' ');
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0)
            out.append("\\par\r\n");
        out.append(m_paragraphs[k].rtf);
    }
    out.append("}\r\n");
    return out;
}

// One paragraph, self-contained: it starts from the plain attributes and, when it changes any,
// keeps them inside a group of its own, so that it reads the same wherever it stands.
TRtfWriter::Paragraph TRtfWriter::paragraphRtf(const QTextBlock &block, Palette &palette)
{
    Paragraph p;
    p.length = block.length();
    QByteArray inner;
    Attributes current;
    bool grouped = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        const QRgb colour = colourOf(format);
        Attributes next;
        next.colour = palette.index(colour);
        if (colour != AutomaticColour && !p.colours.contains(colour)) {
            p.colours.append(colour);
            p.indices.append(next.colour);
        }
        next.bold = format.fontWeight() > QFont::Medium;
        next.italic = format.fontItalic();
        next.underline = format.fontUnderline();
        next.strikeOut = format.fontStrikeOut();

        bool changed = false;
        if (next.colour != current.colour) {
            inner.append("\\cf").append(QByteArray::number(next.colour));
            changed = true;
        }
        appendSwitch(inner, changed, current.bold, next.bold, "\\b", "\\b0");
        appendSwitch(inner, changed, current.italic, next.italic, "\\i", "\\i0");
        appendSwitch(inner, changed, current.underline, next.underline, "\\ul", "\\ulnone");
        appendSwitch(inner, changed, current.strikeOut, next.strikeOut, "\\strike", "\\strike0");
        if (changed) {
            inner.append(' ');
            grouped = true;
        }
        current = next;
        appendText(inner, fragment.text());
    }
    if (grouped)
        p.rtf.append('{').append(inner).append('}');
    else
        p.rtf = inner;
    return p;
}
