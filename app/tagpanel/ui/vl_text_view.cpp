/*
 * Builds the multi-line row control with a fixed row height, Tab moving focus and wrapping at the
 * widget's width.
 */
#include "tagpanel/ui/vl_text_view.h"

namespace {

constexpr int kRowHeight = 85;

}  // namespace

VLTextView::VLTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setFixedHeight(kRowHeight);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}
