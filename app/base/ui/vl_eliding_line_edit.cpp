#include "base/ui/vl_eliding_line_edit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

namespace {

// QLineEdit's own margin on either side of its text, and the room its cursor takes past the end.
constexpr int kHorizontalMargin = 2;
constexpr int kCursorWidth = 1;

}  // namespace

VLElidingLineEdit::VLElidingLineEdit(QWidget* parent) : QLineEdit(parent) {}

QRect VLElidingLineEdit::textRect(const QRect& bounds) const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    panel.rect = bounds;
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    return contents.marginsRemoved(textMargins())
        .adjusted(kHorizontalMargin, 0, -kHorizontalMargin, 0);
}

bool VLElidingLineEdit::fitsAsLineEdit() const {
    const QFontMetrics metrics = fontMetrics();
    const int overhangs =
        std::max(0, -metrics.minLeftBearing()) + std::max(0, -metrics.minRightBearing());
    return metrics.horizontalAdvance(text()) + kCursorWidth + overhangs <= textRect(rect()).width();
}

QString VLElidingLineEdit::displayedText() const {
    if (hasFocus())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect(rect()).width());
}

int VLElidingLineEdit::widthShowingWhole(const QString& text) const {
    // What the frame and margins take does not depend on the width: measured on a wide one.
    const QRect wide(0, 0, 1000, height());
    const int advance = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text)));
    return advance + wide.width() - textRect(wide).width();
}

void VLElidingLineEdit::paintEvent(QPaintEvent* event) {
    if (hasFocus() || echoMode() != Normal || fitsAsLineEdit()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // As QLineEdit paints an unfocused text: its panel, then the text centred vertically.
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect room = textRect(rect());
    const QFontMetrics metrics = fontMetrics();
    const int top = room.y() + (room.height() - metrics.height() + 1) / 2;
    const QRect line(room.x(), top, room.width(), metrics.height());
    painter.setClipRect(room);
    painter.setPen(palette().text().color());
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    painter.drawText(line, (horizontal | Qt::AlignTop).toInt(), displayedText());
}
