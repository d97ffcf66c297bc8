/*
 * Replaces QLabel's own text layout and painting with a private QTextDocument that wraps at word
 * boundaries or anywhere, so the size hints and the painting agree on the same lines. layOut
 * caches the text it last parsed and refreshes the font, wrap mode and alignment before setting
 * the width. heightForWidth, sizeHint, minimumSizeHint and paintEvent all go through layOut.
 */
#include "conversions/ui/vl_preview_label.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace {

// The widest a preview asks to be, in average characters: past that it takes more lines.
constexpr int preferredCharacters = 30;

}  // namespace

VLPreviewLabel::VLPreviewLabel(QWidget* parent) : QLabel(parent) {
    // A zero margin makes the document's size just the text's; the label's margins are added
    // separately.
    document_.setDocumentMargin(0);
}

QTextDocument& VLPreviewLabel::layOut(int textWidth) const {
    // The text is parsed again only when it changed. The font and the options are checked on every
    // call, because they can change while the text stays the same.
    if (laidOutText_ != text()) {
        laidOutText_ = text();
        // This follows QLabel's rule: AutoText is read as HTML only when Qt::mightBeRichText says
        // it might be rich text.
        if (textFormat() == Qt::PlainText ||
            (textFormat() == Qt::AutoText && !Qt::mightBeRichText(laidOutText_)))
            document_.setPlainText(laidOutText_);
        else
            document_.setHtml(laidOutText_);
    }
    if (document_.defaultFont() != font())
        document_.setDefaultFont(font());
    QTextOption option = document_.defaultTextOption();
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    if (option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere ||
        option.alignment() != horizontal) {
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setAlignment(horizontal);
        document_.setDefaultTextOption(option);
    }
    document_.setTextWidth(textWidth);
    return document_;
}

int VLPreviewLabel::horizontalMargins() const {
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

int VLPreviewLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // The width is clamped to 1, so a width narrower than the margins still lays the text out.
    const int textWidth = std::max(1, width - horizontalMargins());
    const int textHeight = int(std::ceil(layOut(textWidth).size().height()));
    return textHeight + margins.top() + margins.bottom() + 2 * margin();
}

QSize VLPreviewLabel::sizeHint() const {
    // At width -1 the text lays out on one line, so idealWidth is its one-line width. With an
    // average character width of 7, a 100-character name asks for 210 plus margins, while a short
    // name asks for only its own width.
    const int oneLine = int(std::ceil(layOut(-1).idealWidth()));
    const int width = std::min(oneLine, fontMetrics().averageCharWidth() * preferredCharacters) +
                      horizontalMargins();
    return {width, heightForWidth(width)};
}

QSize VLPreviewLabel::minimumSizeHint() const {
    // Room for a letter, and the height of one line: the layout asks heightForWidth() for the
    // lines at the width it gives.
    const int width = fontMetrics().horizontalAdvance(QLatin1Char('W')) + horizontalMargins();
    return {width, heightForWidth(QWIDGETSIZE_MAX)};
}

void VLPreviewLabel::paintEvent(QPaintEvent*) {
    QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    QTextDocument& document = layOut(area.width());
    const int textHeight = int(std::ceil(document.size().height()));
    // Vertical alignment moves the top down. A text taller than the area stays at the top and is
    // clipped. For an area 40 high, text 18 high and AlignVCenter, the top moves down 11.
    if (alignment() & Qt::AlignVCenter)
        area.setTop(area.top() + std::max(0, (area.height() - textHeight) / 2));
    else if (alignment() & Qt::AlignBottom)
        area.setTop(area.top() + std::max(0, area.height() - textHeight));
    QPainter painter(this);
    painter.setClipRect(contentsRect());
    painter.translate(area.topLeft());
    // The text in the label's own colour, as QLabel draws it.
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document layout draws text with QPalette::Text, so the foreground role's colour is
    // copied into that role.
    context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
    document.documentLayout()->draw(&painter, context);
}
