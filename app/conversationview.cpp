/*
 * Writes conversation lines into a QTextEdit in a format of its own, apart from the caret's
 * format, and groups edits into batches. Batch counts its nesting in FBatchDepth. Only the
 * outermost batch records whether the view sits at its end and opens the document's edit block;
 * when it is destroyed it closes that block and scrolls back to the end. AppendLine turns CR LF
 * and CR into LF and checks the size limit before it touches the document. It then writes under a
 * Batch of its own, so a lone call also follows the end.
 */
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

ConversationView::Batch::Batch(ConversationView &view) : FView(view)
{
    // Inner batches only raise the depth; the outermost one keeps the scroll decision it made.
    if (FView.FBatchDepth++ > 0)
        return;
    const QScrollBar *scroll = FView.FEdit->verticalScrollBar();
    FView.FFollowEnd = scroll->value() == scroll->maximum();
    QTextCursor(FView.FEdit->document()).beginEditBlock();
}

ConversationView::Batch::~Batch()
{
    if (--FView.FBatchDepth > 0)
        return;
    QTextCursor(FView.FEdit->document()).endEditBlock();
    if (FView.FFollowEnd) {
        QScrollBar *scroll = FView.FEdit->verticalScrollBar();
        scroll->setValue(scroll->maximum());
    }
}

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
    // characterCount already counts the closing paragraph separator, and the new block adds one
    // more; the sum is taken in qint64 so it cannot wrap. When this throws, the document is
    // unchanged.
    if (qint64(document->characterCount()) + line.size() + 1 > MaxLength)
        throw std::runtime_error("RichEdit line insertion error");

    const Batch batch(*this);
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    // The last paragraph is empty exactly when the view is empty or ends with a line break.
    if (document->lastBlock().length() == 1) {
        // For example, "hi" on an empty view becomes "hi" and a break, leaving the empty last
        // paragraph the next call writes into.
        cursor.insertText(line, FFormat);
        cursor.insertBlock();
    } else {
        cursor.insertBlock();
        cursor.insertText(line, FFormat);
    }
}

void ConversationView::Replace(const QTextDocument &document)
{
    // This is not wrapped in a Batch, so the view does not keep following its end. The single edit
    // block makes the whole swap one undo step.
    QTextCursor cursor(FEdit->document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.insertFragment(QTextDocumentFragment(&document));
    cursor.endEditBlock();
}
