// Names for the buttons a line edit shows inside itself (its clear button, an action's icon):
// they show only a picture, so a screen reader hears nothing for them unless they are named.
#pragma once

#include <QString>

class QAction;
class QLineEdit;

// Names the button that shows `action` inside `edit` (QLineEdit::addAction).
void vlNameLineEditButton(QLineEdit& edit, const QAction& action, const QString& name);
// Names the clear button of `edit` "Clear"; call after QLineEdit::setClearButtonEnabled(true).
void vlNameClearButton(QLineEdit& edit);
