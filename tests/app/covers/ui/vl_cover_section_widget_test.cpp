/*
 * Drives a shown VLCoverSectionView through its cover commands and checks the label, buttons,
 * context menu, clipboard, files and coversEdited signals it produces. Each test gets a fixture
 * that builds a Preferences file in a temporary folder, a VLMetadataService over it, and the
 * section wired to a ScriptedPrompts, so every dialog the section asks for is answered from fields
 * the test sets beforehand. Tests load covers with show(), which builds a record from CoverSpec
 * values through the service's store. With merge off the record is empty, and the tests expect the
 * differing-covers state, labelled "Various covers". Edits are counted with QSignalSpy, and the
 * section hands its covers back through addCoversTo.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

#include "app/support/accessibility_walk.h"
#include "actions/vl_actions.h"
#include "base/vl_bridge_qt.h"
#include "covers/ui/vl_cover_section_view.h"
#include "covers/ui/vl_preview_panel.h"
#include "covers/vl_cover_label.h"
#include "covers/vl_image_utilities.h"
#include "model/vl_metadata_service.h"
#include "settings/preferences.h"

namespace {

// Builds a solid-colour picture of the given size and encodes it. The size is how later checks
// tell covers apart, for example a label starting with 30x30.
QByteArray jpegOf(int width, int height, QColor colour = Qt::darkCyan) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return *vlimage::jpegData(image, 0.8f);
}

// Builds a magenta PNG of the given size. Tests compare the returned bytes with what the section
// stores, pastes or writes, so the exact bytes matter.
QByteArray pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    return *vlimage::pngData(image);
}

// The windows the section would open, answered by the test.
class ScriptedPrompts : public VLCoverPrompts {
public:
    // Every chooseImageFiles call returns this list as it is, so one list can mix unreadable,
    // non-image and image paths.
    QStringList filesToChoose;
    // An empty optional plays a cancelled save dialog; a path makes the section write the cover
    // there.
    std::optional<QString> saveFile;
    // The description dialog's answer; an empty optional plays a cancel, which must leave the old
    // description in place.
    std::optional<QString> description;
    // Collects each presentError message in order, so tests can count failures and look for the
    // file name in the text.
    QStringList errors;
    // Hold what the section passed to the save and description dialogs, so tests can check the
    // proposed name, extension and starting text.
    QString proposedName, proposedExtension, initialDescription;

    // Counts how often the file chooser opened, which lets the double-click test tell an add from
    // a preview.
    int chooseCalls = 0;

    QStringList chooseImageFiles(QWidget*, const QString&) override {
        ++chooseCalls;
        return filesToChoose;
    }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString& proposed,
                                          const QString& extension) override {
        proposedName = proposed;
        proposedExtension = extension;
        return saveFile;
    }
    std::optional<QString> askDescription(QWidget*, const QString& initial) override {
        initialDescription = initial;
        return description;
    }
    void presentError(QWidget*, const QString& message) override { errors.append(message); }

    // The adjustment the dialog confirms (null: cancelled), and what it was shown.
    std::shared_ptr<const VLCoverAdjuster> adjuster;
    // Counts adjust dialogs, cancelled ones included.
    int adjustCalls = 0;
    bool adjustGotCover = false;
    std::shared_ptr<const VLCoverAdjuster> adjustCover(QWidget*, const CVLMetaDataCover* cover,
                                                       const CVLMetaDataCoverData* data) override {
        ++adjustCalls;
        // True only when the section passed both a cover and non-empty data. With differing covers
        // it passes none, and AdjustOfDifferingCoversWaitsForTheSave expects false.
        adjustGotCover = cover && data && data->Size() > 0;
        return adjuster;
    }
};

// One cover for recordWith. Type 3 is the default, which labels read as "Front Cover"; an empty
// mime or description drops that part of the label.
struct CoverSpec {
    QByteArray data;
    std::uint64_t type = 3;
    const char* mime = "image/jpeg";
    const char* description = "";
};

class CoverSection : public ::testing::Test {
protected:
    // Members initialise in declaration order, not in the order of this list. settings_ is
    // declared first, so the folder exists before preferences_ takes a path in it, and service_
    // and section_ are built after preferences_.
    CoverSection()
        : preferences_(settings_.filePath("Velora.ini")),
          service_(preferences_),
          prompts_(std::make_shared<ScriptedPrompts>()),
          section_(service_, preferences_) {
        // Installed before any command runs, so every dialog the section asks for is answered by
        // ScriptedPrompts.
        section_.setPrompts(prompts_);
        section_.resize(300, 400);
        // Without this, a double-click adds nothing, as
        // DoubleClickAddsWithoutACoverAndPreviewsWithOne shows.
        section_.setCoversEnabled(true);
        section_.show();
    }

    // Builds a record with one cover per spec, in spec order. Each payload is added through
    // metaAddCover with the service's store, the same store toByteArrayOf later reads for a saved
    // record.
    CVLMetaData recordWith(const std::vector<CoverSpec>& specs) {
        CVLMetaData record;
        for (const CoverSpec& spec : specs) {
            CVLMetaDataCover cover;
            cover.SetType(spec.type);
            cover.SetMimetype(spec.mime);
            cover.SetDescription(spec.description);
            CVLMetaDataCoverData payload;
            payload.SetData(spec.data.constData(), std::size_t(spec.data.size()));
            record.metaAddCover(cover, payload, service_.metaDataStore());
        }
        return record;
    }

    // Sets the merge flag before showCovers. With merge false the specs are ignored and an empty
    // record is shown, which the tests expect to give the differing-covers state.
    void show(const std::vector<CoverSpec>& specs, bool merge = true) {
        section_.setMergeCovers(merge);
        section_.showCovers(recordWith(merge ? specs : std::vector<CoverSpec>{}), 0);
    }

    // The enabled state of the context menu's items by title ("Set Type" is the submenu).
    std::map<QString, bool> menuStates() {
        // A fresh menu on each call, so the states match the section as it is at that moment.
        QMenu menu;
        section_.coverView()->updateMenu(menu);
        std::map<QString, bool> states;
        for (QAction* action : menu.actions()) {
            // Separators have no title and would otherwise share one empty key in the map.
            if (!action->isSeparator())
                states[action->text()] = action->isEnabled();
        }
        return states;
    }

    // The label's text, which is also its accessible name, as the first test checks.
    QString label() const { return section_.coverLabel()->text(); }

    // Destroyed last, because members are destroyed in reverse order, so the folder outlives
    // everything that writes preferences into it.
    QTemporaryDir settings_;
    Preferences preferences_;
    VLMetadataService service_;
    std::shared_ptr<ScriptedPrompts> prompts_;
    // The last member, so it is built after, and destroyed before, the service and preferences it
    // is built from.
    VLCoverSectionView section_;
};

}  // namespace

TEST_F(CoverSection, LabelShowsSizeBytesMimeTypeAndDescription) {
    const QByteArray jpeg = jpegOf(600, 600);
    // One spec with the defaults: type 3, image/jpeg, and no description.
    show({{jpeg}});
    // The byte count goes through coverByteCountText, so the expectation matches whatever number
    // format the locale gives.
    const QString expected =
        QStringLiteral("600x600, %1, image/jpeg, Front Cover").arg(coverByteCountText(jpeg.size()));
    EXPECT_EQ(label(), expected);
    EXPECT_EQ(vltest::accessibleNameOf(section_.coverLabel()), expected)
        << "a label is named by its text";
    EXPECT_FALSE(section_.coverLabel()->isHidden());
    EXPECT_FALSE(section_.coverView()->isShowingNoCoverImage());
    EXPECT_EQ(section_.coverView()->image().size(), QSize(600, 600));

    // A description goes on a second line, after a line break.
    show({{jpeg, 3, "image/jpeg", "From the sleeve"}});
    EXPECT_EQ(label(), expected + "\nFrom the sleeve");
    // Type 25 has no label name and the MIME type is empty, so both parts are dropped together
    // with their commas.
    show({{jpeg, 25, "", ""}});
    EXPECT_EQ(label(), QStringLiteral("600x600, %1").arg(coverByteCountText(jpeg.size())));
}

TEST_F(CoverSection, StatesOfTheSection) {
    // No covers: index -1, a hidden label and the placeholder image.
    show({});
    EXPECT_EQ(section_.currentCoverIndex(), -1);
    EXPECT_TRUE(section_.coverLabel()->isHidden());
    EXPECT_TRUE(section_.coverView()->isShowingNoCoverImage());

    // Merge off gives the differing-covers state, shown as text in place of a size.
    show({{jpegOf(10, 10)}, {jpegOf(20, 20)}}, false);
    EXPECT_FALSE(section_.coverLabel()->isHidden());
    EXPECT_EQ(label(), "Various covers");

    // Bytes that do not decode still count as a cover, but none is shown: the index stays -1 and
    // the label stays hidden.
    show({{QByteArray("not a picture")}});
    EXPECT_EQ(section_.currentCovers().size(), 1u);
    EXPECT_EQ(section_.currentCoverIndex(), -1);
    EXPECT_TRUE(section_.coverLabel()->isHidden());
}

TEST_F(CoverSection, ButtonsAndRemovingTheLastOfThree) {
    show({{jpegOf(10, 10)}});
    // A single cover hides both arrows rather than disabling them.
    EXPECT_TRUE(section_.previousButton()->isHidden());
    EXPECT_TRUE(section_.nextButton()->isHidden());

    show({{jpegOf(10, 10)}, {jpegOf(20, 20)}, {jpegOf(30, 30)}});
    EXPECT_FALSE(section_.previousButton()->isHidden());
    // With several covers the arrows are shown, and each one is disabled at its own end of the
    // list.
    EXPECT_FALSE(section_.previousButton()->isEnabled());
    EXPECT_TRUE(section_.nextButton()->isEnabled());
    QTest::mouseClick(section_.nextButton(), Qt::LeftButton);
    QTest::mouseClick(section_.nextButton(), Qt::LeftButton);
    EXPECT_EQ(section_.currentCoverIndex(), 2);
    EXPECT_TRUE(section_.previousButton()->isEnabled());
    EXPECT_FALSE(section_.nextButton()->isEnabled());
    EXPECT_TRUE(label().startsWith("30x30"));

    QSignalSpy edited(&section_, &VLCoverSectionView::coversEdited);
    // Removing the last of three moves to the new last cover, index 1 (the 20x20 one), and emits
    // coversEdited once.
    section_.removeCover();
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(section_.currentCovers().size(), 2u);
    EXPECT_EQ(section_.currentCoverIndex(), 1);
    EXPECT_TRUE(label().startsWith("20x20"));
    EXPECT_TRUE(section_.previousButton()->isEnabled());
    EXPECT_FALSE(section_.nextButton()->isEnabled());

    // The arrow keys of the cover view move too, and stop at the ends.
    QTest::keyClick(section_.coverView(), Qt::Key_Left);
    EXPECT_EQ(section_.currentCoverIndex(), 0);
    // Already at index 0, Left stays there instead of wrapping.
    QTest::keyClick(section_.coverView(), Qt::Key_Left);
    EXPECT_EQ(section_.currentCoverIndex(), 0);

    // Two more removals empty the list: index -1, the placeholder image, and hidden arrows.
    section_.removeCover();
    section_.removeCover();
    EXPECT_EQ(section_.currentCoverIndex(), -1);
    EXPECT_TRUE(section_.coverView()->isShowingNoCoverImage());
    EXPECT_TRUE(section_.nextButton()->isHidden());
}

TEST_F(CoverSection, MenuEnablingWhenShownVariousAndNone) {
    struct Case {
        const char* state;
        std::map<QString, bool> enabled;
    };
    // Adjust... follows the Remove flag and Set Description... follows Set Type, so five flags
    // cover all nine items. Paste is false in every case.
    const auto expect = [](bool add, bool remove, bool save, bool cutCopy, bool types) {
        return std::map<QString, bool>{
            {"Add", add},         {"Remove", remove},  {"Save to File...", save},
            {"Adjust...", remove}, {"Cut", cutCopy},   {"Copy", cutCopy},
            {"Paste", false},     {"Set Type", types}, {"Set Description...", types}};
    };
    // Cleared so that Paste is disabled in every expected row.
    QGuiApplication::clipboard()->clear();
    show({{jpegOf(10, 10)}});
    EXPECT_EQ(menuStates(), expect(true, true, true, true, true)) << "shown";
    // Differing covers: add, remove and the type settings still apply, but there is no single
    // picture to save, cut or copy.
    show({{jpegOf(10, 10)}}, false);
    EXPECT_EQ(menuStates(), expect(true, true, false, false, true)) << "various";
    show({});
    EXPECT_EQ(menuStates(), expect(true, false, false, false, false)) << "none";
    // A cover that does not decode gets the same states as no cover at all.
    show({{QByteArray("undecodable")}});
    EXPECT_EQ(menuStates(), expect(true, false, false, false, false)) << "undecodable";

    // The type of the shown cover is checked in the submenu, which starts with the front cover.
    show({{jpegOf(10, 10), 4}});
    QMenu menu;
    section_.coverView()->updateMenu(menu);
    QMenu* types = nullptr;
    for (QAction* action : menu.actions())
        if (action->menu())
            types = action->menu();
    ASSERT_TRUE(types);
    // Position 0 is type 3 and position 1 is type 4, the shown cover's type, so position 1 is the
    // one checked.
    ASSERT_EQ(types->actions().size(), 21);
    EXPECT_EQ(types->actions()[0]->text(), "Front Cover");
    EXPECT_TRUE(types->actions()[1]->isChecked());
    EXPECT_FALSE(types->actions()[0]->isChecked());
    // Triggering an entry sets its type on the shown cover. Position 2 gives type 0, whose label
    // name is Other.
    types->actions()[2]->trigger();  // "Other"
    EXPECT_EQ(section_.currentCovers()[0].Type(), 0u);
    EXPECT_TRUE(label().endsWith("Other"));
}

TEST_F(CoverSection, UndecodableCoverIsLeftAloneByEveryCommand) {
    show({{QByteArray("undecodable")}});
    QSignalSpy edited(&section_, &VLCoverSectionView::coversEdited);
    // Clipboard text, a save path and a description are all set beforehand, so any command that
    // acted would leave a trace below.
    QGuiApplication::clipboard()->setText("unchanged");
    prompts_->saveFile = settings_.filePath("never.jpg");
    prompts_->description = "never";

    // Backspace, remove, type, description, copy, save and cut each get a chance to act.
    QTest::keyClick(section_.coverView(), Qt::Key_Backspace);
    section_.removeCover();
    section_.setCoverType(VLCoverType::backCover);
    section_.setCoverDescription();
    section_.copyCover();
    section_.saveCoverToFile();
    section_.coverView()->cut();

    // The checks below show that none acted: no edit was emitted, the type stayed 3, the clipboard
    // kept its text, and no file was written.
    EXPECT_EQ(edited.count(), 0);
    ASSERT_EQ(section_.currentCovers().size(), 1u);
    EXPECT_EQ(section_.currentCovers()[0].Type(), 3u);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "unchanged");
    EXPECT_FALSE(QFile::exists(settings_.filePath("never.jpg")));
    // The undecodable cover stays in the edit record, so a save keeps it in the file.
    CVLMetaData record;
    section_.addCoversTo(record);
    EXPECT_EQ(record.metaGetCoverCount(), 1u);
}

TEST_F(CoverSection, CopyAndPasteKeepTypeMimeAndDescription) {
    const QByteArray png = pngOf(40, 30);
    show({{png, 4, "image/png", "back side"}});
    section_.copyCover();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_TRUE(mime->hasImage());  // other programs get the picture

    // A second section, built from the same service and preferences, receives the paste, so what
    // arrives came through the clipboard.
    VLCoverSectionView other(service_, preferences_);
    other.setCoversEnabled(true);
    QSignalSpy edited(&other, &VLCoverSectionView::coversEdited);
    other.coverView()->paste();
    ASSERT_EQ(other.currentCovers().size(), 1u);  // only the record, not the image beside it
    const CVLMetaDataCover& pasted = other.currentCovers()[0];
    EXPECT_EQ(pasted.Type(), 4u);
    EXPECT_EQ(pasted.Mimetype(), "image/png");
    EXPECT_EQ(pasted.Description(), "back side");
    // The bytes arrive exactly as copied, equal to the original PNG.
    EXPECT_EQ(other.currentCoverData(), png);
    EXPECT_EQ(edited.count(), 1);

    // The edit record carries the pasted cover with its payload.
    CVLMetaData record;
    other.addCoversTo(record);
    ASSERT_EQ(record.metaGetCoverCount(), 1u);
    EXPECT_EQ(record.metaGetCover(0).Type(), 4u);
    EXPECT_EQ(record.metaGetCover(0).Description(), "back side");
}

TEST_F(CoverSection, PasteOfFilesAndImages) {
    QTemporaryDir folder;
    // An upper-case .JPG name still pastes as image/jpeg.
    const QString jpgPath = folder.filePath("cover.JPG");
    const QByteArray jpeg = jpegOf(12, 12);
    QFile file(jpgPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    file.close();

    // QClipboard::setMimeData takes ownership of the object, so it is allocated with new and never
    // deleted here.
    auto* urls = new QMimeData;
    urls->setUrls({QUrl::fromLocalFile(jpgPath)});
    QGuiApplication::clipboard()->setMimeData(urls);
    EXPECT_TRUE(VLCoverView::canPaste());
    section_.coverView()->paste();
    ASSERT_EQ(section_.currentCovers().size(), 1u);
    EXPECT_EQ(section_.currentCovers()[0].Mimetype(), "image/jpeg");
    EXPECT_EQ(section_.currentCoverData(), jpeg);

    // A URL to a .gif path that is never written. canPaste reports false for it, and the menu's
    // Paste item follows canPaste.
    auto* gif = new QMimeData;
    gif->setUrls({QUrl::fromLocalFile(folder.filePath("cover.gif"))});
    QGuiApplication::clipboard()->setMimeData(gif);
    EXPECT_FALSE(VLCoverView::canPaste());
    EXPECT_FALSE(menuStates()["Paste"]);

    auto* png = new QMimeData;
    // Raw PNG bytes under their MIME type, with no URL.
    png->setData("image/png", pngOf(5, 5));
    QGuiApplication::clipboard()->setMimeData(png);
    EXPECT_TRUE(menuStates()["Paste"]);
    section_.coverView()->paste();
    ASSERT_EQ(section_.currentCovers().size(), 2u);
    EXPECT_EQ(section_.currentCovers()[1].Mimetype(), "image/png");
    // A paste adds after the existing cover and shows it, so the index moves to 1.
    EXPECT_EQ(section_.currentCoverIndex(), 1);
}

TEST_F(CoverSection, AddingChosenFiles) {
    QTemporaryDir folder;
    // Writes a file in the folder and returns its path; the QFile closes when it goes out of
    // scope.
    const auto place = [&](const QString& name, const QByteArray& content) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return folder.filePath(name);
    };
    // Named .jpg but holding text. It is skipped without an error; only the missing file reports
    // one.
    const QString text = place("notes.jpg", "just text");
    const QString png = place("b.png", pngOf(7, 7));
    const QString unreadable = folder.filePath("missing.jpg");
    // A .jfif ending, which is still stored as image/jpeg.
    const QString jpeg = place("c.jfif", jpegOf(9, 9));
    // The order is unreadable, text, PNG, JPEG. The two images are added in that order, and the
    // last becomes the shown cover (index 1).
    prompts_->filesToChoose = {unreadable, text, png, jpeg};

    section_.addCover();
    ASSERT_EQ(prompts_->errors.size(), 1);  // the unreadable file, and the rest still came
    EXPECT_TRUE(prompts_->errors[0].contains("missing.jpg"));
    ASSERT_EQ(section_.currentCovers().size(), 2u);
    EXPECT_EQ(section_.currentCovers()[0].Mimetype(), "image/png");
    EXPECT_EQ(section_.currentCovers()[1].Mimetype(), "image/jpeg");
    // Added files get type 3.
    EXPECT_EQ(section_.currentCovers()[1].Type(), 3u);
    EXPECT_EQ(section_.currentCoverIndex(), 1);
}

TEST_F(CoverSection, SaveToFileWritesTheBytesOrShowsTheError) {
    const QByteArray png = pngOf(8, 8);
    show({{png, 3, "image/png", ""}});
    QTemporaryDir folder;
    prompts_->saveFile = folder.filePath("saved.png");
    section_.saveCoverToFile();
    // The proposed name pairs the base name folder with png, the extension taken from the cover's
    // image/png type.
    EXPECT_EQ(prompts_->proposedName, "folder.png");
    EXPECT_EQ(prompts_->proposedExtension, "png");
    QFile saved(folder.filePath("saved.png"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), png);
    EXPECT_TRUE(prompts_->errors.isEmpty());

    // The folder does not exist, so the write fails, and the message passed to presentError names
    // the path.
    prompts_->saveFile = folder.filePath("no/such/folder/saved.png");
    section_.saveCoverToFile();
    ASSERT_EQ(prompts_->errors.size(), 1);
    EXPECT_TRUE(prompts_->errors[0].contains("no/such/folder"));

    // A MIME type from the file that would name a path gives way to the bytes' kind.
    show({{png, 3, "image/../../x", ""}});
    // Cancelled this time, so only the proposed extension is checked.
    prompts_->saveFile.reset();
    section_.saveCoverToFile();
    EXPECT_EQ(prompts_->proposedExtension, "png");
}

TEST_F(CoverSection, VariousCoversStoreTheSettingsForTheSave) {
    // Differing covers: there is no single cover to change, so the type and description go to the
    // service's pending settings for the save.
    show({}, false);
    QSignalSpy edited(&section_, &VLCoverSectionView::coversEdited);
    section_.setCoverType(VLCoverType::backCover);
    prompts_->description = "shared";
    section_.setCoverDescription();
    // The description dialog starts empty, because there is no shown cover to take text from.
    EXPECT_EQ(prompts_->initialDescription, "");
    // One edit for the type and one for the description.
    EXPECT_EQ(edited.count(), 2);
    const VLCoverSettings pending = service_.pendingCoverSettings();
    EXPECT_EQ(pending.type, VLCoverType::backCover);
    EXPECT_EQ(pending.description, "shared");
    EXPECT_EQ(label(), "Various covers");

    section_.removeCover();  // then the save removes every file's covers
    // Removing switches the section to merged mode with no covers. That is a third edit, and the
    // Various label is hidden.
    EXPECT_TRUE(section_.mergeCovers());
    EXPECT_EQ(edited.count(), 3);
    EXPECT_TRUE(section_.coverLabel()->isHidden());
}

TEST_F(CoverSection, SetDescriptionOfTheShownCover) {
    show({{jpegOf(10, 10), 3, "image/jpeg", "old"}});
    prompts_->description = "new text";
    section_.setCoverDescription();
    EXPECT_EQ(prompts_->initialDescription, "old");
    EXPECT_EQ(section_.currentCovers()[0].Description(), "new text");
    EXPECT_TRUE(label().endsWith("\nnew text"));
    prompts_->description.reset();  // cancelled
    section_.setCoverDescription();
    // Cancelling leaves the previous description in place.
    EXPECT_EQ(section_.currentCovers()[0].Description(), "new text");
}

TEST_F(CoverSection, DragOutWritesTheCoverFileName) {
    const QByteArray jpeg = jpegOf(10, 10);
    show({{jpeg}});
    // The test owns the returned data. Its single URL points to a file that holds the cover's
    // bytes.
    std::unique_ptr<QMimeData> mime(section_.coverView()->makeDraggingData());
    ASSERT_TRUE(mime);
    ASSERT_EQ(mime->urls().size(), 1);
    const QString path = mime->urls()[0].toLocalFile();
    // The default base name folder, plus jpg taken from the cover's MIME type.
    EXPECT_TRUE(path.endsWith("/folder.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), jpeg);

    // A stored name with path parts is not used, so the file stays folder.jpg.
    preferences_.setValue(vlprefkey::coverFileName, "../../escape");
    std::unique_ptr<QMimeData> guarded(section_.coverView()->makeDraggingData());
    ASSERT_TRUE(guarded);
    EXPECT_TRUE(guarded->urls()[0].toLocalFile().endsWith("/folder.jpg"));
    // A plain stored name replaces folder.
    preferences_.setValue(vlprefkey::coverFileName, "Front");
    std::unique_ptr<QMimeData> named(section_.coverView()->makeDraggingData());
    EXPECT_TRUE(named->urls()[0].toLocalFile().endsWith("/Front.jpg"));

    show({});
    // With no cover there is nothing to drag, so the result is null.
    EXPECT_EQ(section_.coverView()->makeDraggingData(), nullptr);
}

TEST_F(CoverSection, DropsOfFilesAndImages) {
    QTemporaryDir folder;
    const QString png = folder.filePath("drop.png");
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngOf(6, 6));
    file.close();

    QMimeData files;
    // Three URLs (a missing file, a real PNG and a remote address) give one error and one added
    // cover, the PNG, and the drop still reports success.
    files.setUrls({QUrl::fromLocalFile(folder.filePath("gone.png")), QUrl::fromLocalFile(png),
                   QUrl("https://example.org/remote.png")});
    EXPECT_TRUE(section_.coverView()->dropMimeData(&files));
    EXPECT_EQ(prompts_->errors.size(), 1);
    ASSERT_EQ(section_.currentCovers().size(), 1u);
    EXPECT_EQ(section_.currentCovers()[0].Mimetype(), "image/png");

    QMimeData image;
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    // Image data with no file bytes; the test expects it to be stored as image/jpeg at the
    // picture's 16x8 size.
    image.setImageData(picture);
    EXPECT_TRUE(section_.coverView()->dropMimeData(&image));
    ASSERT_EQ(section_.currentCovers().size(), 2u);
    EXPECT_EQ(section_.currentCovers()[1].Mimetype(), "image/jpeg");
    EXPECT_TRUE(label().startsWith("16x8"));

    QMimeData text;
    text.setText("words");
    // Plain text is refused, so dropMimeData returns false.
    EXPECT_FALSE(section_.coverView()->dropMimeData(&text));
}

TEST_F(CoverSection, NoCoverImageFollowsThePalette) {
    show({});
    // Only the window colour is set. A dark one selects noCoverImage(true), a light one
    // noCoverImage(false), and the two images differ.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    section_.coverView()->setPalette(dark);
    EXPECT_EQ(section_.coverView()->image(), noCoverImage(true));
    QPalette light;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    section_.coverView()->setPalette(light);
    EXPECT_EQ(section_.coverView()->image(), noCoverImage(false));
    EXPECT_NE(noCoverImage(true), noCoverImage(false));
}

TEST_F(CoverSection, DoubleClickAddsWithoutACoverAndPreviewsWithOne) {
    show({});
    // With no cover, a double-click opens the file chooser.
    QTest::mouseDClick(section_.coverView(), Qt::LeftButton);
    EXPECT_EQ(prompts_->chooseCalls, 1);
    section_.setCoversEnabled(false);  // no selection: nothing to add to
    QTest::mouseDClick(section_.coverView(), Qt::LeftButton);
    EXPECT_EQ(prompts_->chooseCalls, 1);

    section_.setCoversEnabled(true);
    // With a cover, a double-click opens the shared preview panel instead of the chooser, so
    // chooseCalls stays 1.
    show({{jpegOf(20, 20)}});
    QTest::mouseDClick(section_.coverView(), Qt::LeftButton);
    EXPECT_EQ(prompts_->chooseCalls, 1);
    EXPECT_TRUE(VLPreviewPanel::sharedIsVisible());
    // The panel is shared, so it is hidden again to leave no state for later tests.
    VLPreviewPanel::shared().hide();
}

TEST_F(CoverSection, SpaceTogglesThePreview) {
    const QByteArray jpeg = jpegOf(50, 40);
    show({{jpeg}});
    // Space opens the shared preview at the cover's own 50x40 size, and a second Space closes it.
    QTest::keyClick(section_.coverView(), Qt::Key_Space);
    ASSERT_TRUE(VLPreviewPanel::sharedIsVisible());
    EXPECT_EQ(VLPreviewPanel::shared().shownImage().size(), QSize(50, 40));
    QTest::keyClick(section_.coverView(), Qt::Key_Space);
    EXPECT_FALSE(VLPreviewPanel::sharedIsVisible());
}

TEST(PreviewPanel, ShowsAnAudioFilesFirstCoverNameCodecAndLength) {
    CVLMetaDataStore store;
    CVLMetaData meta;
    vlbridge::infoSetFilename(meta, "song.flac");
    meta.infoSet("codec", "FLAC");
    // 185 seconds is shown as 3:05, after the codec.
    meta.infoSet("length_seconds", "185");
    // A cover left with its default fields still gives the panel its picture.
    CVLMetaDataCover cover;
    CVLMetaDataCoverData payload;
    const QByteArray png = pngOf(33, 22);
    payload.SetData(png.constData(), std::size_t(png.size()));
    meta.metaAddCover(cover, payload, store);

    VLPreviewPanel panel;
    panel.showAudioFile(meta, store);
    EXPECT_EQ(panel.shownImage().size(), QSize(33, 22));
    EXPECT_EQ(panel.informationText(), "song.flac\nFLAC, 3:05");
    panel.toggle();
    EXPECT_TRUE(panel.isVisible());
    // Space pressed on the panel itself closes it as well.
    QTest::keyClick(&panel, Qt::Key_Space);
    EXPECT_FALSE(panel.isVisible());

    // An empty record leaves no image.
    panel.showAudioFile(CVLMetaData(), store);
    EXPECT_TRUE(panel.shownImage().isNull());
}

namespace {

// Builds the adjuster the dialog would confirm, with a maximum side length. A 600x400 cover
// limited to 300 becomes 300x200, keeping its ratio, while a limit of 1000 leaves it as it is.
std::shared_ptr<const VLCoverAdjuster> shrinkingTo(qint64 side) {
    VLActionAdjustCover action;
    action.isUseMaxSize = true;
    action.maxSize = side;
    action.version.wrappedValue = 2;
    return action.coverAdjuster();
}

// Reads a saved cover's bytes back: the cover holds an MD5 key, and the store maps that key to its
// data. A missing key or entry gives an empty array.
QByteArray toByteArrayOf(CVLMetaData& record, std::uint64_t index, CVLMetaDataStore& store) {
    const std::optional<std::string> md5 = record.metaGetCover(index).MD5();
    const auto payload = md5 ? store.CoverData(*md5) : std::nullopt;
    if (!payload)
        return {};
    const std::vector<std::uint8_t> bytes = payload->Data();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

}  // namespace

TEST_F(CoverSection, AdjustReplacesTheShownCoverWhenItChanges) {
    show({{jpegOf(10, 10)}, {jpegOf(600, 400), 4, "image/jpeg", "Back"}});
    // Shows the second cover (600x400, type 4, described Back), so the adjustment targets it.
    section_.showNextCover();
    QSignalSpy edited(&section_, &VLCoverSectionView::coversEdited);

    section_.adjustCover();  // cancelled
    EXPECT_EQ(prompts_->adjustCalls, 1);
    // The dialog received the shown cover and its bytes, even though it was cancelled.
    EXPECT_TRUE(prompts_->adjustGotCover);
    EXPECT_EQ(edited.count(), 0);

    prompts_->adjuster = shrinkingTo(300);
    // Limited to 300, the 600x400 cover becomes 300x200. Its type and description stay, and the
    // label shows both.
    section_.adjustCover();
    EXPECT_EQ(edited.count(), 1);
    EXPECT_TRUE(label().startsWith("300x200")) << label().toStdString();
    EXPECT_TRUE(label().endsWith("Back Cover\nBack")) << label().toStdString();
    EXPECT_EQ(section_.currentCovers().size(), 2u);
    EXPECT_EQ(section_.currentCovers()[0].Type(), 3u);  // the other cover is untouched

    // Saving takes the adjusted cover from the store.
    CVLMetaData written;
    section_.addCoversTo(written);
    ASSERT_EQ(written.metaGetCoverCount(), 2u);
    EXPECT_EQ(vlimage::decodeImage(toByteArrayOf(written, 1, service_.metaDataStore()))->size(),
              QSize(300, 200));

    // Settings that leave the cover as it is change nothing.
    prompts_->adjuster = shrinkingTo(1000);
    // A limit of 1000 is above both sides, so the cover stays the same, no edit is emitted, and
    // the count remains 1.
    section_.adjustCover();
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(CoverSection, AdjustOfDifferingCoversWaitsForTheSave) {
    show({}, false);
    prompts_->adjuster = shrinkingTo(300);
    QSignalSpy edited(&section_, &VLCoverSectionView::coversEdited);
    // With differing covers the dialog gets no cover, and the chosen adjuster is kept in the
    // pending settings for the save, with one edit.
    section_.adjustCover();
    EXPECT_FALSE(prompts_->adjustGotCover);
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(service_.pendingCoverSettings().adjustAction, prompts_->adjuster);
    EXPECT_EQ(label(), "Various covers");

    // With no cover shown and shared covers there is nothing to adjust.
    show({});
    section_.adjustCover();
    // The dialog is not opened again, so the count stays at 1.
    EXPECT_EQ(prompts_->adjustCalls, 1);
}
