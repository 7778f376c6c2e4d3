#pragma once

#include <QByteArray>
#include <QTextDocument>

// Reads a conversation archive into a document, replacing its content.
//
// Data that starts with "{\rtf" (after optional white space) is read as RTF as word processors
// write it: the text with its paragraphs, colours and bold, italic, underline and strike-out
// flags; everything else (fonts, sizes, layout, pictures, fields' instructions) is passed over.
// Bytes are read in the code page of their font's character set, else the one of \ansicpg, else
// 1250, the program's own; a code page the platform cannot convert is read as 1250.
// Other data is plain text in code page 1250, each line (ended by CR LF, LF or CR) a paragraph.
//
// Errors are std::runtime_error, and the document is left as it was:
// - "Failed to Load Stream" when the data can be read neither way: larger than MaxInputSize, or
//   not RTF and holding a NUL byte (not text);
// - a message that names the bound when the data goes past one: more than MaxParagraphs
//   paragraphs (a document of millions of paragraphs takes the view minutes and gigabytes), RTF
//   groups nested deeper than MaxDepth, a control word longer than MaxWordLength letters, a
//   number outside 32 bits.
// RTF cut short (groups left open at the end) keeps what was read.
class TRtfReader
{
public:
    static constexpr qsizetype MaxInputSize = 64 * 1024 * 1024;
    static constexpr int MaxDepth = 256;
    static constexpr int MaxWordLength = 32;
    static constexpr qsizetype MaxParagraphs = 1000000;

    static void read(const QByteArray &data, QTextDocument &document);
};
