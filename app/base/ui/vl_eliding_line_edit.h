// A line edit that, while it has no focus, shows a text too wide for it as a label would rather
// than scrolled to its end ("keep >" of "< keep >"): whole from its start when its glyphs fit
// (QLineEdit also keeps room for the widest overhang any glyph of the font may have), else
// shortened in the middle ("Begin…End"). With the focus it edits and scrolls as any line edit;
// its text, and what a screen reader reads, are never shortened.
#pragma once

#include <QLineEdit>

class VLElidingLineEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit VLElidingLineEdit(QWidget* parent = nullptr);

    // What the line edit shows without the focus at its current width (the text while it has
    // the focus).
    QString displayedText() const;
    // The width at which it shows the text whole without the focus.
    int widthShowingWhole(const QString& text) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the text stands in a line edit of these bounds: the contents less the text margins
    // and QLineEdit's own margin.
    QRect textRect(const QRect& bounds) const;
    // Whether QLineEdit itself shows the text unscrolled.
    bool fitsAsLineEdit() const;
};
