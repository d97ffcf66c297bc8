/*
 * Builds the fields menu afresh on each button click, from the panel settings and the four enable
 * flags, and turns a chosen action back into tokens inserted into the token field. Each action
 * carries an Item in its data. Triggering an action calls the field's fieldsMenuItemPressed, which
 * comes back to handleMenuItem. Insertion works in character positions of the token list, and
 * positionInSplit translates a caret position when the content is split afresh and some text may
 * have turned into fields.
 */
#include "conversions/ui/vl_fields_menu.h"

#include <QAbstractButton>
#include <QAction>
#include <QLocale>
#include <QMenu>
#include <algorithm>

#include "base/vl_unicode.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/vl_fields_menu_lists.h"
#include "format/vl_converter_service.h"
#include "settings/preferences.h"

// Lets an Item travel inside a QVariant as action data; itemOf checks for exactly this type.
Q_DECLARE_METATYPE(VLFieldsMenu::Item)

namespace {

// Menu titles show "&" as it is rather than as a mnemonic.
QString menuTitle(const QString& text) {
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

}  // namespace

VLFieldsMenu::VLFieldsMenu(VLTokenField& tokenField, QAbstractButton& button)
    : QObject(&tokenField), tokenField_(tokenField), button_(button) {
    connect(&button, &QAbstractButton::clicked, this, &VLFieldsMenu::showMenu);
}

void VLFieldsMenu::focusTokenField() {
    if (!button_.isVisible())
        return;
    if (!tokenField_.hasFocus())
        tokenField_.setFocus(Qt::OtherFocusReason);
}

QMenu* VLFieldsMenu::makeMenu(QWidget* parent) const {
    auto* menu = new QMenu(parent);
    VLTokenField* field = &tokenField_;
    const auto addItem = [field](QMenu& to, const QString& title, const Item& item) {
        QAction* action = to.addAction(menuTitle(title));
        action->setData(QVariant::fromValue(item));
        // The connection's context is the field, so it ends when the field is destroyed. The field
        // hands the action back to handleMenuItem.
        QObject::connect(action, &QAction::triggered, field,
                         [field, action] { field->fieldsMenuItemPressed(action); });
    };
    // Titles are lowercased in the default locale, while the inserted value keeps the stored
    // spelling.
    const QLocale locale;
    Preferences& preferences = tokenField_.preferences();

    QStringList panelFields;
    for (const VLTagPanelFieldConfig& row : preferences.loadTagPanelFields())
        panelFields.append(row.field);
    // This uses QString's case-sensitive ordering by UTF-16 code units, so "Title" sorts before
    // "album".
    std::sort(panelFields.begin(), panelFields.end());
    for (const QString& name : panelFields)
        addItem(*menu, locale.toLower(name), {VLFieldsMenuItemType::field, name});

    if (dummyFieldEnabled_) {
        const QString dummy = QStringLiteral("DUMMY");
        addItem(*menu, locale.toLower(dummy), {VLFieldsMenuItemType::field, dummy});
    }
    if (extendedFieldsEnabled_) {
        menu->addSeparator();
        QMenu* extended = menu->addMenu(tr("Extended Fields"));
        for (const QString& name : preferences.tagFieldNames())
            addItem(*extended, locale.toLower(name), {VLFieldsMenuItemType::field, name});
    }
    if (informationFieldsEnabled_) {
        QMenu* information = menu->addMenu(tr("Information Fields"));
        for (const QString& name : fieldsMenuInformationFields())
            addItem(*information, locale.toLower(name), {VLFieldsMenuItemType::info, name});
    }
    if (functionsEnabled_) {
        QMenu* functions = menu->addMenu(tr("Functions"));
        // Function signatures are shown as they are, not lowercased.
        for (const QString& signature : fieldsMenuFunctions())
            addItem(*functions, signature, {VLFieldsMenuItemType::function, signature});
    }
    return menu;
}

void VLFieldsMenu::showMenu() {
    focusTokenField();
    QMenu* menu = makeMenu(&tokenField_);
    // deleteLater defers the deletion to the event loop, so the menu is not destroyed inside its
    // own hide handling.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // The menu opens at the field's width minus the button's width, 7 pixels below the button's
    // height. For a field 300 wide and a button 20 wide, that is x 280.
    const QPoint at(tokenField_.width() - button_.width(), button_.height() + 7);
    menu->popup(tokenField_.mapToGlobal(at));
}

std::optional<VLFieldsMenu::Item> VLFieldsMenu::itemOf(const QAction* action) {
    // Any action whose data is empty or holds another type answers none.
    if (!action || action->data().metaType() != QMetaType::fromType<Item>())
        return std::nullopt;
    return action->data().value<Item>();
}

QString VLFieldsMenu::insertion(const Item& item) {
    switch (item.type) {
        case VLFieldsMenuItemType::field:
            return u'%' + item.value + u'%';
        case VLFieldsMenuItemType::info:
            return informationFieldInsertion(item.value);
        case VLFieldsMenuItemType::function:
            return functionInsertion(item.value);
    }
    // This is reached only by a value outside the three enumerators, and it gives no text.
    return {};
}

void VLFieldsMenu::handleMenuItem(QAction* action) {
    const std::optional<Item> item = itemOf(action);
    if (!item)
        return;
    // The inserted text is tokenized, so "%name%" becomes one placeholder. added is measured in
    // the same character units that setCaretPosition takes.
    const std::vector<Token> newTokens = VLConverterService::tokens(insertion(*item));
    const std::vector<Token> current = tokenField_.tokens();
    const qsizetype added = VLConverterService::characterCount(newTokens);
    // There are three cases. An empty field takes the tokens with the caret after them. An
    // unfocused field gets them appended, and setTokens leaves its caret at the end. Otherwise the
    // tokens go in at the caret.
    if (current.empty()) {
        tokenField_.setTokens(newTokens);
        tokenField_.setCaretPosition(added);
    } else if (!tokenField_.hasFocus()) {
        std::vector<Token> appended = current;
        appended.insert(appended.end(), newTokens.begin(), newTokens.end());
        tokenField_.setTokens(appended);
    } else {
        // The whole content is split again, so the caret is first translated into the split list
        // and then moved past what was inserted.
        const auto [list, position] =
            insertAtSelection(newTokens, current, tokenField_.caretPosition());
        tokenField_.setTokens(list);
        tokenField_.setCaretPosition(position + added);
    }
    // setTokens does not report changes, so the change is reported here once.
    tokenField_.notifyTextDidChange();
}

std::pair<std::vector<Token>, qsizetype> VLFieldsMenu::insertAtSelection(
    const std::vector<Token>& newTokens, const std::vector<Token>& list, qsizetype position) {
    // This round-trips through the format string, so text that now spells a field becomes a
    // placeholder before the insertion.
    const std::vector<Token> split =
        VLConverterService::tokens(VLConverterService::formatString(list));
    // Position 0 needs no mapping: the insertion goes at the front.
    const qsizetype at = position > 0 ? positionInSplit(list, position, split) : 0;
    return {VLConverterService::insertTokens(newTokens, split, at), at};
}

qsizetype VLFieldsMenu::positionInSplit(const std::vector<Token>& list, qsizetype position,
                                        const std::vector<Token>& split) {
    // The offset in the format string that the position stands at.
    qsizetype offset = 0;
    // First pass: a placeholder counts as one position and adds its whole text length to the
    // offset. A text token adds the offsets of as many vlunicode characters as remain; the last
    // entry of characterBoundaries is the text's length. For position 3 in [text "ab",
    // placeholder, text "c"], the offset is 2 plus the placeholder's text length.
    qsizetype remaining = std::max<qsizetype>(position, 0);
    for (const Token& token : list) {
        if (remaining == 0)
            break;
        if (token.isPlaceholder) {
            offset += token.text.size();
            --remaining;
            continue;
        }
        const std::vector<qsizetype> starts = vlunicode::characterBoundaries(token.text);
        const qsizetype taken = std::min(remaining, qsizetype(starts.size()) - 1);
        offset += starts[std::size_t(taken)];
        remaining -= taken;
    }
    // The same offset counted in the split list's characters.
    qsizetype result = 0;
    qsizetype start = 0;
    // Second pass: a placeholder that starts before the offset counts whole, so an offset inside
    // it lands behind it. For split ["a", placeholder "%x%"] and offset 2, the result is 2, after
    // the placeholder. A text token holding the offset counts only its characters up to that
    // offset.
    for (const Token& token : split) {
        if (offset <= start)
            break;
        const qsizetype end = start + token.text.size();
        if (token.isPlaceholder) {
            ++result;
        } else if (offset < end) {
            result += vlunicode::characterCount(QStringView(token.text).left(offset - start));
            break;
        } else {
            result += vlunicode::characterCount(token.text);
        }
        start = end;
    }
    return result;
}
