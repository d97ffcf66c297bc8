// The fields menu of a token field: the tag-panel fields, optionally "dummy", the extended
// (custom and standard) fields, the information fields and the functions of the format-string
// language. Picking an item inserts it at the field's caret. The menu is built afresh each time
// it opens, so changed settings show at once.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "format/token.h"

class QAction;
class QAbstractButton;
class QMenu;
class VLTokenField;

class VLFieldsMenu : public QObject {
    Q_OBJECT

public:
    // What an item inserts, carried by the item: a tag field, an information field (its name
    // without the underscore) or a function signature.
    enum class VLFieldsMenuItemType { field, info, function };
    struct Item {
        VLFieldsMenuItemType type;
        QString value;
    };

    // Made by the field with its fields button; the button's clicks open the menu.
    VLFieldsMenu(VLTokenField& tokenField, QAbstractButton& button);

    bool dummyFieldEnabled() const { return dummyFieldEnabled_; }
    void setDummyFieldEnabled(bool enabled) { dummyFieldEnabled_ = enabled; }
    bool extendedFieldsEnabled() const { return extendedFieldsEnabled_; }
    void setExtendedFieldsEnabled(bool enabled) { extendedFieldsEnabled_ = enabled; }
    bool informationFieldsEnabled() const { return informationFieldsEnabled_; }
    void setInformationFieldsEnabled(bool enabled) { informationFieldsEnabled_ = enabled; }
    bool functionsEnabled() const { return functionsEnabled_; }
    void setFunctionsEnabled(bool enabled) { functionsEnabled_ = enabled; }

    // Gives the field the focus before the menu opens.
    void focusTokenField();
    // A new menu by the current flags and settings, its items' triggers sent to the field;
    // owned by the caller.
    QMenu* makeMenu(QWidget* parent = nullptr) const;
    // Opens the menu below the button's right part.
    void showMenu();
    // Inserts what the item carries; items that carry nothing do nothing.
    void handleMenuItem(QAction* item);

    // The item an action carries, if any.
    static std::optional<Item> itemOf(const QAction* action);
    // The text an item inserts: "%name%", "%_name%" or "$signature".
    static QString insertion(const Item& item);
    // The content after inserting `newTokens` at character position `position` of `list` (the
    // content split afresh, so that text spelling a field becomes a field), and the position in
    // the new list where they were put.
    static std::pair<std::vector<Token>, qsizetype> insertAtSelection(
        const std::vector<Token>& newTokens, const std::vector<Token>& list, qsizetype position);
    // Where character position `position` of `list` lies in `split`, a list that spells the same
    // format string: after the same text, or behind a field that holds the position.
    static qsizetype positionInSplit(const std::vector<Token>& list, qsizetype position,
                                     const std::vector<Token>& split);

private:
    VLTokenField& tokenField_;
    QAbstractButton& button_;
    bool dummyFieldEnabled_ = false;
    bool extendedFieldsEnabled_ = false;
    bool informationFieldsEnabled_ = false;
    bool functionsEnabled_ = false;
};
