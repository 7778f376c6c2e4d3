/*
 * Reads either RTF or plain text into an intermediate Content, which holds the text with paragraph
 * separators, its attribute runs and a colour table, and then writes it into a QTextDocument in
 * one pass. RtfParser walks the bytes once. Braces push and pop Group copies that carry the
 * inherited attributes and destination. Control words go through the words() table into apply().
 * Text bytes collect in m_pending until the code page or attributes change; then flush() decodes
 * them and emitText() splits them into Content. TRtfReader::read chooses between the parser and
 * plainText(), and fill() touches the document only after parsing has returned.
 */
#include "rtfreader.h"

#include "codec.h"

#include <QColor>
#include <QHash>
#include <QStringDecoder>
#include <QTextCharFormat>
#include <QTextCursor>

#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Message shared by the size check in read() and the NUL check in plainText().
const char *const LoadFailed = "Failed to Load Stream";

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Gives 0–15 for a hex digit in either case and -1 for any other byte; controlSymbol stops reading
// a \'hh escape at -1.
int hexValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The program's own code page: what bytes mean when the file does not say.
constexpr int ProgramCodePage = 1250;

// Compared with == to decide where a new run starts or where pending bytes must be flushed; the
// defaulted equality means every field counts.
struct CharAttributes
{
    // formatOf sets no foreground when the index is outside the table or its entry is empty.
    int colour = 0; // index into the colour table
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool operator==(const CharAttributes &) const = default;
};

// textByte, character and paragraph produce text only in Text; ColourTable reacts only to ';'.
enum class Destination {
    Text,        // the document's text
    Skip,        // read over: pictures, headers, document information, unknown \* groups
    FontTable,   // only each font's character set counts
    ColourTable, // \red \green \blue, each entry ended by ';'
    UnicodePair, // \upr: its first part repeats the \ud part for readers without Unicode
};

struct Group
{
    CharAttributes attributes;
    Destination destination = Destination::Text;
    int font = -1;        // -1: the default font (\deff)
    int unicodeSkip = 1;  // \uc: characters that stand in for each \uN
    bool hidden = false;  // \v: text not shown
    bool starred = false; // \* came just before: an unknown destination is read over
};

// Several RTF names may map to one kind; for example, every underline style maps to Underline.
enum class Word {
    // destinations
    FontTable,
    ColourTable,
    SkipDestination,
    UnicodePair,
    UnicodeText,
    // code pages and fonts
    Ansi,
    Mac,
    Pc,
    Pca,
    AnsiCodePage,
    DefaultFont,
    Font,
    FontCharset,
    FontCodePage,
    // colour table entries
    Red,
    Green,
    Blue,
    // character attributes
    Plain,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    StrikeOut,
    Colour,
    Hidden,
    // text
    UnicodeSkip,
    Unicode,
    Paragraph,
    Character,
    Binary,
};

// character holds the UTF-16 unit written for Word::Character entries; other words leave it 0.
struct WordAction
{
    Word word;
    char16_t character = 0;
};

// Destinations whose content is not the document's text. Unknown ones written with \* are read
// over as well.
// clang-format off
constexpr const char *SkippedDestinations[] = {
    "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer", "footerl",
    "footerr", "footerf", "footnote", "annotation", "atnauthor", "atndate", "atnicn", "atnid",
    "atnref", "atntime", "atrfend", "atrfstart", "object", "objdata", "objclass", "objname",
    "result", "nonshppict", "shp", "shpinst", "shprslt", "fldinst", "datafield", "pn", "pntxta",
    "pntxtb", "pnseclvl", "listtable", "listoverridetable", "revtbl", "rsidtbl", "xe", "tc", "txe",
    "rxe", "bkmkstart", "bkmkend", "template", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc",
    "aftncn", "filetbl", "private", "author", "operator", "title", "subject", "keywords", "comment",
    "doccomm", "company", "manager", "category", "creatim", "revtim", "printim", "buptim",
    "hlinkbase", "nextfile", "falt", "panose", "fontemb", "fontfile", "xmlnstbl", "themedata",
    "colorschememapping", "latentstyles", "datastore", "generator",
};
// clang-format on

const QHash<QByteArray, WordAction> &words()
{
    // Built on first call and shared afterwards; C++ static initialisation runs the lambda exactly
    // once.
    static const QHash<QByteArray, WordAction> table = [] {
        QHash<QByteArray, WordAction> t;
        t.insert("fonttbl", {Word::FontTable});
        t.insert("colortbl", {Word::ColourTable});
        t.insert("upr", {Word::UnicodePair});
        t.insert("ud", {Word::UnicodeText});
        // Each listed name makes apply() switch its group to Skip, so everything up to the group's
        // closing brace is read over.
        for (const char *d : SkippedDestinations)
            t.insert(d, {Word::SkipDestination});
        t.insert("ansi", {Word::Ansi});
        t.insert("mac", {Word::Mac});
        t.insert("pc", {Word::Pc});
        t.insert("pca", {Word::Pca});
        t.insert("ansicpg", {Word::AnsiCodePage});
        t.insert("deff", {Word::DefaultFont});
        t.insert("f", {Word::Font});
        t.insert("fcharset", {Word::FontCharset});
        t.insert("cpg", {Word::FontCodePage});
        t.insert("red", {Word::Red});
        t.insert("green", {Word::Green});
        t.insert("blue", {Word::Blue});
        t.insert("plain", {Word::Plain});
        t.insert("b", {Word::Bold});
        t.insert("i", {Word::Italic});
        for (const char *u : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave",
                              "ulldash", "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd",
                              "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t.insert(u, {Word::Underline});
        t.insert("ulnone", {Word::UnderlineNone});
        t.insert("strike", {Word::StrikeOut});
        t.insert("striked", {Word::StrikeOut});
        t.insert("cf", {Word::Colour});
        t.insert("v", {Word::Hidden});
        t.insert("uc", {Word::UnicodeSkip});
        t.insert("u", {Word::Unicode});
        for (const char *p : {"par", "sect", "row", "nestrow"})
            t.insert(p, {Word::Paragraph});
        t.insert("bin", {Word::Binary});
        // Words that stand for one character; \cell and \nestcell become tabs, so table cells stay
        // apart within a line, while \row ends a paragraph through the Paragraph list above.
        const std::pair<const char *, char16_t> characters[] = {{"line", QChar::LineSeparator},
                                                                {"lbr", QChar::LineSeparator},
                                                                {"tab", u'\t'},
                                                                {"cell", u'\t'},
                                                                {"nestcell", u'\t'},
                                                                {"emdash", 0x2014},
                                                                {"endash", 0x2013},
                                                                {"emspace", 0x2003},
                                                                {"enspace", 0x2002},
                                                                {"qmspace", 0x2005},
                                                                {"bullet", 0x2022},
                                                                {"lquote", 0x2018},
                                                                {"rquote", 0x2019},
                                                                {"ldblquote", 0x201C},
                                                                {"rdblquote", 0x201D},
                                                                {"zwj", 0x200D},
                                                                {"zwnj", 0x200C},
                                                                {"ltrmark", 0x200E},
                                                                {"rtlmark", 0x200F}};
        for (const auto &[name, ch] : characters)
            t.insert(name, {Word::Character, ch});
        return t;
    }();
    return table;
}

// The code page of a font's \fcharset; 0 where the document's own code page applies.
int charsetCodePage(int charset)
{
    // Example: \fcharset204 gives 1251, while \fcharset0 falls to default and returns 0, so
    // codePage() uses the document's code page instead.
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0; // ANSI, default, symbol
    }
}

// Turns a code page number into a QStringDecoder name; pages without a case of their own become
// "windows-N", so 1252 gives "windows-1252". If the platform cannot convert it, decode() falls
// back to the program's page.
QByteArray codecName(int codePage)
{
    switch (codePage) {
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 852:
        return "IBM852";
    case 866:
        return "IBM866";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 10000:
        return "macintosh";
    case 65001:
        return "UTF-8";
    default:
        return "windows-" + QByteArray::number(codePage);
    }
}

// Shared by the RTF and plain text paths, so both report the paragraph bound the same way.
std::string tooManyParagraphs()
{
    return "The file holds more than " + std::to_string(TRtfReader::MaxParagraphs) + " paragraphs.";
}

// end is exclusive, and each run begins where the previous one ends (0 for the first); fill()
// slices the text on that basis.
struct Run
{
    qsizetype end; // in Content::text
    CharAttributes attributes;
};

// What was read: the text with paragraphs parted by QChar::ParagraphSeparator, its attribute
// runs and the colour table. The document is only touched once all of it is read.
struct Content
{
    QString text;
    std::vector<Run> runs;
    QList<std::optional<QRgb>> colours;
    // Starts at 1 because even an empty text is one paragraph; each separator adds one.
    qsizetype paragraphs = 1;

    // An empty part adds nothing. A part with the same attributes as the last run extends that
    // run; otherwise a new run starts at the current end. Example: "ab" bold and then "c" bold
    // give one run ending at 3.
    void append(const QString &part, const CharAttributes &attributes)
    {
        if (part.isEmpty())
            return;
        if (runs.empty() || runs.back().attributes != attributes)
            runs.push_back({text.size(), attributes});
        text.append(part);
        runs.back().end = text.size();
    }

    // Counting comes before appending, so the paragraph after MaxParagraphs throws. The separator
    // joins the last run, or a plain run at 0 when no text came yet, so every character of text
    // lies in some run.
    void newParagraph()
    {
        if (++paragraphs > TRtfReader::MaxParagraphs)
            throw std::runtime_error(tooManyParagraphs());
        if (runs.empty())
            runs.push_back({0, {}});
        text.append(QChar::ParagraphSeparator);
        runs.back().end = text.size();
    }
};

// Holds m_data by reference, so the byte array must outlive the parser; parse() moves its result
// out.
class RtfParser
{
public:
    // start is the offset just past the leading white space, where read() found "{\rtf".
    RtfParser(const QByteArray &data, qsizetype start) : m_data(data), m_pos(start) {}
    Content parse();

private:
    // A positive codePage from \cpg takes precedence over the page derived from charset in
    // codePage().
    struct Font
    {
        int charset = 0;
        int codePage = 0;
    };

    void openGroup();
    bool closeGroup();
    void controlWord();
    void controlSymbol(char symbol);
    void apply(const QByteArray &name, bool hasParameter, int parameter);
    bool skippingFallback();
    void textByte(unsigned char byte);
    void character(char16_t ch);
    void paragraph();
    void flush();
    void emitText(QString text, const CharAttributes &attributes);
    int codePage();
    QString decode(const QByteArray &bytes, int codePage);
    // Valid only while a group is open; the callers check m_groups.empty() first.
    Group &group() { return m_groups.back(); }

    const QByteArray &m_data;
    qsizetype m_pos;
    std::vector<Group> m_groups;
    Content m_content;

    // \ansi, \mac, \pc, \pca and \ansicpg change it; it applies to text whose font gives no code
    // page of its own.
    int m_documentCodePage = ProgramCodePage;
    int m_defaultFont = -1;
    std::map<int, Font> m_fonts;
    int m_tableFont = -1; // the font table entry being read
    // Components of the colour table entry being read, each clamped to 0–255; m_colourSet tells an
    // entry with values apart from an empty one, which is stored as std::nullopt.
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colourSet = false;
    int m_fallbackLeft = 0; // characters after \uN still to be read over

    // Bytes of text not yet decoded, all in one code page and with one set of attributes.
    QByteArray m_pending;
    // The code page and attributes under which the bytes now in m_pending were collected.
    int m_pendingCodePage = 0;
    CharAttributes m_pendingAttributes;

    // One decoder per code page, made on first use; std::nullopt records a page the platform
    // cannot convert, so the page is not tried again.
    std::map<int, std::optional<QStringDecoder>> m_decoders;
};

Content RtfParser::parse()
{
    while (m_pos < m_data.size()) {
        const char c = m_data.at(m_pos++);
        switch (c) {
        case '{':
            openGroup();
            break;
        case '}':
            if (!closeGroup())
                m_pos = m_data.size(); // the document's group is closed: the rest is not RTF
            break;
        case '\\':
            controlWord();
            break;
        case '\r':
        case '\n':
        case '\0':
            break; // line breaks in the stream carry no meaning
        default:
            if (!skippingFallback())
                textByte(static_cast<unsigned char>(c));
        }
    }
    // Groups still open here mean a file cut short; what was read so far stands.
    flush();
    return std::move(m_content);
}

void RtfParser::openGroup()
{
    m_fallbackLeft = 0;
    // The check runs before the push, so MaxDepth open groups are allowed and the next one throws.
    if (m_groups.size() >= std::size_t(TRtfReader::MaxDepth))
        throw std::runtime_error("The RTF file nests groups more than " +
                                 std::to_string(TRtfReader::MaxDepth) + " deep.");
    // The outermost group starts from defaults and nested ones inherit everything; starred is
    // cleared so that a \* seen in the parent does not mark the new group's first word.
    Group next = m_groups.empty() ? Group() : m_groups.back();
    next.starred = false;
    m_groups.push_back(next);
}

bool RtfParser::closeGroup()
{
    m_fallbackLeft = 0;
    if (m_groups.empty())
        return false;
    // Closing the outermost colour table group stores an entry that has values but no ';'.
    // Example: "{\colortbl;\red255}" gives an empty entry for the ';' and then qRgb(255,0,0) here.
    if (group().destination == Destination::ColourTable && m_groups.size() >= 2 &&
        m_groups[m_groups.size() - 2].destination != Destination::ColourTable && m_colourSet) {
        // A last entry without its ';'.
        m_content.colours.append(qRgb(m_red, m_green, m_blue));
        m_colourSet = false;
    }
    m_groups.pop_back();
    // False once the document's outermost group has closed, which makes parse() stop.
    return !m_groups.empty();
}

// A non-letter after the backslash is a control symbol. Otherwise the word is read as letters,
// then an optional '-' (taken only when a digit follows), then digits, then one space that belongs
// to the word.
void RtfParser::controlWord()
{
    if (m_pos >= m_data.size())
        return;
    const char first = m_data.at(m_pos);
    if (!isAsciiLetter(first)) {
        ++m_pos;
        controlSymbol(first);
        return;
    }
    const qsizetype start = m_pos;
    while (m_pos < m_data.size() && isAsciiLetter(m_data.at(m_pos))) {
        // The check runs before each letter is taken, so a word of exactly MaxWordLength letters
        // passes and one more letter throws.
        if (m_pos - start >= TRtfReader::MaxWordLength)
            throw std::runtime_error("The RTF file holds a control word longer than " +
                                     std::to_string(TRtfReader::MaxWordLength) + " letters.");
        ++m_pos;
    }
    const QByteArray name = m_data.mid(start, m_pos - start);

    bool hasParameter = false;
    bool negative = false;
    qint64 value = 0;
    // A '-' not followed by a digit is left in place and later read as text.
    if (m_pos + 1 < m_data.size() && m_data.at(m_pos) == '-' &&
        isAsciiDigit(m_data.at(m_pos + 1))) {
        negative = true;
        ++m_pos;
    }
    while (m_pos < m_data.size() && isAsciiDigit(m_data.at(m_pos))) {
        hasParameter = true;
        value = value * 10 + (m_data.at(m_pos++) - '0');
        if (value > (negative ? 2147483648LL : 2147483647LL))
            throw std::runtime_error("The RTF file holds a number outside the 32-bit range.");
    }
    if (m_pos < m_data.size() && m_data.at(m_pos) == ' ')
        ++m_pos; // the delimiter belongs to the word
    // A word without digits gets 0; apply() tells that case apart through hasParameter.
    const int parameter = static_cast<int>(negative ? -value : value);

    // A control word among the fallback characters counts as one character and is dropped; \bin
    // still jumps over its data so those bytes are not read as RTF.
    if (skippingFallback()) {
        if (name == "bin" && parameter > 0)
            m_pos += std::min<qsizetype>(parameter, m_data.size() - m_pos);
        return;
    }
    apply(name, hasParameter, parameter);
}

void RtfParser::controlSymbol(char symbol)
{
    // skippingFallback() is evaluated before the digit count, so an escape uses up one fallback
    // character even when it has fewer than two hex digits, and then it yields no byte.
    if (symbol == '\'') {
        int byte = 0;
        int digits = 0;
        for (; digits < 2 && m_pos < m_data.size(); ++digits) {
            const int d = hexValue(m_data.at(m_pos));
            if (d < 0)
                break;
            byte = byte * 16 + d;
            ++m_pos;
        }
        if (!skippingFallback() && digits == 2)
            textByte(static_cast<unsigned char>(byte));
        return;
    }
    // Every other symbol also counts as one fallback character when one is due.
    if (skippingFallback())
        return;
    // Only \* sets starred and any other symbol clears it, so the star must come directly before
    // the word it marks.
    if (!m_groups.empty())
        group().starred = symbol == '*';
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        // Escaped braces and backslashes go through the pending bytes, so they decode together
        // with the text around them.
        textByte(static_cast<unsigned char>(symbol));
        break;
    case '~':
        // \~ becomes U+00A0, a no-break space.
        character(0x00A0);
        break;
    case '_':
        // \_ becomes U+2011, a non-breaking hyphen.
        character(0x2011);
        break;
    case '\r':
    case '\n':
        paragraph(); // a backslash before a line break is a \par
        break;
    default:
        break; // \- optional hyphen, \| \: and the like show nothing
    }
}

bool RtfParser::skippingFallback()
{
    if (m_fallbackLeft <= 0)
        return false;
    --m_fallbackLeft;
    return true;
}

void RtfParser::apply(const QByteArray &name, bool hasParameter, int parameter)
{
    if (m_groups.empty())
        return;
    Group &g = group();
    // The star is read and cleared before anything else, so it only ever affects this word.
    const bool starred = g.starred;
    g.starred = false;
    const auto it = words().constFind(name);

    // Inside a skipped group every word is ignored, but \bin data is still jumped over so its
    // bytes are not parsed as braces.
    if (g.destination == Destination::Skip) {
        if (it != words().constEnd() && it->word == Word::Binary && parameter > 0)
            m_pos += std::min<qsizetype>(parameter, m_data.size() - m_pos);
        return;
    }
    // An unknown word does nothing, except right after \*, where it starts an unknown destination
    // that is read over.
    if (it == words().constEnd()) {
        if (starred)
            g.destination = Destination::Skip;
        return;
    }

    // \b and \b1 turn an attribute on; \b0 turns it off.
    const bool on = !hasParameter || parameter != 0;
    CharAttributes &a = g.attributes;
    switch (it->word) {
    case Word::FontTable:
        g.destination = Destination::FontTable;
        break;
    case Word::ColourTable:
        g.destination = Destination::ColourTable;
        // A new colour table replaces any earlier one and starts its first entry empty.
        m_content.colours.clear();
        m_colourSet = false;
        m_red = m_green = m_blue = 0;
        break;
    case Word::SkipDestination:
        g.destination = Destination::Skip;
        break;
    case Word::UnicodePair:
        g.destination = Destination::UnicodePair;
        break;
    case Word::UnicodeText:
        if (g.destination == Destination::UnicodePair)
            g.destination = Destination::Text;
        break;
    case Word::Ansi:
        m_documentCodePage = ProgramCodePage;
        break;
    case Word::Mac:
        m_documentCodePage = 10000;
        break;
    case Word::Pc:
        m_documentCodePage = 437;
        break;
    case Word::Pca:
        m_documentCodePage = 850;
        break;
    case Word::AnsiCodePage:
        // \ansicpg0 or a negative value leaves the code page as it was.
        if (parameter > 0)
            m_documentCodePage = parameter;
        break;
    case Word::DefaultFont:
        // codePage() uses this font when a group has no \f of its own, which includes after
        // \plain.
        m_defaultFont = parameter;
        break;
    case Word::Font:
        // In the font table, \fN starts the entry for font N; elsewhere it selects the font for
        // the group.
        if (g.destination == Destination::FontTable)
            m_tableFont = parameter;
        else
            g.font = parameter;
        break;
    case Word::FontCharset:
        if (g.destination == Destination::FontTable)
            m_fonts[m_tableFont].charset = parameter;
        break;
    case Word::FontCodePage:
        if (g.destination == Destination::FontTable)
            m_fonts[m_tableFont].codePage = parameter;
        break;
    case Word::Red:
        m_red = std::clamp(parameter, 0, 255);
        m_colourSet = true;
        break;
    case Word::Green:
        m_green = std::clamp(parameter, 0, 255);
        m_colourSet = true;
        break;
    case Word::Blue:
        m_blue = std::clamp(parameter, 0, 255);
        m_colourSet = true;
        break;
    case Word::Plain:
        // \plain resets the attributes, sets the font back to \deff and shows hidden text again.
        a = CharAttributes();
        g.font = -1;
        g.hidden = false;
        break;
    case Word::Bold:
        a.bold = on;
        break;
    case Word::Italic:
        a.italic = on;
        break;
    case Word::Underline:
        a.underline = on;
        break;
    case Word::UnderlineNone:
        a.underline = false;
        break;
    case Word::StrikeOut:
        a.strikeOut = on;
        break;
    case Word::Colour:
        // Any index is stored; formatOf ignores indices outside the table.
        a.colour = parameter;
        break;
    case Word::Hidden:
        g.hidden = on;
        break;
    case Word::UnicodeSkip:
        // A negative count is taken as 0.
        g.unicodeSkip = std::max(0, parameter);
        break;
    case Word::Unicode:
        // A signed 16-bit number; the characters after it are what older readers show instead.
        if (parameter >= -32768 && parameter <= 65535)
            character(static_cast<char16_t>(parameter < 0 ? parameter + 65536 : parameter));
        m_fallbackLeft = g.unicodeSkip;
        break;
    case Word::Paragraph:
        paragraph();
        break;
    case Word::Character:
        character(it->character);
        break;
    case Word::Binary:
        // Jumps over the \binN data without passing the end of the input.
        if (parameter > 0)
            m_pos += std::min<qsizetype>(parameter, m_data.size() - m_pos);
        break;
    }
}

// Routes one raw byte by destination: in a colour table only ';' counts, other non-text
// destinations drop the byte, and text bytes join m_pending unless the group is hidden.
void RtfParser::textByte(unsigned char byte)
{
    if (m_groups.empty())
        return;
    group().starred = false;
    switch (group().destination) {
    case Destination::Text:
        break;
    case Destination::ColourTable:
        if (byte == ';') {
            // An entry without values becomes std::nullopt, which formatOf treats as no colour.
            m_content.colours.append(m_colourSet ? std::optional<QRgb>(qRgb(m_red, m_green, m_blue))
                                                 : std::nullopt);
            m_colourSet = false;
            m_red = m_green = m_blue = 0;
        }
        return;
    default:
        return;
    }
    if (group().hidden)
        return;
    const int page = codePage();
    // Pending bytes are decoded before bytes in another code page or with other attributes are
    // added, so each batch uses one decoder and becomes one run, and multi-byte characters within
    // a batch stay whole.
    if (!m_pending.isEmpty() &&
        (page != m_pendingCodePage || group().attributes != m_pendingAttributes))
        flush();
    m_pendingCodePage = page;
    m_pendingAttributes = group().attributes;
    m_pending.append(char(byte));
}

void RtfParser::character(char16_t ch)
{
    // Characters given directly need no decoding; flushing first keeps them in order after the
    // pending bytes.
    if (m_groups.empty() || group().destination != Destination::Text || group().hidden)
        return;
    flush();
    emitText(QString(QChar(ch)), group().attributes);
}

void RtfParser::paragraph()
{
    // Only the text destination takes paragraphs; a \par inside hidden text still ends a
    // paragraph.
    if (m_groups.empty() || group().destination != Destination::Text)
        return;
    flush();
    m_content.newParagraph();
}

void RtfParser::flush()
{
    // Returns at once when nothing is pending, so character() and paragraph() can call it every
    // time.
    if (m_pending.isEmpty())
        return;
    const QString text = decode(m_pending, m_pendingCodePage);
    m_pending.clear();
    emitText(text, m_pendingAttributes);
}

void RtfParser::emitText(QString text, const CharAttributes &attributes)
{
    // Line breaks and frame marks inside the text would break the paragraph structure.
    text.removeIf([](QChar c) {
        return c == u'\0' || c == u'\r' || c == u'\n' || c == QChar(0xFDD0) || c == QChar(0xFDD1);
    });
    const QStringList paragraphs = text.split(QChar::ParagraphSeparator);
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            m_content.newParagraph();
        m_content.append(paragraphs.at(i), attributes);
    }
}

int RtfParser::codePage()
{
    // Uses the group's font or else \deff, then the font's \cpg, else its charset's page, else the
    // document's page. Example: a font with \fcharset204 and no \cpg gives 1251.
    const int font = group().font < 0 ? m_defaultFont : group().font;
    const auto it = m_fonts.find(font);
    if (it == m_fonts.end())
        return m_documentCodePage;
    if (it->second.codePage > 0)
        return it->second.codePage;
    const int page = charsetCodePage(it->second.charset);
    return page ? page : m_documentCodePage;
}

QString RtfParser::decode(const QByteArray &bytes, int codePage)
{
    // The program's own page never goes through QStringDecoder; it and any page that cannot be
    // converted end at Codec::cp1250ToUnicode.
    if (codePage != ProgramCodePage) {
        auto it = m_decoders.find(codePage);
        if (it == m_decoders.end()) {
            QStringDecoder decoder(codecName(codePage).constData(),
                                   QStringDecoder::Flag::Stateless);
            it = m_decoders
                     .emplace(codePage, decoder.isValid()
                                            ? std::optional<QStringDecoder>(std::move(decoder))
                                            : std::nullopt)
                     .first;
        }
        if (it->second)
            return it->second->decode(bytes);
    }
    return Codec::cp1250ToUnicode(bytes);
}

QTextCharFormat formatOf(const CharAttributes &a, const QList<std::optional<QRgb>> &colours)
{
    // Sets only what the attributes turn on, so every other property keeps the document's
    // defaults.
    QTextCharFormat format;
    if (a.colour >= 0 && a.colour < colours.size() && colours.at(a.colour))
        format.setForeground(QColor(*colours.at(a.colour)));
    if (a.bold)
        format.setFontWeight(QFont::Bold);
    if (a.italic)
        format.setFontItalic(true);
    if (a.underline)
        format.setFontUnderline(true);
    if (a.strikeOut)
        format.setFontStrikeOut(true);
    return format;
}

Content plainText(const QByteArray &data)
{
    // A NUL byte marks the data as not text.
    if (data.contains('\0'))
        throw std::runtime_error(LoadFailed);
    QString text = Codec::cp1250ToUnicode(data);
    // CR LF is replaced first so that it gives one separator rather than two.
    text.replace(u"\r\n"_s, QString(QChar::ParagraphSeparator));
    text.replace(u'\n', QChar::ParagraphSeparator);
    text.replace(u'\r', QChar::ParagraphSeparator);
    // n separators mean n+1 paragraphs, hence >=: exactly MaxParagraphs separators would already
    // be one paragraph too many.
    if (text.count(QChar::ParagraphSeparator) >= TRtfReader::MaxParagraphs)
        throw std::runtime_error(tooManyParagraphs());
    Content content;
    content.append(text, {});
    return content;
}

void fill(QTextDocument &document, const Content &content)
{
    // The undo setting is saved and set back afterwards, so the loading itself is not recorded as
    // an undoable edit.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false); // a loaded archive is not an edit to take back
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    qsizetype start = 0;
    // Each run's slice is inserted with its own format, in order; a separator in the slice starts
    // a new block.
    for (const Run &run : content.runs) {
        cursor.insertText(content.text.mid(start, run.end - start),
                          formatOf(run.attributes, content.colours));
        start = run.end;
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

} // namespace

void TRtfReader::read(const QByteArray &data, QTextDocument &document)
{
    // Oversized data is rejected before any byte is read.
    if (data.size() > MaxInputSize)
        throw std::runtime_error(LoadFailed);
    qsizetype start = 0;
    // Skips leading white space; the NUL test is needed because std::strchr matches its terminator
    // when asked for '\0'.
    while (start < data.size() && data.at(start) != '\0' &&
           std::strchr(" \t\r\n\f\v", data.at(start)))
        ++start;
    // The whole Content is built before fill(), so a bound that throws leaves the document
    // unchanged; the plain text path is given the whole data, including its leading white space.
    const Content content = QByteArrayView(data).sliced(start).startsWith("{\\rtf")
                                ? RtfParser(data, start).parse()
                                : plainText(data);
    fill(document, content);
}
