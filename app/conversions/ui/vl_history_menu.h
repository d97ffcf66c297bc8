// The history menu of a token field: the format strings used before, newest first, then
// "Remove from history" (every copy of the field's current format string) and "Remove all from
// history". Choosing a format string replaces the field's content with it. The menu works on its
// own copy of the history; the field takes it over after every choice. Nothing here writes the
// settings.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QAbstractButton;
class QMenu;
class VLTokenField;

class VLHistoryMenu : public QObject {
    Q_OBJECT

public:
    // What the two removing items carry.
    static const QString& removeFromHistoryValue();
    static const QString& removeAllFromHistoryValue();

    // Made by the field with its history button; the button's clicks open the menu.
    VLHistoryMenu(const QStringList& formatStrings, VLTokenField& tokenField,
                  QAbstractButton& button);

    const QStringList& formatStrings() const { return formatStrings_; }

    // Gives the field the focus before the menu opens.
    void focusTokenField();
    // A new menu for the current history and content, its items' triggers sent to the field;
    // owned by the caller.
    QMenu* makeMenu(QWidget* parent = nullptr) const;
    // Opens the menu below the button.
    void showMenu();
    // Applies the chosen item.
    void handleMenuItem(QAction* item);

private:
    QStringList formatStrings_;
    VLTokenField& tokenField_;
    QAbstractButton& button_;
};
