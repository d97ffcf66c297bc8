// The one-line editor every format string is typed in. Fields ("%artist%") show as rounded chips
// holding the field's name; everything else is plain text. Each chip is one character of the
// editor, so caret positions count a field as 1, as VLConverterService::characterCount does.
//
// Two small buttons sit inside the field: the history button on the left opens the history menu
// (the format strings used before, and entries that remove them), the fields button on the right
// opens the fields menu (tag fields, information fields and functions, inserted at the caret).
//
// The owner's set-up, in this order: give the field a VLTokenFieldDelegate that the owner keeps
// (tokenFieldDelegateOwner) with the owner as its editing delegate; set the history stored under
// the owner's key with setFormatStringHistory; call installHistoryAndFieldsButtons(); switch on
// the fields-menu flags that suit the dialog (fieldsMenu()); fill the field with
// setFormatString(); notify itself once so its preview shows. On confirmation the owner reads
// formatString() and stores it, with formatStrings() behind it, as the new history; the field
// never writes the settings.
//
// Text changes made by the user (typing, deleting, cut, paste, drop) and the menus' insertions
// and history choices reach the owner once each: through the delegate's controlTextDidChange()
// and the textDidChange() signal. Filling the field in code (setTokens, setFormatString) is
// silent.
//
// Main thread only.
#pragma once

#include <QStringList>
#include <QTextEdit>
#include <vector>

#include "format/token.h"

class Preferences;
class VLFieldsMenu;
class VLHistoryMenu;
class VLTokenFieldDelegate;
class VLTokenFieldDropDownButton;
class VLTokenFieldFieldsMenuButton;
class QAction;
class QMimeData;

class VLTokenField : public QTextEdit {
    Q_OBJECT

public:
    // The width and height of the buttons, and the room kept for each accessory view.
    static constexpr int kViewPadding = 21;
    // How far the text moves in for each accessory view shown.
    static constexpr int kTextInset = kViewPadding - 3;

    explicit VLTokenField(QWidget* parent = nullptr);
    ~VLTokenField() override;

    // ---- Content ------------------------------------------------------------------------------

    // The content: fields as placeholder tokens, each run of text between them as one text token.
    // Text typed since the last tokenizing (ending an edit) stays text until then, even where it
    // spells a field.
    std::vector<Token> tokens() const;
    // Replaces the content, caret at the end; no change notification.
    void setTokens(const std::vector<Token>& tokens);
    // The format string the content spells, and the content split from a format string.
    QString formatString() const;
    void setFormatString(const QString& format);
    // Turns typed text into tokens (text that spells a field becomes a chip), caret kept after
    // the same content. Runs when an edit ends: Return, Enter, losing the focus.
    void tokenize();

    // What a screen reader reads of the content: each chip as its display string, the text
    // between the chips as it is. `starts`, when given, gets for each position of the document
    // the offset in that text where the position's character begins, and one more entry, the
    // text's length.
    QString spokenText(std::vector<int>* starts = nullptr) const;

    // The caret in character positions (a chip counts 1, text by user-perceived characters), and
    // moving it there (clamped to the content).
    qsizetype caretPosition() const;
    void setCaretPosition(qsizetype position);

    // The delegate that passes text changes on to the owner; not owned, may be null.
    void setDelegate(VLTokenFieldDelegate* delegate) { delegate_ = delegate; }
    VLTokenFieldDelegate* delegate() const { return delegate_; }

    // The settings the fields menu reads its tag-panel fields and custom fields from; the shared
    // settings unless set. Not owned.
    void setPreferences(Preferences& preferences) { preferences_ = &preferences; }
    Preferences& preferences() const;

    // ---- History ------------------------------------------------------------------------------

    // The history of format strings, newest first as the owner stores it; the history menu may
    // remove entries from it.
    const QStringList& formatStrings() const { return formatStrings_; }
    // Stores the history and makes a new history menu for it.
    void setFormatStringHistory(const QStringList& formatStrings);

    // ---- Buttons and accessory views ----------------------------------------------------------

    // The view at the left edge, placed at (0, 0) with size 21 by 21; the text moves in for it.
    // Setting another removes (and deletes) the old one; null removes it.
    QWidget* leftView() const { return leftView_; }
    void setLeftView(QWidget* view);
    // The view at the right edge, placed by installFieldsMenuButton(); the text leaves room.
    QWidget* rightView() const { return rightView_; }
    void setRightView(QWidget* view);
    // Places the fields button at the right edge, centred vertically, 21 by 21.
    void installFieldsMenuButton();
    // The history button as left view and the fields button as right view, placed: the usual
    // set-up in one call.
    void installHistoryAndFieldsButtons();

    // The buttons, each made on first use together with its menu.
    VLTokenFieldDropDownButton* formatStringHistoryMenuButton();
    VLTokenFieldFieldsMenuButton* fieldsMenuButton();
    // The menus; null until their buttons are made.
    VLHistoryMenu* formatStringHistoryMenu() const { return historyMenu_; }
    VLFieldsMenu* fieldsMenu() const { return fieldsMenu_; }

    // Runs the history menu's handling of a chosen item, then takes the menu's history over.
    void handleHistoryMenuItem(QAction* item);

    // Tells the delegate and the textDidChange() listeners that the content changed.
    void notifyTextDidChange();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // The actions of the menus' items.
    void formatStringHistoryMenuItemPressed(QAction* item);
    void fieldsMenuItemPressed(QAction* item);

signals:
    // The content changed by the user or by a menu choice.
    void textDidChange();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void updateTextMargins();
    void placeAccessoryViews();
    void contentsDidChange(int position, int charsRemoved, int charsAdded);
    void insertTokensAtCursor(const std::vector<Token>& tokens);

    QStringList formatStrings_;
    QWidget* leftView_ = nullptr;
    QWidget* rightView_ = nullptr;
    VLFieldsMenu* fieldsMenu_ = nullptr;
    VLHistoryMenu* historyMenu_ = nullptr;
    VLTokenFieldDropDownButton* historyButton_ = nullptr;
    VLTokenFieldFieldsMenuButton* fieldsButton_ = nullptr;
    VLTokenFieldDelegate* delegate_ = nullptr;
    Preferences* preferences_ = nullptr;
    bool fieldsButtonInstalled_ = false;
    // Set while the content changes in code, so that no change notification goes out.
    int silentChanges_ = 0;
};
