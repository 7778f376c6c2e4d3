#pragma once

#include <QColor>
#include <QString>
#include <QTextCharFormat>

class QTextDocument;
class QTextEdit;

// The colours the conversation lines are written in.
namespace ViewColors {
inline const QColor clBlue{0, 0, 255};
inline const QColor clPurple{128, 0, 128};
// The system's hot-tracked item colour, fixed at its usual value so archives look alike
// everywhere.
inline const QColor clHotLight{0, 102, 204};
inline const QColor clLime{0, 255, 0};
inline const QColor clWhite{255, 255, 255};
} // namespace ViewColors

// The conversation view: the current colour and style for new text, kept as plain state
// whatever the user does with the caret, and the one way lines are written into it. Appending
// costs the same however long the conversation grows.
class ConversationView
{
public:
    // The most characters the view takes; an append past it fails.
    static constexpr int MaxLength = 2147483632;

    explicit ConversationView(QTextEdit *edit);

    // Lines appended while a batch lives are laid out once, when the outermost batch ends; a
    // view scrolled to its end then stays at the end.
    class Batch
    {
    public:
        explicit Batch(ConversationView &view);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        ConversationView &FView;
    };

    // Changes the colour only; the style stays.
    void SetColor(const QColor &color);
    // Bold on, italic, underline and strike-out off; the colour stays.
    void SetBold();
    QTextCharFormat CurrentFormat() const { return FFormat; }

    // Makes text the new last line, in the current colour and style: on an empty view or one
    // that ends with a line break the text is added followed by a line break, otherwise a line
    // break and then the text. Line breaks inside text (CR LF, CR or LF) start new paragraphs.
    // Raises std::runtime_error "RichEdit line insertion error" when it does not fit.
    void AppendLine(const QString &text);

    // Replaces the whole content by the document's, with its colours and styles; the current
    // colour and style stay as they were.
    void Replace(const QTextDocument &document);

private:
    QTextEdit *FEdit;
    QTextCharFormat FFormat;
    int FBatchDepth = 0;
    bool FFollowEnd = false;
};
