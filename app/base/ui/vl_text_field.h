// The line edit of the list's cells. When it shows a file name with its extension
// (isFileNameWithExtension) and editing starts with the whole text selected, the selection
// shrinks to the name before the last "." so that typing replaces the name and keeps the
// extension. Any later selection, including a select-all by the user, is left alone.
#pragma once

#include <QLineEdit>
#include <optional>

class VLTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit VLTextField(QWidget* parent = nullptr);

    bool isFileNameWithExtension() const { return isFileNameWithExtension_; }
    void setFileNameWithExtension(bool on) { isFileNameWithExtension_ = on; }

    // Starts an edit as the cell editors do: the whole text selected, the selection rule armed.
    void beginEditing();

    // The length of the name before the last "." in UTF-16 units; nothing when the text has no
    // "." or only a leading one.
    static std::optional<qsizetype> nameLengthWithoutExtension(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void selectFileNameWithoutExtension();

    bool isFileNameWithExtension_ = false;
    // Set when editing starts, cleared by the first selection or by the user's first key or
    // click, so that only the opening select-all is narrowed.
    bool selectionRuleArmed_ = false;
};
