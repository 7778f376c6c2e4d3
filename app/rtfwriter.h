#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QRgb>
#include <QTextDocument>

#include <vector>

class QTextBlock;

// Writes a conversation as RTF 1 in code page 1250: a font table, a colour table of every colour
// used, and per run its colour and bold, italic, underline and strike-out flags. A character
// without a cp1250 form is written as \uN so nothing is lost.
//
// The static write() turns the whole document into RTF. An object watches one document and keeps
// the RTF of every paragraph it has written, so that each later write() only turns the paragraphs
// changed or added since into RTF; the result is byte for byte that of the static form. It learns
// of changes through QTextDocument::contentsChange (it gives the document a layout, without which
// the document does not report them), so the document's signals must not be blocked while it is
// edited.
class TRtfWriter
{
public:
    static QByteArray write(const QTextDocument &document);

    explicit TRtfWriter(const QTextDocument *document);
    ~TRtfWriter();
    TRtfWriter(const TRtfWriter &) = delete;
    TRtfWriter &operator=(const TRtfWriter &) = delete;

    // The watched document as RTF; empty once the document is gone.
    QByteArray write();

private:
    // What one paragraph turned into: its RTF with the colour table indices that stood when it
    // was made, and the block length to catch a change that slipped past the signal.
    struct Paragraph
    {
        int length = 0;
        QList<QRgb> colours; // in order of first use; 0 is the automatic colour
        QList<int> indices;  // colour table index of each of colours
        QByteArray rtf;
    };
    class Palette;

    TRtfWriter() = default;
    QByteArray serialise(const QTextDocument &document);
    static Paragraph paragraphRtf(const QTextBlock &block, Palette &palette);
    void contentsChanged(int position);

    QPointer<const QTextDocument> m_document;
    QMetaObject::Connection m_watch;
    std::vector<Paragraph> m_paragraphs;
    int m_firstChanged = 0; // paragraphs from here on are made anew at the next write
};
