/*
 * Drives the auto-numbering dialog the way a user does, with mouse clicks, keys and accessibility
 * actions, against the preferences of the shared conversion-dialog fixture. The tests check which
 * controls each check box enables, that every box change is stored at once and so survives any way
 * of cancelling, what Assign hands back through loadSettings, how the number fields filter typing,
 * and that senders other than the dialog's own controls change nothing.
 */
#include "tagtools/ui/auto_numbering_window_controller.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "app/conversions/ui/conversion_dialog_test_support.h"
#include "app/support/accessibility_walk.h"

namespace {

class AutoNumberingWindowTest : public vlconversiontest::ConversionDialogTest {
protected:
    // A shown dialog as the caller opens it: totals set before the window loads.
    std::unique_ptr<AutoNumberingWindowController> open(std::int64_t files = 12,
                                                        std::int64_t groups = 3) {
        // The totals must be set before windowDidLoad, because loading fills the total fields from
        // them.
        auto dialog = std::make_unique<AutoNumberingWindowController>(preferences());
        dialog->setTrackTotal(files);
        dialog->setDiscTotal(groups);
        dialog->windowDidLoad();
        dialog->show();
        // Waiting until the window is exposed lets the mouse and key events below reach the
        // widgets.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }
    // On the box itself: the middle of a wide check box may lie past its title.
    static void click(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
    }
    // The label that names the field (its buddy); none when there is none.
    static const QLabel* labelOf(const QWidget& dialog, const QWidget* field) {
        // Returns the first label whose buddy is the field, so a check on its enabled state
        // follows the field it names.
        for (const QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->buddy() == field)
                return label;
        }
        return nullptr;
    }
    // Clears and retypes through key events, so the field's input filter and text-change handling
    // run as they do for a user.
    static void retypeNumber(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
};

TEST_F(AutoNumberingWindowTest, FirstUseNumbersTracksWithLeadingZeros) {
    auto dialog = open(12, 3);
    EXPECT_EQ(vltest::accessibilityFaults(dialog->window()), QStringList())
        << "as a screen reader hears it";
    EXPECT_TRUE(dialog->checkTrackNumbers()->isChecked());
    EXPECT_TRUE(dialog->trackCheckLeadingZeros()->isChecked());
    for (QCheckBox* off :
         {dialog->trackCheckTotal(), dialog->trackCheckReset(), dialog->checkDiscNumbers(),
          dialog->discCheckTotal(), dialog->discCheckLeadingZeros()})
        EXPECT_FALSE(off->isChecked()) << off->objectName().toStdString();

    EXPECT_EQ(dialog->trackBeginAtField()->text(), "1");
    EXPECT_EQ(dialog->trackTotalField()->text(), "12");
    EXPECT_FALSE(dialog->trackTotalField()->isEnabled());
    EXPECT_EQ(dialog->discBeginAtField()->text(), "1");
    EXPECT_EQ(dialog->discTotalField()->text(), "3");
    EXPECT_TRUE(dialog->trackBeginAtField()->isEnabled());
    EXPECT_FALSE(dialog->discBeginAtField()->isEnabled());
    EXPECT_TRUE(dialog->assignButton()->isEnabled());
    // Loading stores nothing.
    EXPECT_FALSE(stored(vlprefkey::autoNumberingTrackTotal).isValid());
}

// A disc total of 0 or less leaves the field empty, while discTotal() still returns the caller's
// value.
TEST_F(AutoNumberingWindowTest, ADiscTotalBelowOneIsNotShown) {
    for (const std::int64_t groups : {0, -2}) {
        auto dialog = open(4, groups);
        EXPECT_EQ(dialog->discTotalField()->text(), "") << groups;
        EXPECT_EQ(dialog->discTotal(), groups);
    }
}

// Each row: the boxes clicked from the first-use state, then which controls are enabled.
TEST_F(AutoNumberingWindowTest, ControlsFollowTheBoxes) {
    using Dialog = AutoNumberingWindowController;
    using Box = QCheckBox* (Dialog::*)() const;
    struct Expected {
        bool trackFields, trackTotalField, discFields, discTotalField, assign;
    };
    const struct {
        const char* name;
        std::vector<Box> clicks;
        Expected expected;
    } cases[] = {
        {"first use", {}, {true, false, false, false, true}},
        {"track total on", {&Dialog::trackCheckTotal}, {true, true, false, false, true}},
        {"track total with restart per folder",
         {&Dialog::trackCheckTotal, &Dialog::trackCheckReset},
         {true, false, false, false, true}},
        {"tracks off, total on",
         {&Dialog::trackCheckTotal, &Dialog::checkTrackNumbers},
         {false, false, false, false, false}},
        {"discs only",
         {&Dialog::checkTrackNumbers, &Dialog::checkDiscNumbers},
         {false, false, true, false, true}},
        {"discs with total",
         {&Dialog::checkDiscNumbers, &Dialog::discCheckTotal},
         {true, false, true, true, true}},
    };
    // The numbering and total option keys are removed before each case so it starts from first
    // use; the leading-zero options are never clicked here.
    for (const auto& c : cases) {
        preferences().removeObject(QString::fromLatin1(vlprefkey::autoNumberingTrack));
        for (const char* key :
             {vlprefkey::autoNumberingTrackTotal, vlprefkey::autoNumberingTrackResetFolders,
              vlprefkey::autoNumberingDisc, vlprefkey::autoNumberingDiscTotal})
            preferences().removeObject(QString::fromLatin1(key));
        auto dialog = open();
        // Calls the row's getter on the dialog and clicks the box it returns. The expected rows
        // show that the track total field is enabled only with tracks on, total on and no
        // per-folder restart, and that Assign needs tracks or discs on.
        for (const Box box : c.clicks) click((dialog.get()->*box)());
        const Expected& e = c.expected;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dialog->trackBeginAtField()->isEnabled(), e.trackFields);
        EXPECT_EQ(dialog->trackCheckTotal()->isEnabled(), e.trackFields);
        EXPECT_EQ(dialog->trackCheckLeadingZeros()->isEnabled(), e.trackFields);
        EXPECT_EQ(dialog->trackCheckReset()->isEnabled(), e.trackFields);
        EXPECT_EQ(dialog->trackTotalField()->isEnabled(), e.trackTotalField);
        EXPECT_EQ(dialog->discBeginAtField()->isEnabled(), e.discFields);
        EXPECT_EQ(dialog->discCheckTotal()->isEnabled(), e.discFields);
        EXPECT_EQ(dialog->discCheckLeadingZeros()->isEnabled(), e.discFields);
        EXPECT_EQ(dialog->discTotalField()->isEnabled(), e.discTotalField);
        EXPECT_EQ(dialog->assignButton()->isEnabled(), e.assign);
        // The labels of both begin-at fields must be enabled and disabled together with their
        // fields.
        for (const QLineEdit* field : {dialog->trackBeginAtField(), dialog->discBeginAtField()}) {
            const QLabel* label = labelOf(*dialog, field);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->isEnabled(), field->isEnabled()) << label->text().toStdString();
        }
    }
}

TEST_F(AutoNumberingWindowTest, OptionsAreStoredOnEveryClickAndSurviveEveryWayOfCancelling) {
    // Cancel button, Escape and close() must each finish the dialog once with result 0 and hide
    // it.
    const std::function<void(AutoNumberingWindowController&)> ways[] = {
        [](AutoNumberingWindowController& d) {
            QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
        },
        [](AutoNumberingWindowController& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](AutoNumberingWindowController& d) { d.close(); },
    };
    for (const auto& end : ways) {
        for (const char* key : {vlprefkey::autoNumberingTrack, vlprefkey::autoNumberingDisc,
                                vlprefkey::autoNumberingDiscLeadingZeros})
            preferences().removeObject(QString::fromLatin1(key));
        auto dialog = open();
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        click(dialog->checkTrackNumbers());
        EXPECT_EQ(stored(vlprefkey::autoNumberingTrack), false);
        click(dialog->checkDiscNumbers());
        // Leading zeros is clicked while discs are on and the box is enabled; discs are then
        // switched off again.
        click(dialog->discCheckLeadingZeros());
        click(dialog->checkDiscNumbers());
        EXPECT_EQ(stored(vlprefkey::autoNumberingDisc), false);
        EXPECT_EQ(stored(vlprefkey::autoNumberingDiscLeadingZeros), true);
        EXPECT_FALSE(dialog->assignButton()->isEnabled());

        end(*dialog);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
        EXPECT_FALSE(dialog->isVisible());

        // The next run starts from the options as left: both off, Assign disabled.
        auto again = open();
        EXPECT_FALSE(again->checkTrackNumbers()->isChecked());
        EXPECT_FALSE(again->checkDiscNumbers()->isChecked());
        EXPECT_TRUE(again->discCheckLeadingZeros()->isChecked());
        EXPECT_FALSE(again->assignButton()->isEnabled());
    }
}

// Toggling through the accessibility action must store the option and update Assign just as a
// click does. With tracks off, Assign follows the disc box.
TEST_F(AutoNumberingWindowTest, BoxesToggledByTheirAccessibilityActionAreStoredAndFollowed) {
    auto dialog = open();
    ASSERT_TRUE(dialog->checkTrackNumbers()->isChecked());
    ASSERT_TRUE(vltest::toggleByAccessibility(dialog->checkTrackNumbers()));
    EXPECT_EQ(stored(vlprefkey::autoNumberingTrack), false);
    const bool disc = dialog->checkDiscNumbers()->isChecked();
    ASSERT_TRUE(vltest::toggleByAccessibility(dialog->checkDiscNumbers()));
    EXPECT_EQ(stored(vlprefkey::autoNumberingDisc), !disc);
    // The controls follow the boxes as after clicks.
    EXPECT_EQ(dialog->assignButton()->isEnabled(), !disc);
}

// Assign finishes with result 1. The track total was typed as 20 but its box ended off, so
// loadSettings gives the caller's 12 even though trackTotal() returns 20. An empty disc begin
// counts as 0, and a disc total of -2 is kept.
TEST_F(AutoNumberingWindowTest, AssignHandsBackTheTypedNumbersAndTheCallersTotalsForBoxesOff) {
    auto dialog = open(12, 3);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    click(dialog->checkDiscNumbers());
    retypeNumber(dialog->trackBeginAtField(), "5");
    retypeNumber(dialog->discBeginAtField(), "");  // empty counts as 0
    // Typed while its box is on, then switched off: the caller's count holds.
    click(dialog->trackCheckTotal());
    retypeNumber(dialog->trackTotalField(), "20");
    click(dialog->trackCheckTotal());
    click(dialog->discCheckTotal());
    // A sign goes in front of digits already typed.
    retypeNumber(dialog->discTotalField(), "2");
    // A minus sign is accepted only in front of digits already in the field; typed alone it is
    // dropped, as the field cases below show.
    QTest::keyClick(dialog->discTotalField(), Qt::Key_Home);
    QTest::keyClick(dialog->discTotalField(), Qt::Key_Minus);
    EXPECT_EQ(dialog->discTotalField()->text(), "-2");
    EXPECT_EQ(dialog->trackTotal(), 20);

    QTest::mouseClick(dialog->assignButton(), Qt::LeftButton);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);

    AutoNumberingSettings expected;
    expected.numberTracks = true;
    expected.trackLeadingZeros = true;
    expected.numberDiscs = true;
    expected.writeDiscTotal = true;
    expected.trackBeginAt = 5;
    expected.trackTotal = 12;
    expected.discBeginAt = 0;
    expected.discTotal = -2;
    EXPECT_EQ(dialog->loadSettings(12, 3), expected);

    // The options are read when asked for, not when the dialog closed.
    store(vlprefkey::autoNumberingTrackTotal, true);
    // loadSettings reads the stored options when called, so storing the track-total option
    // afterwards brings in the typed 20.
    EXPECT_EQ(dialog->loadSettings(12, 3).trackTotal, 20);
}

// The fields keep at most five characters, drop letters and a leading '+', and keep no minus when
// it is typed first or after digits. trackBeginAt() always equals integerValue of the text shown.
TEST_F(AutoNumberingWindowTest, NumberFieldsTakeOnlyShortWholeNumbers) {
    auto dialog = open();
    QLineEdit* field = dialog->trackBeginAtField();
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"123456", "12345"}, {"4a2", "42"}, {"-", ""}, {"7-", "7"}, {"+9", "9"}};
    for (const auto& c : cases) {
        retypeNumber(field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), c.shown) << c.typed;
        EXPECT_EQ(dialog->trackBeginAt(), vlautonumbering::integerValue(field->text())) << c.typed;
    }
}

TEST_F(AutoNumberingWindowTest, SendersThatAreNotItsControlsChangeNothing) {
    auto dialog = open();
    // A box no option belongs to, and controls of the wrong kind under the identifiers of a box
    // and of a number field.
    QCheckBox stranger(QStringLiteral("Other"));
    stranger.setObjectName(QStringLiteral("somethingElse"));
    stranger.setChecked(true);
    QLineEdit fieldNamedLikeABox(QStringLiteral("77"));
    fieldNamedLikeABox.setObjectName(QStringLiteral("discCheckTotal"));
    QCheckBox boxNamedLikeAField;
    boxNamedLikeAField.setObjectName(QStringLiteral("trackBeginAtField"));
    // A sender whose object name matches one of the dialog's controls is still not treated as that
    // control.
    for (QObject* sender :
         {static_cast<QObject*>(&stranger), static_cast<QObject*>(&fieldNamedLikeABox),
          static_cast<QObject*>(&boxNamedLikeAField)}) {
        dialog->check(sender);
        dialog->controlTextDidChange(sender);
    }
    // Flushes the preferences so the raw ini file shows that no auto-numbering key was written.
    preferences().synchronize();
    QFile file(settings_.filePath("Velora.ini"));
    const QByteArray written = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    EXPECT_FALSE(written.contains("AutoNumbering")) << written.toStdString();
    EXPECT_EQ(dialog->trackBeginAt(), 1);
    EXPECT_EQ(dialog->trackTotal(), 12);
    EXPECT_EQ(dialog->discBeginAt(), 1);
    EXPECT_EQ(dialog->discTotal(), 3);

    // The dialog's own box under the same call does store.
    dialog->checkDiscNumbers()->setChecked(true);
    dialog->check(dialog->checkDiscNumbers());
    EXPECT_TRUE(preferences().boolForKey(QStringLiteral("AutoNumberingDisc")));
    EXPECT_TRUE(dialog->discBeginAtField()->isEnabled());
}

}  // namespace
