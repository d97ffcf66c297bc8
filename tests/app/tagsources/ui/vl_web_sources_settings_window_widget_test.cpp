// The settings form of a user-defined source offscreen: controls named as a screen reader hears
// them, edits recorded into the user's values, the answers of OK, Cancel, Escape and the close
// button, and the scroll area's height for short and long forms.
#include "tagsources/ui/vl_web_sources_settings_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/support/accessibility_walk.h"

namespace {

VLJSONValue json(const QString& text) {
    return VLJSONValue::parse(text);
}

// A widget without an accessible interface gives an empty name.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The text of the labels a control is labelled by.
QStringList labelledBy(QWidget* widget) {
    QStringList names;
    // Collects the Name of each object at the other end of a Label relation.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    for (const auto& [other, relation] : face->relations(QAccessible::Label))
        names.append(other->text(QAccessible::Name));
    return names;
}

// Four settings, one of each kind the form builds: a text field with a default, a choice list
// without a default, a number field and a check box. A French localization renames the source and
// the check box.
const QString definition = QStringLiteral(R"({
  "key": "src", "title": "Mine",
  "settings": [
    {"key": "name", "type": "string", "title": "Name", "default": "dflt"},
    {"key": "kind", "type": "string", "title": "Kind", "choices": ["A", "B"]},
    {"key": "count", "type": "number", "title": "Count", "default": "25"},
    {"key": "on", "type": "bool", "title": "On", "default": "true"}
  ],
  "localizations": {"fr": [{"key": "src", "title": "Les miens"}, {"key": "on", "title": "Actif"}]}
})");

// Runs the window modally; `act` runs once it is shown.
int runWindow(VLWebSourcesSettingsWindow& window, std::function<void()> act) {
    QTimer::singleShot(0, &window, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        act();
    });
    return window.exec();
}

TEST(WebSourcesSettingsWindow, ControlsNamesAndRecordedEdits) {
    const VLJSONValue stored = json(QStringLiteral(R"({"other": 1})"));
    // The preferred language "fr-CA" picks the "fr" localization, so the title and the check box's
    // name come out in French. The labels with no translation stay as written.
    VLWebSourcesSettingsWindow window(json(definition), stored, nullptr, QStringList{"fr-CA"});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Les miens"));
    EXPECT_EQ(vltest::accessibilityFaults(&window), QStringList());
    auto* form = window.form();
    auto* name = qobject_cast<QLineEdit*>(form->control("name"));
    auto* kind = qobject_cast<QComboBox*>(form->control("kind"));
    auto* count = qobject_cast<QLineEdit*>(form->control("count"));
    auto* on = qobject_cast<QCheckBox*>(form->control("on"));
    ASSERT_TRUE(name && kind && count && on);
    EXPECT_EQ(labelledBy(name), QStringList{"Name"});
    EXPECT_EQ(labelledBy(kind), QStringList{"Kind"});
    EXPECT_EQ(labelledBy(count), QStringList{"Count"});
    EXPECT_EQ(accessibleName(on), QStringLiteral("Actif"));
    EXPECT_EQ(name->text(), QStringLiteral("dflt"));
    EXPECT_EQ(kind->currentIndex(), -1);
    EXPECT_EQ(count->text(), QStringLiteral("25"));
    EXPECT_FALSE(on->isChecked());

    // OK untouched answers 1 with the values that came in.
    EXPECT_EQ(runWindow(window, [&] { QTest::mouseClick(form->okButton(), Qt::LeftButton); }), 1);
    // An untouched form answers with the stored value unchanged, so defaults that were only shown
    // are not written into it.
    EXPECT_EQ(form->userSettings(), stored);

    const int answer = runWindow(window, [&] {
        count->selectAll();
        QTest::keyClicks(count, QStringLiteral("12"));
        QTest::keyClicks(count, QStringLiteral("x"));  // refused by the number check
        on->click();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Me"));
        kind->setFocus();
        QTest::keyClick(kind, Qt::Key_Down);  // chooses an entry
        QTest::mouseClick(form->okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(answer, 1);
    const VLJSONValue edited = form->userSettings();
    // count is stored as an integer, not as text, and "other", which the definition does not know,
    // survives the edits.
    EXPECT_EQ(edited.member("count"), VLJSONValue::fromInteger(12));
    EXPECT_EQ(edited.member("on"), VLJSONValue::fromBoolean(true));
    EXPECT_EQ(edited.member("name"), VLJSONValue::fromText("Me"));
    EXPECT_TRUE(edited.member("kind").isString());
    EXPECT_EQ(edited.member("other"), VLJSONValue::fromInteger(1));

    // Clearing the number stores 0.
    runWindow(window, [&] {
        // Backspace on the fully selected text leaves the field empty, which the next check reads
        // as 0.
        count->selectAll();
        QTest::keyClick(count, Qt::Key_Backspace);
        QTest::mouseClick(form->okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(form->userSettings().member("count"), VLJSONValue::fromInteger(0));

    // A box toggled by its accessibility action is recorded as a click is.
    bool before = false;
    // The starting state is read inside the run, because earlier runs have already clicked the
    // box.
    runWindow(window, [&] {
        before = on->isChecked();
        EXPECT_TRUE(vltest::toggleByAccessibility(on));
        QTest::mouseClick(form->okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(form->userSettings().member("on"), VLJSONValue::fromBoolean(!before));
}

TEST(WebSourcesSettingsWindow, CancelEscapeAndCloseButtonAnswers) {
    VLWebSourcesSettingsWindow window(json(definition), json("{}"), nullptr, QStringList{});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Mine"));
    EXPECT_EQ(runWindow(window,
                        [&] { QTest::mouseClick(window.form()->cancelButton(), Qt::LeftButton); }),
              0);
    EXPECT_EQ(runWindow(window, [&] { QTest::keyClick(&window, Qt::Key_Escape); }), 0);
    // Closing without a button gives -1000, an answer set apart from Cancel and Escape, which both
    // give 0.
    EXPECT_EQ(runWindow(window, [&] { window.close(); }), -1000);
}

TEST(WebSourcesSettingsWindow, EditsWithoutKeyAreNotRecorded) {
    // The stored value is null here. Edits made then are not written anywhere, so userSettings
    // stays null after typing.
    VLWebSourcesSettingsWindow window(json(definition), VLJSONValue(), nullptr, QStringList{});
    auto* count = qobject_cast<QLineEdit*>(window.form()->control("count"));
    ASSERT_NE(count, nullptr);
    count->setFocus();
    QTest::keyClicks(count, QStringLiteral("7"));
    EXPECT_TRUE(window.form()->userSettings().isNull());
}

// A form of n headings.
QString headings(int n) {
    QString items;
    for (int i = 0; i < n; ++i)
        items += QStringLiteral(R"({"type": "heading", "title": "Heading %1"},)").arg(i);
    // Every item is written with a trailing comma, and chop removes the last one so the list is
    // valid JSON. With n of 0 the string is empty and chop leaves it empty.
    items.chop(1);
    return QStringLiteral(R"({"key": "k", "settings": [%1]})").arg(items);
}

TEST(WebSourcesSettingsWindow, ScrollHeightFollowsTheForm) {
    VLWebSourcesSettingsWindow shortForm(json(headings(3)), json("{}"), nullptr, QStringList{});
    shortForm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shortForm));
    QScrollArea* scroll = shortForm.form()->scrollView();
    const int needed = shortForm.form()->fieldsView()->sizeHint().height();
    // Three headings need less than 480 pixels. The scroll area then takes exactly the height of
    // the fields, and is at least 480 wide.
    ASSERT_LT(needed, 480);
    EXPECT_EQ(scroll->height(), needed);
    EXPECT_GE(scroll->width(), 480);

    VLWebSourcesSettingsWindow longForm(json(headings(60)), json("{}"), nullptr, QStringList{});
    longForm.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&longForm));
    QScrollArea* longScroll = longForm.form()->scrollView();
    const int longNeeded = longForm.form()->fieldsView()->sizeHint().height();
    // Sixty headings need more than 900 pixels, so the scroll area is kept between 480 and the
    // needed height.
    ASSERT_GT(longNeeded, 900);
    EXPECT_GE(longScroll->height(), 480);
    EXPECT_LE(longScroll->height(), longNeeded);
    // Shrinking the window to 100 stops at the form's minimum. The area stays at least 480 high
    // and must scroll to show the rest.
    longForm.resize(longForm.width(), 100);  // no smaller than the form's minimum
    // qWait(0) processes the resize events before the heights are read.
    QTest::qWait(0);
    EXPECT_GE(longScroll->height(), 480);
    EXPECT_LT(longScroll->height(), longNeeded);
    EXPECT_TRUE(longScroll->verticalScrollBar()->isVisible() ||
                longScroll->verticalScrollBar()->maximum() > 0);
}

}  // namespace
