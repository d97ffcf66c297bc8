/*
 * Draws the field's two small buttons. The base class sets the accessible name and tooltip,
 * refuses the focus and shows the arrow cursor. It paints a 16 by 16 square in the base colour,
 * centred in the button, then each subclass draws its sign as a filled polygon in that square's
 * coordinates. The sign is grey normally and in the text colour while the button is held down.
 */
#include "conversions/ui/vl_token_field_buttons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kImageSize = 16;

}  // namespace

VLTokenFieldButton::VLTokenFieldButton(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    // The field keeps the focus and its caret while the button opens a menu.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

QSize VLTokenFieldButton::sizeHint() const {
    // Only the image's size; a larger size given by the field leaves a margin around the centred
    // image.
    return {kImageSize, kImageSize};
}

void VLTokenFieldButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 16-point image sits centred in the button.
    painter.translate((width() - kImageSize) / 2, (height() - kImageSize) / 2);
    painter.fillRect(QRect(0, 0, kImageSize, kImageSize), palette().color(QPalette::Base));
    // No pen, so each sign is its fill alone.
    painter.setPen(Qt::NoPen);
    painter.setBrush(isDown() ? palette().color(QPalette::Text) : QColor(Qt::gray));
    drawSign(painter);
}

VLTokenFieldDropDownButton* VLTokenFieldDropDownButton::make(QWidget* parent) {
    return new VLTokenFieldDropDownButton(tr("Formatstrings"), parent);
}

void VLTokenFieldDropDownButton::drawSign(QPainter& painter) const {
    // Three corners of a triangle pointing down.
    const QPointF arrow[] = {{4, 6}, {12, 6}, {8, 11}};
    painter.drawPolygon(arrow, 3);
}

VLTokenFieldFieldsMenuButton* VLTokenFieldFieldsMenuButton::make(QWidget* parent) {
    return new VLTokenFieldFieldsMenuButton(tr("Fields and Functions"), parent);
}

void VLTokenFieldFieldsMenuButton::drawSign(QPainter& painter) const {
    // Twelve corners outlining a plus whose bars are 2 points thick and run from 4 to 12.
    const QPointF plus[] = {{7, 4},  {9, 4},  {9, 7}, {12, 7}, {12, 9}, {9, 9},
                            {9, 12}, {7, 12}, {7, 9}, {4, 9},  {4, 7},  {7, 7}};
    painter.drawPolygon(plus, 12);
}
