/*
 * Builds the quick-actions palette: a search line edit above a list widget whose rows are painted
 * by a custom delegate. actions_ keeps every action type in sorted order. Each change of the
 * search text produces a filter query and a filtered subset in visibleActions_, and reloadRows
 * rebuilds the list items from that subset, putting the description and the query on each item for
 * the delegate to paint. An event filter on the search field sends Up and Down to the list and
 * makes Return confirm. performAction records the type in the current row and then ends the dialog
 * with okResponse; Escape and the title bar end it with cancelResponse and stopResponse.
 */
#include "actioneditors/ui/vl_quick_actions_window_controller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "actioneditors/ui/vl_action_window_controller.h"
#include "actioneditors/vl_quick_actions.h"
#include "base/ui/vl_line_edit_buttons.h"
#include "platform/vl_modal_response.h"

namespace {

// Item roles. The first holds the action type as an int. The second holds the query text, and only
// while a query exists; the delegate reads it to decide which part of the name to emphasise.
constexpr int kTypeRole = Qt::UserRole + 1;
constexpr int kQueryRole = Qt::UserRole + 2;

// Paints a row: the name on the first line, in the label colour where the query matches and
// dimmed elsewhere (plain without a match), the description below it in a smaller, dimmer font.
// The selected row is drawn selected also while the search field has the focus.
class QuickActionRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Every row gets kRowHeight so the name line and the description both fit. The list uses
    // uniform item sizes, so this one height serves every row. The width stays whatever the base
    // delegate gives.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(VLQuickActionsWindowController::kRowHeight);
        return size;
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The style draws only the background, selection and frame, because the text is cleared
        // here; both text lines are painted by hand below. State_Active keeps the active selection
        // colour while the list, which never takes focus, sits behind the focused search field.
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.state |= QStyle::State_Active;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        // The text colour follows the selection: highlighted text on the selected row, ordinary
        // text elsewhere, always taken from the Active group. dim is the same colour at 55%
        // opacity.
        const QColor text = palette.color(QPalette::Active,
                                          selected ? QPalette::HighlightedText : QPalette::Text);
        QColor dim = text;
        dim.setAlphaF(0.55);

        // The content is inset 12 px left and right and 8 px top and bottom. With kRowHeight 60
        // that leaves 44 px for the name and the description.
        const QRect area = option.rect.adjusted(12, 8, -12, -8);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QVariant query = index.data(kQueryRole);
        // The range is a start and a length within the name, or nothing when there is no query or
        // no match. For example, name "Replace" with range {2, 3} is drawn as "Re" dim, "pla"
        // full, "ce" dim.
        const auto range = vlquickactions::matchedRange(
            name, query.isValid() ? std::optional<QString>(query.toString()) : std::nullopt);

        painter->save();
        QFont nameFont = option.font;
        nameFont.setBold(true);
        painter->setFont(nameFont);
        const QFontMetrics metrics(nameFont);
        const int baseline = area.top() + metrics.ascent();
        // Each part is drawn on the shared baseline, and the call returns the x where the next
        // part starts, so the three pieces join without gaps.
        const auto drawPart = [&](int x, const QString& part, const QColor& color) {
            painter->setPen(color);
            painter->drawText(x, baseline, part);
            return x + metrics.horizontalAdvance(part);
        };
        if (range) {
            int x = area.left();
            x = drawPart(x, name.left(range->first), dim);
            x = drawPart(x, name.mid(range->first, range->second), text);
            drawPart(x, name.mid(range->first + range->second), dim);
        } else {
            drawPart(area.left(), name, text);
        }

        // The description uses 90% of the item font's point size in the dimmed colour. It sits 4
        // px below the name line and is cut off on the right with an ellipsis when it is wider
        // than the area.
        QFont descriptionFont = option.font;
        descriptionFont.setPointSizeF(descriptionFont.pointSizeF() * 0.9);
        painter->setFont(descriptionFont);
        painter->setPen(dim);
        const QRect descriptionRect(area.left(), area.top() + metrics.height() + 4, area.width(),
                                    area.height() - metrics.height() - 4);
        painter->drawText(descriptionRect, Qt::AlignLeft | Qt::AlignTop,
                          QFontMetrics(descriptionFont)
                              .elidedText(index.data(Qt::ToolTipRole).toString(), Qt::ElideRight,
                                          descriptionRect.width()));
        painter->restore();
    }
};

}  // namespace

VLQuickActionsWindowController::VLQuickActionsWindowController(QWidget* parent)
    : QDialog(parent), actions_(vlquickactions::sortedActionTypes()) {
    setWindowTitle(tr("Quick Actions"));
    setWindowModality(Qt::ApplicationModal);

    searchField_ = new QLineEdit(this);
    searchField_->setPlaceholderText(tr("Search actions"));
    searchField_->setAccessibleName(tr("Search actions"));
    searchField_->setClearButtonEnabled(true);
    vlNameClearButton(*searchField_);
    // The filter sees the search field's key presses before the line edit handles them; see
    // eventFilter.
    searchField_->installEventFilter(this);
    connect(searchField_, &QLineEdit::textChanged, this,
            &VLQuickActionsWindowController::searchFieldTextDidChange);

    tableView_ = new QListWidget(this);
    tableView_->setAccessibleName(tr("Actions"));
    tableView_->setItemDelegate(new QuickActionRowDelegate(tableView_));
    tableView_->setUniformItemSizes(true);
    // The list never takes focus, so typing always reaches the search field; the arrow keys reach
    // the list only through the event filter.
    tableView_->setFocusPolicy(Qt::NoFocus);
    // Activating an item, for example by double click, goes through the same checks as Return.
    connect(tableView_, &QListWidget::itemActivated, this,
            &VLQuickActionsWindowController::performAction);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(searchField_);
    layout->addWidget(tableView_);
    // 480 px wide. The height is the 12 px top margin, the search field, six rows and 30 px for
    // the remaining margin and spacing.
    resize(480, 12 + searchField_->sizeHint().height() + 6 * kRowHeight + 30);

    // The palette starts unfiltered: every type is shown, and filterQuery_ is empty, so no row
    // gets a query role.
    visibleActions_ = actions_;
    reloadRows();
    searchField_->setFocus();
}

void VLQuickActionsWindowController::searchFieldTextDidChange(const QString& text) {
    // The query is derived once, and the same value both filters the list and is stored on each
    // row for highlighting.
    filterQuery_ = vlquickactions::filterQuery(text);
    visibleActions_ = vlquickactions::filteredActionTypes(actions_, filterQuery_);
    reloadRows();
}

// The first row is selected after every change of the list, so Return picks the best match.
void VLQuickActionsWindowController::reloadRows() {
    // The rows are rebuilt in visibleActions_ order, so a row number is also an index into
    // visibleActions_; performAction relies on this.
    tableView_->clear();
    for (VLActionType type : visibleActions_) {
        auto* item = new QListWidgetItem(actionTypeLocalizedName(type), tableView_);
        item->setData(kTypeRole, int(type));
        item->setData(Qt::ToolTipRole, actionTypeLocalizedDescription(type));
        // Without a query the role stays unset; the delegate reads the invalid variant as no query
        // and draws the name plain.
        if (filterQuery_)
            item->setData(kQueryRole, *filterQuery_);
    }
    if (tableView_->count() > 0)
        tableView_->setCurrentRow(0);
}

void VLQuickActionsWindowController::performAction() {
    const int row = tableView_->currentRow();
    // The palette stays open when there is no current row (-1 with an empty list), when the row
    // lies beyond visibleActions_, or when the current item is not selected.
    if (row < 0 || row >= int(visibleActions_.size()) || !tableView_->currentItem()->isSelected())
        return;
    // actionType_ is written only here, just before done, so only a pick sets it.
    actionType_ = visibleActions_[std::size_t(row)];
    done(vlmodal::okResponse);
}

void VLQuickActionsWindowController::cancel() {
    done(vlmodal::cancelResponse);
}

bool VLQuickActionsWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == searchField_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
                // sendEvent lets the list's own key handling move the current row. Returning true
                // keeps the line edit from acting on the key.
                QApplication::sendEvent(tableView_, key);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                performAction();
                return true;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void VLQuickActionsWindowController::keyPressEvent(QKeyEvent* event) {
    // F1 with no modifier opens the help. Return that does not come through the search field still
    // picks. Other keys, Escape included, go to QDialog, which routes Escape to reject.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        VLActionWindowController::showHelp();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        performAction();
        return;
    }
    QDialog::keyPressEvent(event);
}

void VLQuickActionsWindowController::reject() {
    // Escape therefore ends the dialog with vlmodal::cancelResponse instead of QDialog's own
    // rejected code.
    cancel();
}

void VLQuickActionsWindowController::closeEvent(QCloseEvent* event) {
    // done is called only while the dialog is still shown, so a close after it has been hidden
    // does not end it a second time.
    if (isVisible())
        done(vlmodal::stopResponse);
    event->accept();
}

std::optional<VLActionType> runQuickActionsPalette(QWidget* parent) {
    VLQuickActionsWindowController palette(parent);
    // Any response other than ok, cancel or stop alike, gives no type.
    if (palette.runModal() != vlmodal::okResponse)
        return std::nullopt;
    return palette.actionType();
}
