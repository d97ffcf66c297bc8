// What a screen reader reads of a token field. Qt's own reading of a text edit gives each chip
// as the object-replacement character (U+FFFC); this one gives the chip's display string, so
// "%artist% - %title%" reads "artist - title". Offsets (caret, selection, character boxes) are
// offsets in that text, mapped to and from the field's own positions.
//
// Installed once, by the first token field made; main thread only.
#pragma once

#include <QAccessibleWidget>
#include <vector>

class VLTokenField;

class VLTokenFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit VLTokenFieldAccessible(VLTokenField* field);

    // Makes Qt read every token field through this class.
    static void install();

    QString text(QAccessible::Text type) const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // ---- QAccessibleTextInterface ----
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

private:
    VLTokenField* field() const;
    // The spoken text and, per position of the field, where its character begins in it.
    QString spoken(std::vector<int>& starts) const;
    // The offset in the spoken text of a position of the field, and the position of the field
    // whose character holds a spoken offset (a chip's whole display string maps to the chip).
    int offsetOf(int position) const;
    int positionOf(int offset) const;
};
