/*
 * Names the picture-only tool buttons that a line edit shows for its actions, its own clear button
 * included.
 */
#include "base/ui/vl_line_edit_buttons.h"

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QToolButton>

void vlNameLineEditButton(QLineEdit& edit, const QAction& action, const QString& name) {
    for (QObject* object : action.associatedObjects()) {
        auto* button = qobject_cast<QToolButton*>(object);
        // An action may appear in several widgets; only a tool button that is a child of this edit
        // is named.
        if (button && button->parent() == &edit)
            button->setAccessibleName(name);
    }
}

// When no clear action is found, nothing is named.
void vlNameClearButton(QLineEdit& edit) {
    // Qt gives the clear button's action this object name.
    if (const auto* clear = edit.findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        vlNameLineEditButton(edit, *clear, QCoreApplication::translate("VLLineEdit", "Clear"));
}
