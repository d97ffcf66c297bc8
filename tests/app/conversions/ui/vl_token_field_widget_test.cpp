// The token field offscreen: content and caret counting, typing and tokenizing, the clipboard,
// the fields menu (contents per flag, what picking inserts and where) and the history menu.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include "app/support/accessibility_walk.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_history_menu.h"
#include "conversions/ui/vl_token_field.h"
#include "conversions/ui/vl_token_field_buttons.h"
#include "conversions/vl_token_field_delegate.h"
#include "format/vl_converter_service.h"
#include "settings/preferences.h"

namespace {

using Tokens = std::vector<Token>;

// Builds a field chip. The second value is true for chips and false for plain text, the two kinds
// these tests compare.
Token field(const QString& text) {
    return {text, true};
}
Token text(const QString& text) {
    return {text, false};
}

// An owner that counts the changes its delegate passes on.
class Owner : public QObject, public VLTokenFieldEditingDelegate {
public:
    // Called through the delegate for each change a user makes; content filled in from code leaves
    // the count at zero, as the tests check.
    void controlTextDidChange() override { ++changes; }
    int changes = 0;
};

class TokenField : public ::testing::Test {
protected:
    // The preferences file lives in a temporary folder, which is why settings_ is declared before
    // preferences_: members are built in declaration order.
    TokenField() : preferences_(settings_.filePath("Velora.ini")) {
        // The delegate learns its owner, then the field gets the delegate and the preferences
        // before its buttons are added.
        delegate_.setEditingDelegate(&owner_);
        field_.setDelegate(&delegate_);
        field_.setPreferences(preferences_);
        field_.installHistoryAndFieldsButtons();
        window_.resize(400, 60);
        // The field is 300 wide at its preferred height, inside the 400 by 60 window.
        field_.setGeometry(10, 10, 300, field_.sizeHint().height());
    }

    // Shows the window and gives the field the focus, as a user's click would.
    void focusField() {
        window_.show();
        window_.activateWindow();
        // Activation is awaited because keyboard focus only reaches a widget in the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        field_.setFocus();
        ASSERT_TRUE(field_.hasFocus());
    }

    // The item of a menu (or one of its submenus) with this title.
    static QAction* itemTitled(QMenu& menu, const QString& title) {
        // Searches depth-first, a submenu right after its own item, and the first match anywhere
        // wins; returns nullptr when no item has the title.
        for (QAction* action : menu.actions()) {
            if (action->text() == title)
                return action;
            if (action->menu()) {
                if (QAction* inner = itemTitled(*action->menu(), title))
                    return inner;
            }
        }
        return nullptr;
    }

    static QStringList titles(const QMenu& menu) {
        QStringList list;
        for (const QAction* action : menu.actions())
            list.append(action->isSeparator() ? QStringLiteral("---") : action->text());
        return list;
    }

    // Picks the item of a freshly built fields menu.
    void pickField(const QString& title) {
        // The caller owns the menu makeMenu returns, so it is deleted when the helper ends.
        std::unique_ptr<QMenu> menu(field_.fieldsMenu()->makeMenu());
        QAction* item = itemTitled(*menu, title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        // trigger() runs the item's action as a click would, without showing the menu.
        item->trigger();
    }

    QTemporaryDir settings_;
    Preferences preferences_;
    Owner owner_;
    VLTokenFieldDelegate delegate_;
    QWidget window_;
    // Allocated with window_ as its parent, which deletes it. window_ is declared after owner_ and
    // delegate_, so the window and the field are destroyed before them.
    VLTokenField& field_ = *new VLTokenField(&window_);
};

TEST_F(TokenField, CountsEachFieldAsOneCharacterOfTheCaret) {
    field_.setFormatString(QStringLiteral("%Artist% - e\u0301%title%"));
    EXPECT_EQ(field_.tokens(), (Tokens{field("%Artist%"), text(" - e\u0301"), field("%title%")}));
    EXPECT_EQ(field_.formatString(), QStringLiteral("%Artist% - e\u0301%title%"));
    // Seven code units: two chips, then space, dash, space, e and the combining accent.
    EXPECT_EQ(field_.toPlainText().size(), 7);  // two chips, five code units of text
    // The caret counts 1 + 4 + 1: one for each chip, and the e with its accent as one.
    EXPECT_EQ(field_.caretPosition(), 6);       // the accented e is one character
    EXPECT_EQ(field_.caretPosition(), VLConverterService::characterCount(field_.tokens()));

    field_.setCaretPosition(5);  // after the accented e, before the second chip
    // Caret 5 is the chip, the three characters of " - " and the accented e; in code units that is
    // 1 + 3 + 2 = 6.
    EXPECT_EQ(field_.textCursor().position(), 6);
    field_.setCaretPosition(1);
    EXPECT_EQ(field_.textCursor().position(), 1);
    field_.setCaretPosition(99);
    // A caret past the end lands on the last code unit, 7.
    EXPECT_EQ(field_.textCursor().position(), 7);
    EXPECT_EQ(owner_.changes, 0);  // filling in code is silent
}

// A screen reader reads each chip as its display string, with the text between as it is, and
// its offsets (caret, selection) as offsets in that text.
TEST_F(TokenField, AScreenReaderReadsTheTokensDisplayStrings) {
    QLabel label(QStringLiteral("&Pattern:"), &window_);
    // The label's buddy gives the field its name; the & marks a mnemonic and is not part of the
    // name.
    label.setBuddy(&field_);
    field_.setAccessibleName(QString());  // named by its label
    field_.setTokens({field("%Album Artist%"), text(" - "), field("%%"), field("%title%")});
    focusField();
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&field_);
    ASSERT_NE(accessible, nullptr);
    const QString spoken = QStringLiteral("album artist - title");  // "%%" shows nothing
    EXPECT_EQ(accessible->text(QAccessible::Value), spoken);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Pattern:");
    QAccessibleTextInterface* reading = accessible->textInterface();
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->characterCount(), spoken.size());
    EXPECT_EQ(reading->text(0, -1), spoken);
    // The caret starts after the last chip, at the end of the spoken text.
    EXPECT_EQ(reading->cursorPosition(), spoken.size());
    EXPECT_EQ(vltest::accessibilityFaults(&window_), QStringList());
    // The viewport, which the keyboard reaches the field through, carries its name.
    EXPECT_EQ(vltest::accessibleNameOf(field_.viewport()), "Pattern:");

    // Positions: after the first chip is offset 12; an offset inside a chip's words is the chip.
    field_.setCaretPosition(1);
    EXPECT_EQ(reading->cursorPosition(), 12);
    reading->setCursorPosition(15);  // after " - ": past the empty chip, before the last
    // Offset 12 + 3 = 15 maps to caret 5: the chip, three text characters and the empty %% chip.
    EXPECT_EQ(field_.caretPosition(), 5);
    reading->setCursorPosition(5);  // inside "album artist"
    // An offset inside a chip's words moves to the start of the chip, code unit 0.
    EXPECT_EQ(field_.textCursor().position(), 0);
    reading->setSelection(0, 12, 20);  // " - title": the text, the empty chip and the last chip
    // Five code units: the three text characters and the two chips.
    EXPECT_EQ(field_.textCursor().selectedText().size(), 5);
    // A selection that holds chips leaves them chips.
    EXPECT_EQ(field_.tokens(),
              (Tokens{field("%Album Artist%"), text(" - "), field("%%"), field("%title%")}));
    int start = -1;
    int end = -1;
    // Read back, the selection keeps the spoken offsets 12 and 20.
    reading->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(12, 20));

    // Typing keeps the reading in step.
    field_.setCaretPosition(99);
    QTest::keyClicks(&field_, "!");
    EXPECT_EQ(accessible->text(QAccessible::Value), spoken + u'!');
    EXPECT_EQ(reading->cursorPosition(), spoken.size() + 1);
}

TEST_F(TokenField, TypedFieldsBecomeChipsWhenTheEditEnds) {
    focusField();
    QTest::keyClicks(&field_, QStringLiteral("%album% x"));
    EXPECT_EQ(owner_.changes, 9);  // one per keystroke
    // Typed text stays one text token while the edit goes on.
    EXPECT_EQ(field_.tokens(), Tokens{text("%album% x")});

    field_.setCaretPosition(7);  // after "%album%"
    // Sent as a raw event so the test can see whether the field accepted it.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&field_, &enter);
    EXPECT_FALSE(enter.isAccepted());  // Return goes on to the dialog
    EXPECT_EQ(field_.tokens(), (Tokens{field("%album%"), text(" x")}));
    EXPECT_EQ(field_.caretPosition(), 1);  // still after the same text
    EXPECT_EQ(owner_.changes, 9);          // the format string did not change

    // Text typed right after a chip is text, not part of the chip.
    field_.setCaretPosition(1);
    QTest::keyClicks(&field_, QStringLiteral("y"));
    EXPECT_EQ(field_.tokens(), (Tokens{field("%album%"), text("y x")}));
}

TEST_F(TokenField, CopiesAndPastesTokensThroughTheClipboard) {
    focusField();
    field_.setFormatString(QStringLiteral("%artist% - %title%"));
    field_.selectAll();
    // copy writes both the internal token type and the format string as plain text.
    field_.copy();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->hasFormat(vltoken::internalTokenDragType()));
    EXPECT_EQ(copied->text(), QStringLiteral("%artist% - %title%"));

    // A second field with no delegate, so its paste is not counted by owner_.
    VLTokenField other;
    other.paste();
    EXPECT_EQ(other.tokens(), field_.tokens());

    field_.cut();
    EXPECT_TRUE(field_.tokens().empty());
    // Only the cut changed this field's content; selectAll and copy did not.
    EXPECT_EQ(owner_.changes, 1);
}

TEST_F(TokenField, DroppedTokensKeepTheirKind) {
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    field_.setFormatString(QStringLiteral("ab"));
    QMimeData data;
    ASSERT_TRUE(vltoken::writeToMimeData(
        {QVariant::fromValue(field("%Genre%")), QVariant::fromValue(text("%y%"))}, data));
    // A point near the right edge of the viewport, halfway down, so the drop lands after ab.
    const QPointF end(field_.viewport()->width() - 2, field_.viewport()->height() / 2);
    // A drag-enter event comes first, as in a real drag, before the drop.
    QDragEnterEvent enter(end.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field_.viewport(), &enter);
    QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field_.viewport(), &drop);
    EXPECT_EQ(field_.tokens(), (Tokens{text("ab"), field("%Genre%"), text("%y%")}));
    // The whole drop counts as one change.
    EXPECT_EQ(owner_.changes, 1);
}

TEST_F(TokenField, PastesPlainTextSplitIntoFieldsAndDamagedTokensAsText) {
    struct Case {
        QByteArray internal;  // empty: none
        QString plain;
        Tokens expected;
    };
    const Case cases[] = {
        {{},
         QStringLiteral("%artist% - %title%"),
         {field("%artist%"), text(" - "), field("%title%")}},
        // An element without "isPlaceholder": the internal data is refused as a whole.
        {R"([{"text":"%a%","isPlaceholder":true},{"text":"b"}])",
         QStringLiteral("%x%b"),
         {field("%x%"), text("b")}},
        {"not json", QStringLiteral("plain"), {text("plain")}},
        // One line: breaks become spaces.
        {{}, QStringLiteral("%a%\nb\r\nc"), {field("%a%"), text(" b c")}},
    };
    // Each case puts its own data on the clipboard and pastes into a fresh field, so no case sees
    // another's content.
    for (const Case& c : cases) {
        auto* data = new QMimeData;
        if (!c.internal.isEmpty())
            data->setData(vltoken::internalTokenDragType(), c.internal);
        data->setText(c.plain);
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(data);
        VLTokenField pasteInto;
        pasteInto.paste();
        EXPECT_EQ(pasteInto.tokens(), c.expected) << c.plain.toStdString();
    }
}

TEST_F(TokenField, PlacesItsButtonsAndMovesTheTextInForThem) {
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    EXPECT_EQ(field_.leftView(), field_.formatStringHistoryMenuButton());
    EXPECT_EQ(field_.rightView(), field_.fieldsMenuButton());
    // The left button sits in the top-left corner at 21 by 21.
    EXPECT_EQ(field_.leftView()->geometry(), QRect(0, 0, 21, 21));
    const QRect fields = field_.fieldsMenuButton()->geometry();
    EXPECT_EQ(fields.right(), field_.width() - 1);
    EXPECT_EQ(fields.size(), QSize(21, 21));
    // The fields button is centred vertically to within one pixel.
    EXPECT_LE(std::abs(fields.center().y() - field_.rect().center().y()), 1);
    // The text area is moved in 18 pixels from each side to make room for the buttons.
    EXPECT_EQ(field_.viewport()->geometry().left(), field_.frameWidth() + 18);
    EXPECT_EQ(field_.viewport()->geometry().right(), field_.width() - 1 - field_.frameWidth() - 18);
    EXPECT_EQ(field_.formatStringHistoryMenuButton()->accessibleName(), "Formatstrings");
    EXPECT_EQ(field_.fieldsMenuButton()->accessibleName(), "Fields and Functions");

    // Any left view gets the same place whatever its own size; removing it gives the room back.
    auto* view = new QWidget;
    view->resize(50, 40);
    field_.setLeftView(view);
    EXPECT_EQ(view->geometry(), QRect(0, 0, 21, 21));
    // Replacing the left view also drops the history menu.
    EXPECT_EQ(field_.formatStringHistoryMenu(), nullptr);
    field_.setLeftView(nullptr);
    // With no left view the text area starts right at the frame.
    EXPECT_EQ(field_.viewport()->geometry().left(), field_.frameWidth());
}

TEST_F(TokenField, ClickingTheButtonsOpensTheirMenus) {
    focusField();
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             field_.fieldsMenuButton(), field_.formatStringHistoryMenuButton()}) {
        QTest::mouseClick(button, Qt::LeftButton);
        // The menu a click opens is the application's active popup.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        EXPECT_FALSE(menu->actions().isEmpty());
        menu->close();
        EXPECT_TRUE(field_.hasFocus());  // the caret stays in the field
    }
}

// ---- Fields menu ------------------------------------------------------------------------------

TEST_F(TokenField, FieldsMenuFollowsItsFlags) {
    preferences_.saveTagPanelFields({{"Title", "TITLE", 1.0, true, {}},
                                     {"Genre", "R&B", 1.0, true, {}},
                                     {"Artist", "ARTIST", 1.0, false, {}}});  // inactive
    VLFieldsMenu& menu = *field_.fieldsMenu();
    EXPECT_TRUE(menu.extendedFieldsEnabled());  // set when the field makes it
    {
        std::unique_ptr<QMenu> built(menu.makeMenu());
        // The menu lists the three saved names lowercased and in alphabetical order, the inactive
        // one included. The & is doubled so it is not taken as a mnemonic, and the Extended Fields
        // submenu comes last.
        EXPECT_EQ(titles(*built),
                  (QStringList{"artist", "r&&b", "title", "---", "Extended Fields"}));
        QStringList extended;
        for (const QString& name : preferences_.tagFieldNames())
            extended.append(name.toLower().replace(u'&', QStringLiteral("&&")));
        // The extended submenu holds every tag field name, lowercased and escaped the same way.
        EXPECT_EQ(titles(*built->actions().last()->menu()), extended);
        EXPECT_TRUE(extended.contains("r&&b"));
    }
    menu.setExtendedFieldsEnabled(false);
    menu.setDummyFieldEnabled(true);
    menu.setInformationFieldsEnabled(true);
    menu.setFunctionsEnabled(true);
    // With these flags the extended submenu gives way to a dummy item and the two further
    // submenus.
    std::unique_ptr<QMenu> built(menu.makeMenu());
    EXPECT_EQ(titles(*built),
              (QStringList{"artist", "r&&b", "title", "dummy", "Information Fields", "Functions"}));
    const QMenu& information = *built->actions().at(4)->menu();
    const QMenu& functions = *built->actions().at(5)->menu();
    // The counts and the first and last titles pin down each submenu's contents.
    EXPECT_EQ(information.actions().size(), 45);
    EXPECT_EQ(information.actions().first()->text(), "bitrate");
    EXPECT_EQ(information.actions().last()->text(), "video_bitrate");
    EXPECT_EQ(functions.actions().size(), 49);
    EXPECT_EQ(functions.actions().first()->text(), "add(x,y)");
    EXPECT_EQ(functions.actions().last()->text(), "upper(string)");

    using Type = VLFieldsMenu::VLFieldsMenuItemType;
    // itemOf gives the item behind an action, or nothing for a submenu's title.
    const auto typeOf = [](const QAction* action) { return VLFieldsMenu::itemOf(action)->type; };
    EXPECT_EQ(typeOf(built->actions().at(3)), Type::field);
    // The dummy item is a field whose value is DUMMY.
    EXPECT_EQ(VLFieldsMenu::itemOf(built->actions().at(3))->value, "DUMMY");
    EXPECT_EQ(typeOf(information.actions().first()), Type::info);
    EXPECT_EQ(typeOf(functions.actions().first()), Type::function);
    EXPECT_FALSE(VLFieldsMenu::itemOf(built->actions().at(4)));  // a submenu's title
}

TEST_F(TokenField, PickingAFieldFillsAnEmptyFieldAndPutsTheCaretAfterIt) {
    preferences_.saveTagPanelFields({{"Artist", "artist", 1.0, true, {}}});
    field_.fieldsMenu()->setInformationFieldsEnabled(true);
    field_.fieldsMenu()->setFunctionsEnabled(true);
    focusField();
    // Picked into an empty field, the chip becomes the only token and the caret follows it.
    pickField("artist");
    EXPECT_EQ(field_.tokens(), Tokens{field("%artist%")});
    EXPECT_EQ(field_.caretPosition(), 1);
    EXPECT_EQ(owner_.changes, 1);

    pickField("bitrate");
    pickField("fmtDuration(x,y,h,ms)");
    // An information field goes in with a %_ prefix and a function as a $ call; each pick counts
    // as one change.
    EXPECT_EQ(field_.formatString(), "%artist%%_bitrate%$fmtDuration(x,y,h,ms)");
    // Each pick left the caret after what it inserted, so the caret ends at the end.
    EXPECT_EQ(field_.caretPosition(), VLConverterService::characterCount(field_.tokens()));
    EXPECT_EQ(owner_.changes, 3);
}

TEST_F(TokenField, PickingAFieldInsideTextSplitsItAtTheCaret) {
    preferences_.saveTagPanelFields({{"Title", "title", 1.0, true, {}}});
    focusField();
    field_.setFormatString(QStringLiteral("%artist%ab cd"));
    field_.setCaretPosition(3);  // after the chip and "ab"
    pickField("title");
    // The text "ab cd" is split at the caret, around the new chip.
    EXPECT_EQ(field_.tokens(),
              (Tokens{field("%artist%"), text("ab"), field("%title%"), text(" cd")}));
    // Caret 4 is after the first chip, ab and the new chip.
    EXPECT_EQ(field_.caretPosition(), 4);

    // Without the focus the field has no caret to go by: the item is appended.
    field_.clearFocus();
    window_.hide();
    pickField("title");
    // Without focus the pick goes after the last token.
    EXPECT_EQ(field_.formatString(), "%artist%ab%title% cd%title%");
}

TEST_F(TokenField, PickingAFieldAfterTypedTextThatSpellsAFieldCountsItAsOne) {
    preferences_.saveTagPanelFields({{"Title", "title", 1.0, true, {}}});
    focusField();
    QTest::keyClicks(&field_, QStringLiteral("ab%x%cd"));
    field_.setCaretPosition(1);  // "a|b%x%cd"
    pickField("title");
    EXPECT_EQ(field_.formatString(), "a%title%b%x%cd");
    // Only a stands before the caret, so the caret ends after a and the new chip.
    EXPECT_EQ(field_.caretPosition(), 2);
}

TEST(FieldsMenuInsertion, MapsTheCaretIntoTheContentSplitAfresh) {
    const Tokens title{field("%title%")};
    struct Case {
        Tokens list;
        qsizetype position;
        QString expected;
        qsizetype at;
    };
    const Case cases[] = {
        {{text("ab%x%cd")}, 1, "a%title%b%x%cd", 1},
        {{text("ab%x%cd")}, 5, "ab%x%%title%cd", 3},  // right after the text "%x%"
        {{text("ab%x%cd")}, 3, "ab%x%%title%cd", 3},  // inside it: behind the new field
        {{text("ab%x%cd")}, 7, "ab%x%cd%title%", 5},
        {{text("%a"), field("%x%"), text("b")}, 3, "%a%x%%title%b", 3},  // chips change
        {{field("%a%"), field("%b%")}, 1, "%a%%title%%b%", 1},
        {{text("ab")}, 0, "%title%ab", 0},
    };
    for (const Case& c : cases) {
        // The returned position is where the new field sits in the content split into tokens
        // afresh. For ab%x%cd at 5, a and b count one each and %x% becomes one chip, so the field
        // sits at 3.
        const auto [list, at] = VLFieldsMenu::insertAtSelection(title, c.list, c.position);
        EXPECT_EQ(VLConverterService::formatString(list), c.expected) << c.position;
        EXPECT_EQ(at, c.at) << c.expected.toStdString();
    }
}

// ---- History menu -----------------------------------------------------------------------------

TEST_F(TokenField, HistoryMenuEnablesItsRemovingItems) {
    struct Case {
        QStringList history;
        QString content;
        bool removeEnabled;
        bool removeAllEnabled;
    };
    // Remove from history needs the current content to be in the history; Remove all needs any
    // history at all.
    const Case cases[] = {
        {{}, "", false, false},
        {{"%a%"}, "", false, true},
        {{"%a%"}, "%b%", false, true},
        {{"%b%", "%a%"}, "%a%", true, true},
    };
    for (const Case& c : cases) {
        field_.setFormatStringHistory(c.history);
        field_.setFormatString(c.content);
        // The menu lists the history, then a separator and the two removing items.
        std::unique_ptr<QMenu> menu(field_.formatStringHistoryMenu()->makeMenu());
        QStringList expected = c.history;
        expected << "---"
                 << "Remove from history"
                 << "Remove all from history";
        EXPECT_EQ(titles(*menu), expected);
        EXPECT_EQ(itemTitled(*menu, "Remove from history")->isEnabled(), c.removeEnabled);
        EXPECT_EQ(itemTitled(*menu, "Remove all from history")->isEnabled(), c.removeAllEnabled);
    }
}

TEST_F(TokenField, HistoryMenuRemovesEntriesWithoutTouchingTheContent) {
    field_.setFormatStringHistory({"%a%", "%b%", "%a%"});
    field_.setFormatString("%a%");
    std::unique_ptr<QMenu> menu(field_.formatStringHistoryMenu()->makeMenu());
    // Both copies of the current %a% go, and %b% stays.
    itemTitled(*menu, "Remove from history")->trigger();
    EXPECT_EQ(field_.formatStrings(), QStringList{"%b%"});
    EXPECT_EQ(field_.formatString(), "%a%");

    menu.reset(field_.formatStringHistoryMenu()->makeMenu());
    itemTitled(*menu, "Remove all from history")->trigger();
    EXPECT_TRUE(field_.formatStrings().isEmpty());
    // Neither removal touched the content, so the owner was not told of any change.
    EXPECT_EQ(owner_.changes, 0);
}

TEST_F(TokenField, ChoosingAHistoryEntryReplacesTheContentWithOneNotification) {
    int emitted = 0;
    // Counts the field's own signal, alongside the owner's count.
    QObject::connect(&field_, &VLTokenField::textDidChange, [&emitted] { ++emitted; });
    field_.setFormatStringHistory({"%track% & %title%", "%b%"});
    focusField();
    field_.setFormatString("old text");
    field_.setCaretPosition(2);
    std::unique_ptr<QMenu> menu(field_.formatStringHistoryMenu()->makeMenu());
    itemTitled(*menu, "%track% && %title%")->trigger();  // "&" shown, not a mnemonic
    // The chosen string replaces old text entirely and is split into tokens: two chips with text
    // between them.
    EXPECT_EQ(field_.tokens(), (Tokens{field("%track%"), text(" & "), field("%title%")}));
    EXPECT_EQ(field_.caretPosition(), 5);  // at the end
    // One replacement gives one notification through each channel.
    EXPECT_EQ(owner_.changes, 1);
    EXPECT_EQ(emitted, 1);
    // Choosing an entry leaves the order of the history unchanged.
    EXPECT_EQ(field_.formatStrings(), (QStringList{"%track% & %title%", "%b%"}));
}

}  // namespace
