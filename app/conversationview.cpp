#include "conversationview.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>

#include <stdexcept>

using namespace Qt::StringLiterals;

ConversationView::ConversationView(QTextEdit *edit) : FEdit(edit) {}

void ConversationView::SetColor(const QColor &color)
{
    FFormat.setForeground(color);
}

void ConversationView::SetBold()
{
    FFormat.setFontWeight(QFont::Bold);
    FFormat.setFontItalic(false);
    FFormat.setFontUnderline(false);
    FFormat.setFontStrikeOut(false);
}

void ConversationView::AppendLine(const QString &text)
{
    QTextDocument *document = FEdit->document();
    QString line = text;
    line.replace(u"\r\n"_s, u"\n"_s);
    line.replace(u'\r', u'\n');
    if (qint64(document->characterCount()) + line.size() + 1 > MaxLength)
        throw std::runtime_error("RichEdit line insertion error");

    QScrollBar *scroll = FEdit->verticalScrollBar();
    const bool followEnd = scroll->value() == scroll->maximum();

    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    // The last paragraph is empty exactly when the view is empty or ends with a line break.
    if (document->lastBlock().length() == 1) {
        cursor.insertText(line, FFormat);
        cursor.insertBlock();
    } else {
        cursor.insertBlock();
        cursor.insertText(line, FFormat);
    }
    cursor.endEditBlock();

    if (followEnd)
        scroll->setValue(scroll->maximum());
}

void ConversationView::Replace(const QTextDocument &document)
{
    QTextCursor cursor(FEdit->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.insertFragment(QTextDocumentFragment(&document));
    cursor.endEditBlock();
}
