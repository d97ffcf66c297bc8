/*
 * A single-line, plain-text QLabel that takes no interaction and shortens its text in the middle
 * to fit its width. Its minimum width of zero lets layouts shrink it freely. paintEvent draws the
 * shortened text instead of QLabel's own painting.
 */
#include "base/ui/label.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

Label::Label(QWidget* parent) : Label(QString(), parent) {}

Label::Label(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setFont(QApplication::font());
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString Label::displayedText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize Label::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void Label::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          displayedText(), foregroundRole());
}
