/*
 * Builds a fresh history menu on each click from its own copy of the format strings, and applies
 * the chosen action. A format-string item carries its string in a property, while the two removing
 * items carry marker strings in their data. Every action goes through the field's
 * formatStringHistoryMenuItemPressed, which calls handleMenuItem and then copies formatStrings()
 * back into the field.
 */
#include "conversions/ui/vl_history_menu.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>

#include "conversions/ui/vl_token_field.h"
#include "format/vl_converter_service.h"

namespace {

// The history entry an item stands for (its title shows "&" doubled, so it is kept apart).
constexpr char kFormatStringProperty[] = "formatString";

}  // namespace

const QString& VLHistoryMenu::removeFromHistoryValue() {
    static const QString value = QStringLiteral("removeFromHistory");
    return value;
}

const QString& VLHistoryMenu::removeAllFromHistoryValue() {
    static const QString value = QStringLiteral("removeAllFromHistory");
    return value;
}

VLHistoryMenu::VLHistoryMenu(const QStringList& formatStrings, VLTokenField& tokenField,
                             QAbstractButton& button)
    : QObject(&tokenField),
      formatStrings_(formatStrings),
      tokenField_(tokenField),
      button_(button) {
    connect(&button, &QAbstractButton::clicked, this, &VLHistoryMenu::showMenu);
}

void VLHistoryMenu::focusTokenField() {
    if (!button_.isVisible())
        return;
    if (!tokenField_.hasFocus())
        tokenField_.setFocus(Qt::OtherFocusReason);
}

QMenu* VLHistoryMenu::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    VLTokenField* field = &tokenField_;
    const auto connectItem = [field](QAction* action) {
        QObject::connect(action, &QAction::triggered, field,
                         [field, action] { field->formatStringHistoryMenuItemPressed(action); });
    };
    for (const QString& format : formatStrings_) {
        // Doubling "&" keeps it from being read as a mnemonic; the property keeps the undoubled
        // text.
        QAction* action = menu->addAction(QString(format).replace(u'&', QStringLiteral("&&")));
        action->setProperty(kFormatStringProperty, format);
        connectItem(action);
    }
    menu->addSeparator();
    const QString current = tokenField_.formatString();
    QAction* remove = menu->addAction(tr("Remove from history"));
    // The markers go in the data and not in the property, so a stored format string that happens
    // to spell a marker is still treated as an ordinary entry.
    remove->setData(removeFromHistoryValue());
    // This item is enabled only when the field's current format string is non-empty and is in the
    // history.
    remove->setEnabled(!current.isEmpty() && formatStrings_.contains(current));
    connectItem(remove);
    QAction* removeAll = menu->addAction(tr("Remove all from history"));
    removeAll->setData(removeAllFromHistoryValue());
    removeAll->setEnabled(!formatStrings_.isEmpty());
    connectItem(removeAll);
    return menu;
}

void VLHistoryMenu::showMenu() {
    focusTokenField();
    QMenu* menu = makeMenu(&tokenField_);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // The menu opens at the button's x, 7 pixels below the button's height, in field coordinates
    // mapped to the screen.
    menu->popup(tokenField_.mapToGlobal(QPoint(button_.x(), button_.height() + 7)));
}

void VLHistoryMenu::handleMenuItem(QAction* item) {
    if (!item)
        return;
    const QVariant data = item->data();
    // History entries have no data, so they never match either marker.
    if (data == removeFromHistoryValue()) {
        // This removes every copy of the current format string from the history; the field's
        // content stays as it is.
        formatStrings_.removeAll(tokenField_.formatString());
        return;
    }
    if (data == removeAllFromHistoryValue()) {
        formatStrings_.clear();
        return;
    }
    const QVariant format = item->property(kFormatStringProperty);
    // An action without a string property does nothing.
    if (format.metaType() != QMetaType::fromType<QString>())
        return;
    tokenField_.setFormatString(format.toString());
    // setFormatString does not report changes, so the change is reported here.
    tokenField_.notifyTextDidChange();
}
