#include "app/support/accessibility_walk.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>

#include "conversions/ui/vl_token_field.h"

namespace vltest {

namespace {

// The rows of an item view read: enough to see each column's cells, few enough for long lists.
constexpr int kRowsRead = 40;

QString withoutMnemonics(QString text) {
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;  // "&&" shows one ampersand, "&x" shows x
        plain += text[i];
    }
    return plain;
}

// Where the widget is, for the report: its class, object name and the object names above it.
QString describe(const QWidget* widget) {
    QString path = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        path += u'#' + widget->objectName();
    QStringList parents;
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (!parent->objectName().isEmpty())
            parents.prepend(parent->objectName());
        if (parent->isWindow())
            break;
    }
    if (!parents.isEmpty())
        path += QStringLiteral(" in ") + parents.join(u'/');
    return path;
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// The text a label shows, as plain text.
QString shownText(const QLabel* label) {
    QString text = label->text();
    if (label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    }
    return label->buddy() ? withoutMnemonics(text) : text;
}

// The text a button shows, or nothing for one that shows only its icon.
QString shownText(const QAbstractButton* button) {
    if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return {};
    }
    // A lone symbol ("+", "−") tells a screen reader nothing: such a button needs a name.
    const QString text = withoutMnemonics(button->text()).trimmed();
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return {};
    return text;
}

// A picture that only adorns its window, which a screen reader passes over without a name: one
// marked so by the program (the "decorative" property), and the icon Qt puts in an alert, whose
// role and text already tell the user what the alert is.
bool isDecoration(const QLabel* label) {
    return label->property("decorative").toBool() ||
           label->objectName() == QStringLiteral("qt_msgboxex_icon_label");
}

bool takesKeyboard(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabledTo(widget->window());
}

// Parts of Qt's own compound controls that the bus reads through their owner.
bool isInnerPart(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    if (qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QLineEdit*>(parent))
        return true;  // a spin box's line edit, a line edit's clear or action icon
    if (qobject_cast<const QScrollBar*>(widget) || qobject_cast<const QHeaderView*>(widget) ||
        qobject_cast<const QTabBar*>(widget) || qobject_cast<const QMenu*>(widget) ||
        qobject_cast<const QMenuBar*>(widget))
        return true;
    // The editor a table opens in a cell, and the viewport of a scroll area.
    for (const QWidget* above = parent; above; above = above->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(above)) {
            if (widget == area->viewport() || qobject_cast<const QAbstractItemView*>(above))
                return true;
        }
        if (above->isWindow())
            break;
    }
    return false;
}

bool isTextField(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

// A token field reads each chip as its display string, never as the object-replacement character
// (U+FFFC) of Qt's own text edit, and the widget inside it that takes the keyboard for it (its
// viewport, which has the field as focus proxy) is named, as a screen reader reports that widget
// focused.
void checkTokenField(VLTokenField* field, QAccessibleInterface* accessible, QStringList& faults) {
    const QString where = describe(field);
    QString read = accessible->text(QAccessible::Value);
    if (QAccessibleTextInterface* text = accessible->textInterface())
        read += text->text(0, text->characterCount());
    if (read.contains(QChar::ObjectReplacementCharacter))
        faults << where + QStringLiteral(": reads U+FFFC for its tokens: ") +
                      quoted(accessible->text(QAccessible::Value));
    for (QWidget* inner : field->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (inner->focusProxy() != field && inner != field->viewport())
            continue;
        if (QAccessibleInterface* innerAccessible = QAccessible::queryAccessibleInterface(inner);
            innerAccessible && innerAccessible->text(QAccessible::Name).trimmed().isEmpty())
            faults << describe(inner) + QStringLiteral(" in ") + where +
                          QStringLiteral(": takes the keyboard for the field and has no name");
    }
}

void checkCells(QAbstractItemView* view, QAccessibleInterface* accessible, QStringList& faults) {
    QAbstractItemModel* model = view->model();
    QAccessibleTableInterface* table = accessible->tableInterface();
    if (!model || !table)
        return;
    const auto* tableView = qobject_cast<const QTableView*>(view);
    const int rows = std::min(model->rowCount(view->rootIndex()), kRowsRead);
    const int columns = model->columnCount(view->rootIndex());
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (tableView && tableView->isColumnHidden(column))
                continue;
            const QModelIndex index = model->index(row, column, view->rootIndex());
            QAccessibleInterface* cell = table->cellAt(row, column);
            if (!cell)
                continue;
            const QString name = cell->text(QAccessible::Name);
            const QString shown = index.data(Qt::DisplayRole).toString();
            // A cell that shortens its value (or shows a placeholder) may be read whole.
            const QString whole = index.data(Qt::EditRole).toString();
            const QString where =
                describe(view) + QStringLiteral(" cell %1,%2").arg(row).arg(column);
            if (shown.isEmpty() && index.data(Qt::DecorationRole).isValid()) {
                if (name.trimmed().isEmpty())
                    faults << where + QStringLiteral(": shows a picture and has no name");
            } else if (name != shown && name != whole) {
                faults << where + QStringLiteral(": named ") + quoted(name) +
                              QStringLiteral(", shows ") + quoted(shown);
            }
        }
    }
}

void checkWidget(QWidget* widget, QStringList& faults) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return;
    const QString name = accessible->text(QAccessible::Name).trimmed();
    const QString where = describe(widget);

    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QString shown = shownText(label).trimmed();
        const bool picture = shown.isEmpty() && label->pixmap().isNull() == false;
        if (picture && isDecoration(label)) {
            if (!name.isEmpty())
                faults << where + QStringLiteral(": adorns the window and is named ") + quoted(name);
        } else if (picture && name.isEmpty())
            faults << where + QStringLiteral(": shows a picture and has no name");
        else if (!picture && name != shown)
            faults << where + QStringLiteral(": named ") + quoted(name) +
                          QStringLiteral(", shows ") + quoted(shown);
        return;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        const QString shown = shownText(button).trimmed();
        if (shown.isEmpty() && name.isEmpty())
            faults << where + QStringLiteral(": shows no text and has no name");
        else if (!shown.isEmpty() && name != shown)
            faults << where + QStringLiteral(": named ") + quoted(name) +
                          QStringLiteral(", shows ") + quoted(shown);
        return;
    }
    if (qobject_cast<const QComboBox*>(widget)) {
        if (accessibleLabelsOf(widget).isEmpty())
            faults << where + QStringLiteral(": no label names it (named by its text ") +
                          quoted(name) + u')';
        return;
    }
    if (isTextField(widget)) {
        if (name.isEmpty() && accessibleLabelsOf(widget).isEmpty())
            faults << where + QStringLiteral(": neither named nor labelled");
        if (auto* field = qobject_cast<VLTokenField*>(widget))
            checkTokenField(field, accessible, faults);
        return;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        if (name.isEmpty())
            faults << where + QStringLiteral(": has no name");
        checkCells(view, accessible, faults);
        return;
    }
    if (qobject_cast<const QAbstractScrollArea*>(widget))
        return;  // a container: its contents are read
    if (takesKeyboard(widget) && name.isEmpty() && accessibleLabelsOf(widget).isEmpty())
        faults << where + QStringLiteral(": takes the keyboard and has no name");
}

}  // namespace

QString accessibleNameOf(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
}

QStringList accessibleLabelsOf(QWidget* widget) {
    QStringList labels;
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return labels;
    for (const auto& [label, relation] : accessible->relations(QAccessible::Label)) {
        if (label)
            labels << label->text(QAccessible::Name).trimmed();
    }
    return labels;
}

QStringList accessibilityFaults(QWidget* root) {
    QStringList faults;
    QList<QWidget*> widgets{root};
    widgets += root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (widget != root && (widget->isWindow() || !widget->isVisibleTo(root)))
            continue;  // another window, or nothing the bus shows
        if (widget == root && widget->isWindow())
            continue;  // the window is named by its title
        if (isInnerPart(widget))
            continue;
        checkWidget(widget, faults);
    }
    return faults;
}

bool toggleByAccessibility(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QAccessibleActionInterface* actions = accessible ? accessible->actionInterface() : nullptr;
    const QString toggle = QAccessibleActionInterface::toggleAction();
    if (!actions || !actions->actionNames().contains(toggle))
        return false;
    actions->doAction(toggle);
    return true;
}

}  // namespace vltest
