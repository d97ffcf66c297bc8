/*
 * A single-line QTextEdit that edits a format string as a list of tokens. Each placeholder is
 * stored as an object replacement character whose chip format carries the token text, and
 * VLTokenChipObject draws it; plain text runs lie between the chips. tokensBetween reads the
 * document back into tokens. setTokens rebuilds the document without reporting the change, so code
 * that sets content calls notifyTextDidChange itself, while user edits report through
 * contentsChanged. Caret positions are counted in token characters and converted to document
 * positions, a chip counting as one. The field owns the history and fields buttons with their
 * menus, and it splits its text into tokens again on Return and on losing focus.
 */
#include "conversions/ui/vl_token_field.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>

#include "base/vl_unicode.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_history_menu.h"
#include "conversions/ui/vl_token_field_accessible.h"
#include "conversions/ui/vl_token_field_buttons.h"
#include "conversions/vl_token_field_delegate.h"
#include "format/vl_converter_service.h"
#include "settings/preferences.h"

namespace {

// The object type of a chip and the property holding its token's text.
constexpr int kChipObjectType = QTextFormat::UserObject + 1;
// Object types above UserObject and properties above UserProperty are free for application use.
constexpr int kChipTokenText = QTextFormat::UserProperty + 1;
// kChipPadding is the space on each side of a chip's label. kDocumentMargin also enters sizeHint.
constexpr qreal kChipPadding = 5;
constexpr int kDocumentMargin = 2;

bool isChip(QChar character, const QTextCharFormat& format) {
    // Both tests are needed: an object replacement character in a plain format is ordinary text.
    return character == QChar::ObjectReplacementCharacter && format.objectType() == kChipObjectType;
}

// The field is one line: line breaks that arrive by paste or drop become spaces.
QString singleLine(QString text) {
    // CRLF is replaced first, so a Windows line break becomes one space rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar lineBreak : {QChar(u'\n'), QChar(u'\r'), QChar(QChar::LineSeparator),
                            QChar(QChar::ParagraphSeparator)})
        text.replace(lineBreak, u' ');
    return text;
}

QString chipDisplayText(const QTextFormat& format) {
    const Token token{format.property(kChipTokenText).toString(), true};
    // A placeholder with no display string draws as an empty chip.
    return vltoken::displayString(QVariant::fromValue(token)).value_or(QString());
}

// Draws a placeholder as a rounded chip holding its display string.
class VLTokenChipObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit VLTokenChipObject(QWidget& field) : QObject(&field), field_(field) {}

    // The width is the label's advance plus padding on both sides. The height is one line of the
    // document's font, so chips match the line height.
    QSizeF intrinsicSize(QTextDocument* document, int, const QTextFormat& format) override {
        const QFontMetricsF metrics(document->defaultFont());
        return {metrics.horizontalAdvance(chipDisplayText(format)) + 2 * kChipPadding,
                metrics.height()};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int,
                    const QTextFormat& format) override {
        const QPalette& palette = field_.palette();
        QColor fill = palette.color(QPalette::Highlight);
        // The fill and the border are the highlight colour at alpha 60 and 140 out of 255.
        fill.setAlpha(60);
        QColor border = palette.color(QPalette::Highlight);
        border.setAlpha(140);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(border);
        painter->setBrush(fill);
        // The rect is inset by half a pixel so the antialiased one-pixel border falls on whole
        // pixels. A radius of half the height gives round ends.
        const QRectF chip = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter->drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
        painter->setPen(palette.color(QPalette::Text));
        painter->setFont(document->defaultFont());
        const QFontMetricsF metrics(document->defaultFont());
        // The label starts kChipPadding from the left edge, which matches the width intrinsicSize
        // reserved for it.
        painter->drawText(QPointF(rect.left() + kChipPadding, rect.top() + metrics.ascent()),
                          chipDisplayText(format));
        painter->restore();
    }

private:
    QWidget& field_;
};

QTextCharFormat chipFormat(const Token& token) {
    QTextCharFormat format;
    format.setObjectType(kChipObjectType);
    format.setProperty(kChipTokenText, token.text);
    // Baseline alignment sets the chip on the text baseline.
    format.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    return format;
}

void insertToken(QTextCursor& cursor, const Token& token) {
    if (token.isPlaceholder)
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), chipFormat(token));
    else
        cursor.insertText(singleLine(token.text), QTextCharFormat());
}

// The tokens of the document between two positions: chips as placeholders, text between them
// as one text token per run.
std::vector<Token> tokensBetween(const QTextDocument& document, int from, int to) {
    std::vector<Token> tokens;
    QString text;
    // Neighbouring non-chip characters gather into one token, even across fragments with different
    // formats or across blocks.
    const auto flushText = [&] {
        if (!text.isEmpty())
            tokens.push_back({text, false});
        text.clear();
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString fragmentText = fragment.text();
            const QTextCharFormat format = fragment.charFormat();
            for (int i = 0; i < fragmentText.size(); ++i) {
                const int position = fragment.position() + i;
                // Positions are checked one character at a time, so a range may start or end
                // inside a fragment; to is exclusive.
                if (position < from || position >= to)
                    continue;
                if (isChip(fragmentText[i], format)) {
                    flushText();
                    tokens.push_back({format.property(kChipTokenText).toString(), true});
                } else {
                    text += fragmentText[i];
                }
            }
        }
    }
    flushText();
    return tokens;
}

}  // namespace

VLTokenField::VLTokenField(QWidget* parent) : QTextEdit(parent) {
    // Before anything asks how a screen reader reads the field (setting its name does).
    VLTokenFieldAccessible::install();
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves focus instead of inserting a tab character.
    setTabChangesFocus(true);
    // A fixed vertical policy together with the no-wrap modes keeps the edit one line tall.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Format string"));
    document()->setDocumentMargin(kDocumentMargin);
    // The handler is parented to the field, which frees it.
    document()->documentLayout()->registerHandler(kChipObjectType, new VLTokenChipObject(*this));

    // Text typed right after a chip must not take the chip's format. With a selection the new
    // format would be applied to the selected text and turn its chips into plain characters.
    connect(this, &QTextEdit::currentCharFormatChanged, this, [this](const QTextCharFormat& f) {
        if (f.objectType() == kChipObjectType && !textCursor().hasSelection())
            setCurrentCharFormat(QTextCharFormat());
    });
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        // silentChanges_ is a counter, so nested silent changes stay silent until the outermost
        // one ends.
        if (silentChanges_ == 0)
            notifyTextDidChange();
    });
}

VLTokenField::~VLTokenField() = default;

Preferences& VLTokenField::preferences() const {
    // This falls back to the shared preferences until setPreferences supplies others.
    return preferences_ ? *preferences_ : Preferences::shared();
}

// ---- Content ------------------------------------------------------------------------------

std::vector<Token> VLTokenField::tokens() const {
    // Using the largest int as the end takes the whole document.
    return tokensBetween(*document(), 0, std::numeric_limits<int>::max());
}

void VLTokenField::setTokens(const std::vector<Token>& tokens) {
    ++silentChanges_;
    const bool undoRedo = document()->isUndoRedoEnabled();
    // Undo is off while the document is rebuilt, so the clear and the inserts are not recorded;
    // the earlier setting is restored afterwards.
    document()->setUndoRedoEnabled(false);
    document()->clear();
    QTextCursor cursor(document());
    for (const Token& token : tokens) insertToken(cursor, token);
    document()->setUndoRedoEnabled(undoRedo);
    // The cursor ends after the last token, so the caret lands at the end. Resetting the char
    // format keeps typed text from inheriting a chip format.
    setTextCursor(cursor);
    setCurrentCharFormat(QTextCharFormat());
    --silentChanges_;
    ensureCursorVisible();
}

QString VLTokenField::formatString() const {
    return VLConverterService::formatString(tokens());
}

void VLTokenField::setFormatString(const QString& format) {
    setTokens(VLConverterService::tokens(format));
}

void VLTokenField::tokenize() {
    const std::vector<Token> current = tokens();
    std::vector<Token> split;
    for (const Token& token : current) {
        if (token.isPlaceholder) {
            split.push_back(token);
            continue;
        }
        // Only text tokens are split again, through vltoken::objectsToAdd; chips pass through
        // unchanged.
        const QVariantList added = vltoken::objectsToAdd({QVariant::fromValue(token)});
        for (const QVariant& object : added) split.push_back(object.value<Token>());
    }
    // When nothing split differently, the document is not rebuilt, so the caret is left untouched.
    if (split == current)
        return;
    // The caret stays after the same text of the format string; inside a new chip it moves
    // behind the chip.
    const qsizetype caret = VLFieldsMenu::positionInSplit(current, caretPosition(), split);
    setTokens(split);
    setCaretPosition(caret);
}

// A chip adds its display string, any other character adds itself, and a block boundary adds a
// newline. starts gets one entry per document position plus a final one for the end. For "a"
// followed by a chip shown as "Artist", spoken is "aArtist" and starts is 0, 1, 7.
QString VLTokenField::spokenText(std::vector<int>* starts) const {
    QString spoken;
    const auto add = [&](const QString& text) {
        if (starts)
            starts->push_back(int(spoken.size()));
        spoken += text;
    };
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin())
            add(QStringLiteral("\n"));  // the separator between blocks counts one position
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString text = fragment.text();
            const QTextCharFormat format = fragment.charFormat();
            for (const QChar character : text)
                add(isChip(character, format) ? chipDisplayText(format) : QString(character));
        }
    }
    if (starts)
        starts->push_back(int(spoken.size()));
    return spoken;
}

qsizetype VLTokenField::caretPosition() const {
    // The caret's document position becomes token characters by counting the tokens before it.
    return VLConverterService::characterCount(
        tokensBetween(*document(), 0, textCursor().position()));
}

void VLTokenField::setCaretPosition(qsizetype position) {
    int documentPosition = 0;
    // A chip is one document position and one caret position. A text token adds the document
    // length of as many characters as remain. A position past the end stops at the end. In ["ab",
    // chip], position 2 gives document position 2, and position 3 or more gives 3.
    qsizetype remaining = std::max<qsizetype>(position, 0);
    for (const Token& token : tokens()) {
        if (remaining == 0)
            break;
        if (token.isPlaceholder) {
            ++documentPosition;
            --remaining;
            continue;
        }
        const std::vector<qsizetype> starts = vlunicode::characterBoundaries(token.text);
        const qsizetype count = qsizetype(starts.size()) - 1;
        const qsizetype taken = std::min(remaining, count);
        documentPosition += int(starts[std::size_t(taken)]);
        remaining -= taken;
    }
    QTextCursor cursor = textCursor();
    cursor.setPosition(documentPosition);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void VLTokenField::insertTokensAtCursor(const std::vector<Token>& tokens) {
    QTextCursor cursor = textCursor();
    // One edit block makes a paste or drop undo in a single step, together with the selection it
    // replaced.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    for (const Token& token : tokens) insertToken(cursor, token);
    cursor.endEditBlock();
    setTextCursor(cursor);
    setCurrentCharFormat(QTextCharFormat());
}

void VLTokenField::notifyTextDidChange() {
    if (delegate_)
        delegate_->controlTextDidChange();
    // The delegate hears about the change first, then the signal's receivers.
    emit textDidChange();
}

// ---- History ------------------------------------------------------------------------------

void VLTokenField::setFormatStringHistory(const QStringList& formatStrings) {
    formatStrings_ = formatStrings;
    VLTokenFieldDropDownButton* button = formatStringHistoryMenuButton();
    // The old menu holds the old copy of the history and refers to the button, so it is replaced.
    // If the button is missing, it is created hidden.
    delete historyMenu_;
    historyMenu_ = new VLHistoryMenu(formatStrings_, *this, *button);
}

void VLTokenField::handleHistoryMenuItem(QAction* item) {
    if (!historyMenu_)
        return;
    historyMenu_->handleMenuItem(item);
    // The menu edits its own copy of the history; the field takes that copy back after every item,
    // removals included.
    formatStrings_ = historyMenu_->formatStrings();
}

void VLTokenField::formatStringHistoryMenuItemPressed(QAction* item) {
    handleHistoryMenuItem(item);
}

void VLTokenField::fieldsMenuItemPressed(QAction* item) {
    if (fieldsMenu_)
        fieldsMenu_->handleMenuItem(item);
}

// ---- Buttons and accessory views ----------------------------------------------------------

void VLTokenField::setLeftView(QWidget* view) {
    if (leftView_ == view)
        return;
    if (leftView_) {
        if (leftView_ == historyButton_) {
            // The history button goes with its menu, which refers to it.
            delete historyMenu_;
            historyMenu_ = nullptr;
            historyButton_ = nullptr;
        }
        // A view that is replaced is deleted, not merely detached: setting a view hands it over to
        // the field.
        delete leftView_;
    }
    leftView_ = view;
    if (view) {
        view->setParent(this);
        // The left view is a kViewPadding square at the top-left corner.
        view->setGeometry(0, 0, kViewPadding, kViewPadding);
        view->show();
    }
    updateTextMargins();
}

void VLTokenField::setRightView(QWidget* view) {
    if (rightView_ == view)
        return;
    if (rightView_) {
        if (rightView_ == fieldsButton_) {
            delete fieldsMenu_;
            fieldsMenu_ = nullptr;
            fieldsButton_ = nullptr;
            // This stops placeAccessoryViews from placing a button that no longer exists.
            fieldsButtonInstalled_ = false;
        }
        delete rightView_;
    }
    rightView_ = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    updateTextMargins();
    placeAccessoryViews();
}

void VLTokenField::installFieldsMenuButton() {
    // This creates the button and its menu if needed; the button is placed only once it is marked
    // installed.
    fieldsMenuButton();
    fieldsButtonInstalled_ = true;
    placeAccessoryViews();
}

void VLTokenField::installHistoryAndFieldsButtons() {
    setLeftView(formatStringHistoryMenuButton());
    setRightView(fieldsMenuButton());
    // Marking the button installed lets placeAccessoryViews keep it at the right edge, vertically
    // centred, on this call and on every resize.
    installFieldsMenuButton();
}

VLTokenFieldDropDownButton* VLTokenField::formatStringHistoryMenuButton() {
    if (!historyButton_) {
        historyButton_ = VLTokenFieldDropDownButton::make(this);
        historyButton_->hide();
        // The menu takes formatStrings_ as it is at this moment.
        historyMenu_ = new VLHistoryMenu(formatStrings_, *this, *historyButton_);
    }
    return historyButton_;
}

VLTokenFieldFieldsMenuButton* VLTokenField::fieldsMenuButton() {
    if (!fieldsButton_) {
        fieldsButton_ = VLTokenFieldFieldsMenuButton::make(this);
        fieldsButton_->hide();
        fieldsMenu_ = new VLFieldsMenu(*this, *fieldsButton_);
        // Extended fields start enabled; the other menu sections stay off until the owner turns
        // them on.
        fieldsMenu_->setExtendedFieldsEnabled(true);
    }
    return fieldsButton_;
}

void VLTokenField::updateTextMargins() {
    // The text is inset by kTextInset only on the sides that have a view.
    setViewportMargins(leftView_ ? kTextInset : 0, 0, rightView_ ? kTextInset : 0, 0);
}

void VLTokenField::placeAccessoryViews() {
    if (leftView_)
        leftView_->setGeometry(0, 0, kViewPadding, kViewPadding);
    if (fieldsButtonInstalled_ && fieldsButton_) {
        // (height - kViewPadding) / 2 centres the button vertically against the right edge.
        fieldsButton_->setGeometry(width() - kViewPadding, (height() - kViewPadding) / 2,
                                   kViewPadding, kViewPadding);
        fieldsButton_->show();
    }
}

QSize VLTokenField::sizeHint() const {
    const int height = std::max(
        kViewPadding + 1, fontMetrics().height() + 2 * kDocumentMargin + 2 * frameWidth() + 2);
    return {200, height};
}

QSize VLTokenField::minimumSizeHint() const {
    // This leaves room for both buttons and 20 pixels of text.
    return {2 * kViewPadding + 20, sizeHint().height()};
}

// ---- Events -------------------------------------------------------------------------------

void VLTokenField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Ends the edit; the key goes on to the dialog (its default button or Ctrl+Return).
            tokenize();
            event->ignore();
            return;
        case Qt::Key_Escape:
            // Escape goes to the parent and is not handled by QTextEdit.
            event->ignore();
            return;
        default:
            QTextEdit::keyPressEvent(event);
    }
}

void VLTokenField::focusOutEvent(QFocusEvent* event) {
    // tokenize rebuilds the content without reporting a change, before the base focus handling
    // runs.
    tokenize();
    QTextEdit::focusOutEvent(event);
}

void VLTokenField::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    placeAccessoryViews();
}

bool VLTokenField::canInsertFromMimeData(const QMimeData* source) const {
    // The field accepts its own token drag format or any text.
    return source->hasFormat(vltoken::internalTokenDragType()) || source->hasText();
}

QMimeData* VLTokenField::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    const std::vector<Token> selected =
        tokensBetween(*document(), cursor.selectionStart(), cursor.selectionEnd());
    QVariantList objects;
    for (const Token& token : selected) objects.append(QVariant::fromValue(token));
    auto* data = new QMimeData;
    vltoken::writeToMimeData(objects, *data);
    return data;
}

void VLTokenField::insertFromMimeData(const QMimeData* source) {
    const std::optional<std::vector<Token>> pasted = vltoken::readFromMimeData(*source);
    // Data that cannot be read, or an empty token list, leaves the field unchanged; otherwise the
    // insertion replaces the selection.
    if (!pasted || pasted->empty())
        return;
    insertTokensAtCursor(*pasted);
}

#include "vl_token_field.moc"
