/*
 * Tests the general preferences pane with a fake folder-access object and a folder panel replaced
 * by a callback, so no dialog opens. Each open() copies recents_ and refused_ into a fresh fake,
 * keeps a raw pointer to it to count start and stop calls, and answers every panel request with
 * nextPanelAnswer_ while recording the folder it started in. The tests cover the default check
 * boxes and manage buttons, which switches post TagPanelFieldsDidChange, toggling boxes through
 * accessibility, and the replacements dictionary. They also cover how the startup-folder pop-up
 * lists, inserts, selects and stores folders, including cancelled and refused picks.
 */
#include "preferences/ui/vl_general_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>

#include "app/preferences/ui/preferences_test_support.h"
#include "app/support/accessibility_walk.h"
#include "settings/preferences_keys.h"

namespace {

// Recent folders as given; access refused for the folders listed in `refused`.
class FakeFolderAccess : public VLStartupFolderAccess {
public:
    QList<QUrl> recentFolders() const override { return recents; }
    // Counts every attempt, refused or not; access is granted unless the folder compares equal to
    // one of the refused URLs.
    bool startAccess(const QUrl& folder) override {
        ++started;
        return !refused.contains(folder);
    }
    // Counted so tests can check that a granted start is followed by a stop and a refused one by
    // none.
    void stopAccess(const QUrl&) override { ++stopped; }

    QList<QUrl> recents;
    QList<QUrl> refused;
    int started = 0;
    int stopped = 0;
};

class GeneralPaneTest : public vlpreftest::PreferencesPaneTest {
protected:
    // recents_ and refused_ must be set before calling this, since the fake copies them now.
    // access_ points into the object moved into the pane, so it is valid only while that pane
    // lives.
    GeneralPreferencesViewController& open() {
        auto access = std::make_unique<FakeFolderAccess>();
        access->recents = recents_;
        access->refused = refused_;
        access_ = access.get();
        pane_ = std::make_unique<GeneralPreferencesViewController>(preferences(), notifications_,
                                                                   std::move(access));
        // Answers at once with nextPanelAnswer_, where nullopt plays a cancelled panel, and
        // records the folder the panel was asked to start in.
        pane_->setFolderPanel(
            [this](QWidget*, const QString& start, std::function<void(std::optional<QUrl>)> done) {
                panelStarts_.append(start);
                done(nextPanelAnswer_);
            });
        pane_->paneWillAppear();
        pane_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
        return *pane_;
    }
    QUrl folder(const QString& name) {
        // The folder is created on disk under the test path before its file URL is returned.
        QDir().mkpath(path(name));
        return QUrl::fromLocalFile(path(name));
    }
    // Reads every item, including the empty-titled ones, so the expected lists show where those
    // sit.
    QStringList popupTitles() const {
        QStringList titles;
        for (int index = 0; index < pane_->startupFolderPopup()->count(); ++index)
            titles.append(pane_->startupFolderPopup()->itemText(index));
        return titles;
    }
    // The index is set before activated is emitted, so the pane sees the chosen item as current; a
    // failed ASSERT returns from this helper only, and the test goes on.
    void choose(const QString& title) {
        QComboBox* popup = pane_->startupFolderPopup();
        const int index = popup->findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        popup->setCurrentIndex(index);
        emit popup->activated(index);
    }

    QList<QUrl> recents_;
    QList<QUrl> refused_;
    FakeFolderAccess* access_ = nullptr;
    std::optional<QUrl> nextPanelAnswer_;
    QStringList panelStarts_;
    // Declared last so it is destroyed first, before the members its panel callback reaches
    // through this.
    std::unique_ptr<GeneralPreferencesViewController> pane_;
};

TEST_F(GeneralPaneTest, FirstStartShowsTheRegisteredDefaults) {
    GeneralPreferencesViewController& pane = open();
    EXPECT_EQ(pane.startupFolderPopup()->currentText(), "Previous");
    // With no recent folders the list starts with an empty-titled item ahead of None.
    EXPECT_EQ(popupTitles(), (QStringList{"", "None", "Previous", "", "Other..."}));
    EXPECT_TRUE(pane.genreStandardCheckbox()->isChecked());
    EXPECT_FALSE(pane.genreCustomCheckbox()->isChecked());
    EXPECT_TRUE(pane.fieldStandardCheckbox()->isChecked());
    EXPECT_TRUE(pane.fieldCustomCheckbox()->isChecked());
    EXPECT_FALSE(pane.invalidCharsCheckbox()->isChecked());
    EXPECT_FALSE(pane.preserveModificationDateCheckbox()->isChecked());
    // The editors are not there yet: both buttons wait for their actions.
    EXPECT_FALSE(pane.genreManageButton()->isEnabled());
    EXPECT_FALSE(pane.fieldManageButton()->isEnabled());

    int opened = 0;
    // Setting the field action enables its button because custom fields are on by default; the
    // genre button also needs custom genres checked.
    pane.setManageFieldsAction([&opened] { ++opened; });
    pane.setManageGenresAction([&opened] { ++opened; });
    EXPECT_TRUE(pane.fieldManageButton()->isEnabled());
    EXPECT_FALSE(pane.genreManageButton()->isEnabled());  // custom genres are off
    QTest::mouseClick(pane.fieldManageButton(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    QTest::mouseClick(pane.genreCustomCheckbox(), Qt::LeftButton, {}, QPoint(4, 8));
    EXPECT_TRUE(pane.genreManageButton()->isEnabled());
}

TEST_F(GeneralPaneTest, GenreSwitchesPostTheFieldsChangeFieldSwitchesDoNot) {
    GeneralPreferencesViewController& pane = open();
    // Each genre switch stores its flag and posts TagPanelFieldsDidChange once per click.
    pane.genreStandardCheckbox()->click();
    EXPECT_EQ(stored(vlprefkey::genreUseStandard).toBool(), false);
    EXPECT_EQ(posted("TagPanelFieldsDidChange").size(), 1u);
    pane.genreCustomCheckbox()->click();
    EXPECT_EQ(posted("TagPanelFieldsDidChange").size(), 2u);

    clearPosted();
    // These three boxes store their flags but post nothing.
    pane.fieldStandardCheckbox()->click();
    pane.fieldCustomCheckbox()->click();
    pane.preserveModificationDateCheckbox()->click();
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(stored(vlprefkey::tagFieldsUseStandard).toBool(), false);
    EXPECT_EQ(stored(vlprefkey::tagFieldsUseCustom).toBool(), false);
    EXPECT_EQ(stored(vlprefkey::preserveFileModificationDate).toBool(), true);
}

TEST_F(GeneralPaneTest, EveryBoxToggledByItsAccessibilityActionIsStored) {
    GeneralPreferencesViewController& pane = open();
    // Each box is paired with its key so one loop checks both the toggle and the stored value.
    const struct {
        QCheckBox* box;
        const char* key;
    } boxes[] = {
        {pane.genreStandardCheckbox(), vlprefkey::genreUseStandard},
        {pane.genreCustomCheckbox(), vlprefkey::genreUseCustom},
        {pane.fieldStandardCheckbox(), vlprefkey::tagFieldsUseStandard},
        {pane.fieldCustomCheckbox(), vlprefkey::tagFieldsUseCustom},
        {pane.preserveModificationDateCheckbox(), vlprefkey::preserveFileModificationDate},
    };
    for (const auto& entry : boxes) {
        SCOPED_TRACE(entry.key);
        const bool before = entry.box->isChecked();
        // Toggling goes through the box's accessible action rather than a mouse click, and must
        // succeed for every box.
        ASSERT_TRUE(vltest::toggleByAccessibility(entry.box));
        EXPECT_EQ(entry.box->isChecked(), !before);
        EXPECT_EQ(stored(entry.key).toBool(), !before);
    }
    EXPECT_EQ(posted("TagPanelFieldsDidChange").size(), 2u) << "the genre switches";

    // This box is checked outside the loop because switching it on stores a dictionary, 9 entries
    // here, not a bool.
    ASSERT_TRUE(vltest::toggleByAccessibility(pane.invalidCharsCheckbox()));
    EXPECT_EQ(preferences().convertTagToFilenameReplacements().size(), 9);

    // A pane that shows the stored settings stores nothing and posts nothing.
    clearPosted();
    open();
    EXPECT_TRUE(posted_.empty());
    EXPECT_EQ(preferences().convertTagToFilenameReplacements().size(), 9);
}

TEST_F(GeneralPaneTest, ReplacementsOnThenOffLeaveAnEmptyDictionary) {
    // A string list is the wrong type for this key.
    preferences().setValue(vlprefkey::convertTagToFilenameReplacements, QStringList{"odd"});
    GeneralPreferencesViewController& pane = open();
    EXPECT_FALSE(pane.invalidCharsCheckbox()->isChecked());  // another type reads as off

    pane.invalidCharsCheckbox()->click();
    EXPECT_EQ(preferences().convertTagToFilenameReplacements().size(), 9);
    // Switching it off stores an empty map instead of removing the key, so the key stays valid.
    pane.invalidCharsCheckbox()->click();
    const QVariant value = stored(vlprefkey::convertTagToFilenameReplacements);
    EXPECT_TRUE(value.isValid());
    EXPECT_TRUE(value.toMap().isEmpty());
    EXPECT_TRUE(preferences().convertTagToFilenameReplacements().isEmpty());
}

TEST_F(GeneralPaneTest, ChoosingFoldersStoresTheFixedStartupFolder) {
    const QUrl rock = folder("Rock");
    const QUrl jazz = folder("Jazz");
    const QUrl recentRock = QUrl::fromLocalFile(path("Rock") + u'/');  // as the bookmarks note it
    recents_ = {recentRock};
    // Stored without a trailing slash; the panel later starts from this path.
    preferences().setValue(vlprefkey::lastOpenDirectory, path("Rock"));
    GeneralPreferencesViewController& pane = open();
    // The recent Rock is listed above the fixed items.
    EXPECT_EQ(popupTitles(), (QStringList{"Rock", "", "None", "Previous", "", "Other..."}));

    // Choosing a listed folder stores the fixed type and the URL in the recents' form, trailing
    // slash included.
    choose("Rock");
    EXPECT_EQ(stored(vlprefkey::startupFolderType).toString(), "fixed");
    EXPECT_EQ(stored(vlprefkey::startupFolderFixedURL).toString(), recentRock.toString());

    // "Other..." on a folder not listed: inserted after the folder items and selected.
    nextPanelAnswer_ = jazz;
    // The panel starts from the last open directory; the chosen folder is started and stopped
    // once, then stored and inserted after Rock.
    choose("Other...");
    EXPECT_EQ(panelStarts_, QStringList{path("Rock")});
    EXPECT_EQ(access_->started, 1);
    EXPECT_EQ(access_->stopped, 1);
    EXPECT_EQ(stored(vlprefkey::startupFolderFixedURL).toString(), jazz.toString());
    EXPECT_EQ(popupTitles(), (QStringList{"Rock", "Jazz", "", "None", "Previous", "", "Other..."}));
    EXPECT_EQ(pane.startupFolderPopup()->currentText(), "Jazz");

    // Again on a listed folder: selected, nothing inserted.
    nextPanelAnswer_ = rock;
    choose("Other...");
    // The answer rock has no trailing slash but still matches the listed Rock item, so the count
    // stays at 7; the stored URL takes the answer's form.
    EXPECT_EQ(pane.startupFolderPopup()->count(), 7);
    EXPECT_EQ(pane.startupFolderPopup()->currentText(), "Rock");

    // Cancelled: back to the folder chosen before, nothing stored.
    nextPanelAnswer_ = std::nullopt;
    // Cancelling returns the selection to Rock, picked before Other..., and the stored URL stays
    // the slash-less one from the previous pick.
    choose("Other...");
    EXPECT_EQ(pane.startupFolderPopup()->currentText(), "Rock");
    EXPECT_EQ(stored(vlprefkey::startupFolderFixedURL).toString(), rock.toString());

    // "None" drops the fixed folder.
    choose("None");
    EXPECT_EQ(stored(vlprefkey::startupFolderType).toString(), "none");
    // None removes the fixed URL key itself, not only the type.
    EXPECT_FALSE(stored(vlprefkey::startupFolderFixedURL).isValid());
}

TEST_F(GeneralPaneTest, OtherWithoutFolderItemsInsertsAtTheTop) {
    nextPanelAnswer_ = folder("Blues");
    GeneralPreferencesViewController& pane = open();
    // Blues lands at index 0, and the empty-titled first item moves down to index 1.
    choose("Other...");
    EXPECT_EQ(popupTitles(), (QStringList{"Blues", "", "None", "Previous", "", "Other..."}));
    EXPECT_EQ(pane.startupFolderPopup()->currentIndex(), 0);

    // The next showing lists it from the settings alone.
    pane.paneWillAppear();
    EXPECT_EQ(pane.startupFolderPopup()->currentText(), "Blues");
}

TEST_F(GeneralPaneTest, RefusedAccessStoresNothingAndShowsTheStoredChoice) {
    const QUrl locked = folder("Locked");
    refused_ = {locked};
    nextPanelAnswer_ = locked;
    GeneralPreferencesViewController& pane = open();
    // The start is refused, so no stop follows; the stored type stays previous, the pop-up goes
    // back to Previous, and Locked is not listed.
    choose("Other...");
    EXPECT_EQ(access_->stopped, 0);
    EXPECT_EQ(stored(vlprefkey::startupFolderType).toString(), "previous");
    EXPECT_FALSE(stored(vlprefkey::startupFolderFixedURL).isValid());
    EXPECT_EQ(pane.startupFolderPopup()->currentText(), "Previous");
    EXPECT_EQ(pane.startupFolderPopup()->findText("Locked"), -1);
}

TEST_F(GeneralPaneTest, AFixedFolderMissingFromTheRecentsIsSortedIn) {
    recents_ = {folder("Rock"), folder("Jazz")};
    preferences().setValue(vlprefkey::startupFolderType, "fixed");
    // Blues is fixed but is not among the recents.
    preferences().setStartupFolderFixedURL(folder("Blues"));
    GeneralPreferencesViewController& pane = open();
    // It is added and the folder items are ordered by title, Blues, Jazz, Rock, although the
    // recents gave Rock first.
    EXPECT_EQ(popupTitles().mid(0, 3), (QStringList{"Blues", "Jazz", "Rock"}));
    EXPECT_EQ(pane.startupFolderPopup()->currentText(), "Blues");
}

TEST_F(GeneralPaneTest, AFolderNamedWithAndWithoutTrailingSlashIsListedOnce) {
    const QUrl rock = folder("Rock");
    const QUrl rockWithSlash = QUrl::fromLocalFile(path("Rock") + u'/');
    // Rock comes twice, with and without a trailing slash, and is also the fixed folder; it must
    // be listed once and selected.
    recents_ = {rockWithSlash, folder("Jazz"), rock};
    preferences().setValue(vlprefkey::startupFolderType, "fixed");
    preferences().setStartupFolderFixedURL(rock);
    GeneralPreferencesViewController& pane = open();
    EXPECT_EQ(popupTitles().count("Rock"), 1) << popupTitles().join(", ").toStdString();
    EXPECT_EQ(popupTitles().count("Jazz"), 1);
    EXPECT_EQ(pane.startupFolderPopup()->currentText(), "Rock");
}

}  // namespace
