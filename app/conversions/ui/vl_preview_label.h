// The conversion dialogs' preview line: a rich-text label that wraps a word wider than itself
// anywhere, so that a long file name without spaces takes more lines rather than more width.
// QLabel wraps only between words, and asks for the width of the longest one as its minimum,
// which widens the whole dialog.
//
// It asks for no more width than a short line's; its height follows the width the layout gives
// it (height for width). The text, and what a screen reader reads, are QLabel's.
#pragma once

#include <QLabel>
#include <QTextDocument>

class VLPreviewLabel : public QLabel {
    Q_OBJECT

public:
    explicit VLPreviewLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The label's text laid out at that width of text (-1: on one line).
    QTextDocument& layOut(int textWidth) const;
    int horizontalMargins() const;

    mutable QTextDocument document_;
    mutable QString laidOutText_;
};
