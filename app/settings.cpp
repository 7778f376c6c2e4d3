#include "settings.h"

#include <QFile>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

const QByteArray crlf = QByteArrayLiteral("\r\n");
const QByteArray textMarker = QByteArrayLiteral("Trans=");

// The longest token converted as a switch; the rest of its line is skipped.
constexpr qsizetype maxNumberLength = 32;

bool hasLineBreak(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

QByteArray firstLine(const QByteArray &text)
{
    qsizetype end = 0;
    while (end < text.size() && text.at(end) != '\r' && text.at(end) != '\n')
        ++end;
    return text.left(end);
}

// A line break inside a one-line field would move every following field; a blank keeps them in
// place.
QByteArray oneLine(QByteArray text)
{
    return text.replace('\r', ' ').replace('\n', ' ');
}

class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_pos >= m_bytes.size(); }

    // Everything up to LF or CR LF (not included); empty at the end of the data.
    QString readLine(QByteArray *line)
    {
        qsizetype end = m_bytes.indexOf('\n', m_pos);
        const qsizetype next = end < 0 ? m_bytes.size() : end + 1;
        if (end < 0)
            end = m_bytes.size();
        else if (end > m_pos && m_bytes.at(end - 1) == '\r')
            --end;
        if (end - m_pos > TSettings::MaxLineLength) {
            m_pos = next;
            return u"Line too long"_s;
        }
        *line = m_bytes.mid(m_pos, end - m_pos);
        m_pos = next;
        return {};
    }

    // Blanks and line ends before the number are skipped; the number is the following run of
    // characters above code 32, at most 32 of them; the rest of its line is skipped. At the end
    // of the data the value is 0.
    QString readSwitch(bool *on)
    {
        *on = false;
        while (!atEnd() && quint8(m_bytes.at(m_pos)) <= 32)
            ++m_pos;
        if (atEnd())
            return {};
        const qsizetype start = m_pos;
        while (!atEnd() && quint8(m_bytes.at(m_pos)) > 32 && m_pos - start < maxNumberLength)
            ++m_pos;
        const QByteArray token = m_bytes.mid(start, m_pos - start);
        const qsizetype lineEnd = m_bytes.indexOf('\n', m_pos);
        m_pos = lineEnd < 0 ? m_bytes.size() : lineEnd + 1;

        bool ok = false;
        const int value = token.toInt(&ok, 10);
        if (!ok)
            return u"Invalid numeric input"_s;
        *on = value == 1;
        return {};
    }

private:
    const QByteArray &m_bytes;
    qsizetype m_pos = 0;
};

} // namespace

TSettings::ReadResult TSettings::read(const QByteArray &bytes)
{
    Reader reader(bytes);
    ReadResult result;
    auto step = [&result](const QString &error) {
        if (!error.isEmpty()) {
            result.error = error;
            return false;
        }
        ++result.fieldsRead;
        return true;
    };

    QByteArray line;
    if (!step(reader.readLine(&line)))
        return result;
    autoReply = line;
    if (!step(reader.readLine(&line)))
        return result;
    number = line;
    if (!step(reader.readLine(&line)))
        return result;
    passwordLine = line;
    if (!step(reader.readLine(&line)))
        return result;
    description = line;
    bool on = false;
    if (!step(reader.readSwitch(&on)))
        return result;
    sound = on;
    if (!step(reader.readSwitch(&on)))
        return result;
    archive = on;
    if (!step(reader.readSwitch(&on)))
        return result;
    enter = on;

    // The whole multi-line text, when the file carries one that belongs to line 1.
    while (!reader.atEnd()) {
        if (!reader.readLine(&line).isEmpty() || !line.startsWith(textMarker))
            continue;
        QByteArray text;
        if (unescapeText(line.mid(textMarker.size()), &text) && hasLineBreak(text) &&
            firstLine(text) == autoReply)
            autoReply = text;
        break;
    }
    return result;
}

TSettings::ReadResult TSettings::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReadResult result;
        result.error = u"Cannot open file \"%1\". %2"_s.arg(path, file.errorString());
        return result;
    }
    if (file.size() > MaxFileSize) {
        ReadResult result;
        result.error = u"File \"%1\" is too large"_s.arg(path);
        return result;
    }
    return read(file.readAll());
}

QByteArray TSettings::toBytes() const
{
    QByteArray out;
    out += firstLine(autoReply) + crlf;
    out += oneLine(number) + crlf;
    out += crlf; // the password lives in the credential store
    out += oneLine(description) + crlf;
    for (const bool on : {sound, archive, enter})
        out += (on ? "1" : "0") + crlf;
    if (hasLineBreak(autoReply))
        out += textMarker + escapeText(autoReply) + crlf;
    return out;
}

QString TSettings::save(const QString &path) const
{
    const QByteArray bytes = toBytes();
    // Refuse what read() would refuse, so a saved file always loads.
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        if (end - start > MaxLineLength + 1)
            return u"Cannot save \"%1\": the text is too long"_s.arg(path);
        start = end + 1;
    }

    // Unbuffered, so that a write the disk refuses fails here: Qt's commit() does not check the
    // flush of a buffered write, and would put the cut file in the old one's place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return u"Cannot create file \"%1\". %2"_s.arg(path, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        return u"Cannot write file \"%1\". %2"_s.arg(path, file.errorString());
    return {};
}

QByteArray TSettings::scramble(const QByteArray &password, quint8 shift)
{
    QByteArray line = password;
    for (char &c : line)
        c = char(quint8(quint8(c) + shift));
    return line;
}

QByteArray TSettings::unscramble(const QByteArray &line, quint8 shift)
{
    return scramble(line, quint8(256 - shift));
}

QByteArray TSettings::escapeText(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool TSettings::unescapeText(const QByteArray &escaped, QByteArray *text)
{
    QByteArray out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped.at(i);
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == escaped.size())
            return false;
        switch (escaped.at(i)) {
        case '\\':
            out += '\\';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            return false;
        }
    }
    *text = out;
    return true;
}
