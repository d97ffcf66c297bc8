// The playlist and export commands with a scripted save panel, their accessories offscreen, the
// save panel's own dialog, and the Help commands; then the commands through the hub on loaded
// fixture copies.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSysInfo>
#include <QTest>

#include "app/conversions/ui/conversion_dialog_test_support.h"
#include "app/model/model_test_support.h"
#include "app/shell/shell_test_support.h"
#include "app/support/accessibility_walk.h"
#include "conversions/ui/vl_fields_menu.h"
#include "conversions/ui/vl_token_field.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_file_presenter_registry.h"
#include "platform/vl_notification_center.h"
#include "shell/ui/export_accessory_view.h"
#include "shell/ui/playlist_accessory_view.h"
#include "shell/ui/vl_hub_playlist_commands.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/vl_help_links.h"
#include "shell/vl_playlist_reader.h"

namespace {

using vlconversiontest::fileRecord;
using vlconversiontest::plainText;
using vlconversiontest::startsInGrey;

// The user picks the item carrying `rawValue` with the keyboard, as a choice (not in code).
void choose(QComboBox& popUp, int rawValue) {
    // findData gives -1 when no item carries the value; the assertion then returns from this void
    // helper before any key is pressed.
    const int target = popUp.findData(rawValue);
    ASSERT_GE(target, 0);
    popUp.setFocus();
    // Moves one item per key press toward the target, Down when below it and Up when above, so
    // index 0 to target 2 takes two Down presses, each reported as a user's choice.
    while (popUp.currentIndex() != target) {
        const int before = popUp.currentIndex();
        QTest::keyClick(&popUp, popUp.currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        // A press that leaves the index where it was would make the loop spin forever; this
        // assertion returns instead.
        ASSERT_NE(popUp.currentIndex(), before);
    }
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

TEST(PlaylistAccessory, ShowsTheConfigurationAndReportsOnlyTheUsersChoices) {
    // Collects every configuration the view passes to its callback, in order.
    std::vector<PlaylistAccessoryConfiguration> reported;
    std::unique_ptr<PlaylistAccessoryView> view(makePlaylistAccessoryView(
        {PlaylistFormat::extended, PlaylistPathFormat::relative},
        [&](const PlaylistAccessoryConfiguration& c) { reported.push_back(c); }));
    view->show();
    // The pop-ups carry raw values: the extended format as 1 and relative paths as 0.
    EXPECT_EQ(view->playlistFormatPopUp()->currentData().toInt(), 1);
    EXPECT_EQ(view->pathFormatPopUp()->currentData().toInt(), 0);
    EXPECT_FALSE(view->playlistFormatPopUp()->accessibleName().isEmpty());
    EXPECT_FALSE(view->pathFormatPopUp()->accessibleName().isEmpty());
    EXPECT_EQ(vltest::accessibilityFaults(view.get()), QStringList())
        << "as a screen reader hears it";
    // Showing the view with its starting configuration calls back nothing.
    EXPECT_TRUE(reported.empty());

    // A change of one pop-up reports both values.
    choose(*view->pathFormatPopUp(), 1);
    // The first choice gives exactly one report, holding the unchanged format beside the new path
    // value.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.back(), (PlaylistAccessoryConfiguration{PlaylistFormat::extended,
                                                               PlaylistPathFormat::absolute}));
    choose(*view->playlistFormatPopUp(), 0);
    EXPECT_EQ(reported.back(), (PlaylistAccessoryConfiguration{PlaylistFormat::plain,
                                                               PlaylistPathFormat::absolute}));
    // Selecting in code says nothing.
    view->select({PlaylistFormat::extended, PlaylistPathFormat::relative});
    // Still the two reports from the two choices: select() changes both pop-ups without a
    // callback.
    EXPECT_EQ(reported.size(), 2u);

    // Items carrying other numbers: a path item other than 0 is absolute, a format item other
    // than 1 is plain.
    view->pathFormatPopUp()->addItem("odd", 5);
    view->playlistFormatPopUp()->addItem("odd", 7);
    // Trace: select() left the format at extended (1), so choosing the path item 5 reports
    // extended with absolute.
    choose(*view->pathFormatPopUp(), 5);
    EXPECT_EQ(reported.back(), (PlaylistAccessoryConfiguration{PlaylistFormat::extended,
                                                               PlaylistPathFormat::absolute}));
    // The path pop-up still shows 5, which reads as absolute, so format item 7 reports plain with
    // absolute.
    choose(*view->playlistFormatPopUp(), 7);
    EXPECT_EQ(reported.back(), (PlaylistAccessoryConfiguration{PlaylistFormat::plain,
                                                               PlaylistPathFormat::absolute}));
}

TEST(SavePanelDialog, AccessoryBelowTheFilesAndAnAllowedExtension) {
    // Each case gives the name typed, whether other file types are allowed, and the name expected
    // back.
    const struct {
        const char* name;
        bool others;
        const char* fixed;
    } cases[] = {
        {"list", false, "list.m3u"},     {"list.m3u8", false, "list.m3u8"},
        {"list.M3U", false, "list.M3U"}, {"list.txt", false, "list.txt.m3u"},
        {"list.txt", true, "list.txt"},  {"", false, ""},
    };
    // A name ending in any allowed extension, in any case, stays as it is; otherwise the first
    // allowed one is appended, unless other types are allowed; an empty name stays empty.
    for (const auto& c : cases) {
        EXPECT_EQ(VLSavePanelDialog::nameWithAllowedExtension(c.name, {"m3u", "m3u8"}, c.others),
                  c.fixed)
            << c.name;
    }

    QTemporaryDir folder;
    VLSavePanelRequest request;
    request.allowedExtensions = {"m3u", "m3u8"};
    request.proposedName = "A - B.m3u";
    request.directory = QUrl::fromLocalFile(folder.path());
    // Created without a parent; once the dialog is its ancestor, Qt deletes it with the dialog.
    auto* accessory = new QLabel("accessory");
    VLSavePanelDialog dialog(request, accessory, nullptr);
    EXPECT_TRUE(dialog.isAncestorOf(accessory));
    // The name field is found by object name; the test stops here if the dialog has none.
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "A - B.m3u");
    name->setText("mine.txt");
    // Accepting runs the extension rule on the typed name: other types are not allowed here, so
    // "mine.txt" becomes "mine.txt.m3u" in the request's folder.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles().value(0), folder.filePath("mine.txt.m3u"));
}

class SaveCommands : public vlconversiontest::ConversionDialogTest {
protected:
    // Records the errors the commands present, so a test can count alerts; the alerts that wait
    // for an answer get default answers without asking.
    class Presenter : public VLAlertPresenter {
    public:
        void presentError(const VLError& error) override { shown.append(error); }
        VLAlertResponse runErrorAlert(const VLError&) override { return {}; }
        BatchAnswer runBatchErrorAlert(const VLError&, const QString&, bool, bool) override {
            return {};
        }
        QList<VLError> shown;
    };

    // The presenter is installed for the whole process, so TearDown removes it before the next
    // test runs.
    void SetUp() override { VLErrorService::setAlertPresenter(presenter_); }
    void TearDown() override { VLErrorService::setAlertPresenter(nullptr); }

    // What the scripted panel saw, and what it does: works the accessory, then answers.
    struct Panel {
        // Counts the panel's runs, so a test can tell that a command gave up before showing it.
        int runs = 0;
        VLSavePanelRequest request;
        std::function<void(QWidget* accessory)> work = [](QWidget*) {};
        // Left empty, the panel acts as cancelled; a path is the chosen file, before the command
        // adds an extension.
        std::optional<QString> answer;
    };

    VLSaveCommandInputs inputs(std::vector<CVLMetaData> metas, Panel& panel) {
        VLSaveCommandInputs made;
        // The count and the first record are read before metas is moved into the inputs at the
        // next step.
        made.targetCount = std::int64_t(metas.size());
        if (!metas.empty())
            made.firstRecord = metas.front();
        made.metas = std::move(metas);
        made.preferences = &preferences();
        made.bookmarks = &bookmarks_;
        made.errors = &errors_;
        // Captures the Panel by reference, so the Panel must outlive every command run with these
        // inputs.
        made.savePanel = [&panel](const VLSavePanelRequest& request, QWidget* accessory, QWidget*) {
            ++panel.runs;
            panel.request = request;
            panel.work(accessory);
            return panel.answer;
        };
        return made;
    }
    CVLMetaData song(const QString& relative, const QString& title = {},
                     const QString& album = QStringLiteral("X")) {
        // Every record gets an album, "X" by default; TITLE is set only for a non-empty title, so
        // a record can lack the field entirely.
        CVLMetaData meta = fileRecord(folder_.filePath(relative));
        vlbridge::metaSet(meta, "ALBUM", album);
        if (!title.isEmpty())
            vlbridge::metaSet(meta, "TITLE", title);
        return meta;
    }
    QString in(const QString& relative) const { return folder_.filePath(relative); }
    QStringList files() const {
        // Hidden files are listed too, so a stray dot file counts as written.
        return QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir folder_;
    VLFileBookmarkService bookmarks_{preferences()};
    VLErrorService errors_;
    std::shared_ptr<Presenter> presenter_ = std::make_shared<Presenter>();
};

// The stored name format and two songs in different folders give the proposed name and a playlist
// that lists both.
TEST_F(SaveCommands, PlaylistProposesNameAndFolderAndStoresTheChoicesAfterOK) {
    store("PlaylistFileName", "%album% %_counter% of %_total_files%");
    Panel panel;
    // Works the accessory as the user does: extended format (1) and absolute paths (1).
    panel.work = [](QWidget* accessory) {
        auto* view = qobject_cast<PlaylistAccessoryView*>(accessory);
        ASSERT_NE(view, nullptr);
        choose(*view->playlistFormatPopUp(), 1);
        choose(*view->pathFormatPopUp(), 1);
    };
    // A name without extension: the command adds m3u and writes "mine.m3u".
    panel.answer = in("mine");
    const auto written =
        runPlaylistCommand(inputs({song("A/01.mp3", "One"), song("A/CD2/02.mp3", "Two")}, panel));
    ASSERT_EQ(written, in("mine.m3u"));
    EXPECT_EQ(panel.request.proposedName, "X 2 of 2.m3u");
    EXPECT_EQ(panel.request.allowedExtensions, (QStringList{"m3u", "m3u8"}));
    EXPECT_FALSE(panel.request.allowsOtherFileTypes);
    // The panel opens in the first file's folder, with a trailing slash.
    EXPECT_EQ(panel.request.directory, QUrl::fromLocalFile(in("A/")));
    // Extended format writes the header and an #EXTINF line before each absolute path; the last
    // line ends without a line break.
    EXPECT_EQ(contents(in("mine.m3u")), ("#EXTM3U\n#EXTINF:,  - One\n" + in("A/01.mp3") +
                                         "\n#EXTINF:,  - Two\n" + in("A/CD2/02.mp3"))
                                            .toUtf8());
    // The user's choices are stored only after OK.
    EXPECT_EQ(stored("PlaylistFormat").toInt(), 1);
    EXPECT_EQ(stored("PlaylistPathFormat").toInt(), 1);
    // A name without extension teaches nothing.
    EXPECT_EQ(stored("PlaylistFileExtension").toString(), "m3u");
    EXPECT_TRUE(presenter_->shown.isEmpty());
}

TEST_F(SaveCommands, PlaylistCancelledKeepsTheSettingsAndWritesNothing) {
    Panel panel;
    panel.work = [](QWidget* accessory) {
        auto* view = qobject_cast<PlaylistAccessoryView*>(accessory);
        // Choices made in the accessory and then cancelled are not stored, and no file appears.
        choose(*view->playlistFormatPopUp(), 1);
        choose(*view->pathFormatPopUp(), 1);
    };
    EXPECT_EQ(runPlaylistCommand(inputs({song("A/01.mp3")}, panel)), std::nullopt);
    EXPECT_EQ(panel.runs, 1);
    EXPECT_FALSE(stored("PlaylistFormat").isValid());
    EXPECT_FALSE(stored("PlaylistPathFormat").isValid());
    EXPECT_TRUE(files().isEmpty());

    // The panel starts from the stored choices.
    store("PlaylistFormat", 1);
    panel.work = [](QWidget* accessory) {
        auto* view = qobject_cast<PlaylistAccessoryView*>(accessory);
        EXPECT_EQ(view->playlistFormatPopUp()->currentData().toInt(), 1);
        EXPECT_EQ(view->pathFormatPopUp()->currentData().toInt(), 0);
    };
    runPlaylistCommand(inputs({song("A/01.mp3")}, panel));
}

TEST_F(SaveCommands, PlaylistLearnsTheChosenExtension) {
    // The folder must exist before the playlist is written into it; a missing folder makes the
    // write fail (see AFailedWriteShowsOneAlert).
    ASSERT_TRUE(QDir().mkpath(in("A")));
    Panel panel;
    panel.answer = in("A/list.m3u8");
    ASSERT_EQ(runPlaylistCommand(inputs({song("A/01.mp3"), song("B/02.mp3")}, panel)),
              in("A/list.m3u8"));
    // The extension of the chosen name is stored for the next proposal.
    EXPECT_EQ(stored("PlaylistFileExtension").toString(), "m3u8");
    // Relative to the playlist's folder, as plain text.
    EXPECT_EQ(contents(in("A/list.m3u8")), "01.mp3\n../B/02.mp3");

    // Cancels the second run: only its request is checked.
    panel.answer.reset();
    runPlaylistCommand(inputs({song("A/01.mp3")}, panel));
    // The files have no artist: the name keeps no separator in front of the album.
    EXPECT_EQ(panel.request.proposedName, "X.m3u8");
    // The learned extension leads the allowed list, ahead of the other one.
    EXPECT_EQ(panel.request.allowedExtensions, (QStringList{"m3u8", "m3u"}));
}

TEST_F(SaveCommands, PlaylistWithoutFilesOrTargetsWritesNothing) {
    Panel panel;
    panel.answer = in("list.m3u");
    // Records without a file path: no file, no message; the choices are still stored.
    CVLMetaData pathless;
    EXPECT_EQ(runPlaylistCommand(inputs({pathless, pathless}, panel)), std::nullopt);
    EXPECT_EQ(panel.runs, 1);
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(presenter_->shown.isEmpty());
    // The pop-ups' starting values are stored even though nothing was written.
    EXPECT_EQ(stored("PlaylistFormat").toInt(), 0);

    // No targets, or a name format with an error: no panel at all.
    runPlaylistCommand(inputs({}, panel));
    store("PlaylistFileName", "$if(");
    runPlaylistCommand(inputs({song("A/01.mp3")}, panel));
    EXPECT_EQ(panel.runs, 1);
}

TEST_F(SaveCommands, AFailedWriteShowsOneAlert) {
    Panel panel;
    // The folder "gone" does not exist, so the write fails and the command creates no folder.
    panel.answer = in("gone/list.m3u");
    EXPECT_EQ(runPlaylistCommand(inputs({song("A/01.mp3")}, panel)), std::nullopt);
    EXPECT_EQ(presenter_->shown.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(in("gone")));
}

TEST_F(SaveCommands, ExportPreviewsTheFirstFileAndWritesEveryLine) {
    store("ExportFormat", "%_counter%/%_total_files% %title%");
    Panel panel;
    QString preview;
    // Reads the accessory while the panel is up: the preview of the first file, the format in the
    // token field and the menus it offers.
    panel.work = [&](QWidget* accessory) {
        auto* view = qobject_cast<ExportAccessoryView*>(accessory);
        ASSERT_NE(view, nullptr);
        preview = plainText(*view->previewLabel());
        EXPECT_EQ(vltest::accessibilityFaults(view), QStringList())
            << "as a screen reader hears it";
        EXPECT_EQ(view->tokenField()->formatString(), "%_counter%/%_total_files% %title%");
        EXPECT_TRUE(view->tokenField()->fieldsMenu()->informationFieldsEnabled());
        EXPECT_TRUE(view->tokenField()->fieldsMenu()->functionsEnabled());
    };
    panel.answer = in("out");
    const auto written = runExportCommand(
        inputs({song("A/1.mp3", "a\nline"), song("A/2.mp3", "b"), song("A/3.mp3", "c")}, panel));
    // "out" gets csv, the first allowed extension.
    ASSERT_EQ(written, in("out.csv"));
    // The preview drops the line break; the export keeps it.
    EXPECT_EQ(preview, "1/3 aline");
    EXPECT_EQ(contents(in("out.csv")), "1/3 a\nline\n2/3 b\n3/3 c");
    EXPECT_EQ(panel.request.allowedExtensions, (QStringList{"csv", "txt"}));
    EXPECT_TRUE(panel.request.allowsOtherFileTypes);
    EXPECT_EQ(panel.request.proposedName, "X.csv");
    // The format used goes to the front of the stored list.
    EXPECT_EQ(storedList("ExportFormats"),
              (QStringList{"%_counter%/%_total_files% %title%",
                           "%artist%;%albumartist%;%album%;%year%;%title%;%track%"}));
}

TEST_F(SaveCommands, ExportKeepsTheLastFormatThatEvaluated) {
    // The stored list repeats "%album%"; the save below leaves one copy.
    storeList("ExportFormats", {"%album%", "%title%", "%album%"});
    Panel panel;
    panel.work = [](QWidget* accessory) {
        auto* view = qobject_cast<ExportAccessoryView*>(accessory);
        VLTokenField& field = *view->tokenField();
        // A valid format, then a broken one: the preview shows the first file's title, then a grey
        // message.
        field.setFormatString("%title%");
        field.notifyTextDidChange();
        EXPECT_EQ(plainText(*view->previewLabel()), "a");
        field.setFormatString("$if(");
        field.notifyTextDidChange();
        EXPECT_TRUE(startsInGrey(*view->previewLabel()));
        EXPECT_NE(plainText(*view->previewLabel()).trimmed(), "");
    };
    panel.answer = in("out.txt");
    ASSERT_EQ(runExportCommand(inputs({song("1.mp3", "a"), song("2.mp3", "b")}, panel)),
              in("out.txt"));
    EXPECT_EQ(contents(in("out.txt")), "a\nb");
    // The broken format is not kept: the last one that evaluated is stored instead.
    EXPECT_EQ(stored("ExportFormat").toString(), "%title%");
    // The extension of the chosen name is stored for export too.
    EXPECT_EQ(stored("ExportFileExtension").toString(), "txt");
    // Newest first, without repeats.
    EXPECT_EQ(storedList("ExportFormats"), (QStringList{"%title%", "%album%"}));
}

TEST_F(SaveCommands, ExportOfEmptyLinesAndCancelling) {
    store("ExportFormat", "");
    Panel panel;
    panel.answer = in("one.csv");
    // One file and an empty format give a single empty line: no file and no path back.
    EXPECT_EQ(runExportCommand(inputs({song("1.mp3")}, panel)), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(in("one.csv")));
    panel.answer = in("two.csv");
    EXPECT_EQ(runExportCommand(inputs({song("1.mp3"), song("2.mp3")}, panel)), in("two.csv"));
    // Two empty lines joined by one break give a single "\n".
    EXPECT_EQ(contents(in("two.csv")), "\n");

    store("ExportFormat", "%title%");
    storeList("ExportFormats", {"%title%"});
    // The format is changed in the accessory and then cancelled, so the stored format and list
    // stay as they were.
    panel.work = [](QWidget* accessory) {
        VLTokenField& field = *qobject_cast<ExportAccessoryView*>(accessory)->tokenField();
        field.setFormatString("%album%");
        field.notifyTextDidChange();
    };
    panel.answer.reset();
    runExportCommand(inputs({song("1.mp3")}, panel));
    EXPECT_EQ(stored("ExportFormat").toString(), "%title%");
    EXPECT_EQ(storedList("ExportFormats"), QStringList{"%title%"});
}

TEST(HelpCommands, DocumentsByIdentifier) {
    // Unknown, empty, wrongly cased or path-like identifiers all fall back to README.md.
    const struct {
        std::optional<QString> identifier;
        const char* document;
    } cases[] = {
        {std::nullopt, "README.md"},           {QString(), "README.md"},
        {"helpDocumentation", "README.md"},    {"helpFilter", "filter-syntax.html"},
        {"helpPrivacyPolicy", "privacy.html"}, {"helpWhatsNew", "README.md"},
        {"HELPFILTER", "README.md"},           {"../../etc/passwd", "README.md"},
    };
    for (const auto& c : cases) {
        QList<QUrl> opened;
        // The opener records each URL and reports success; the command passes that result back.
        EXPECT_TRUE(openHelpPage(true, c.identifier, [&](const QUrl& url) {
            opened.append(url);
            return true;
        }));
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].fileName(), c.document)
            << c.identifier.value_or("<none>").toStdString();
        // The document ships with the program.
        EXPECT_TRUE(QFileInfo::exists(opened[0].toLocalFile()))
            << opened[0].toLocalFile().toStdString();
    }
    // Sent by anything but a menu item: nothing.
    bool called = false;
    // The first argument false stands for a sender other than a menu item: the opener is never
    // called.
    EXPECT_FALSE(openHelpPage(false, "helpFilter", [&](const QUrl&) { return called = true; }));
    EXPECT_FALSE(called);

    EXPECT_TRUE(vlhelp::hasHelpDocument("helpFilter"));
    EXPECT_FALSE(vlhelp::hasHelpDocument("helpTwitter"));
    EXPECT_FALSE(vlhelp::hasHelpDocument("elsewhere"));
}

TEST(HelpCommands, FeedbackMailBodyAndItsEncoding) {
    // Two empty lines, then name, version, build in parentheses and system; an empty build drops
    // the parentheses.
    EXPECT_EQ(vlhelp::feedbackBody("Velora", "1.2", "345", "Debian GNU/Linux 12 (bookworm)"),
              "\n\nVelora 1.2 (345) on Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(vlhelp::feedbackBody("Velora", "1.2", "", "X"), "\n\nVelora 1.2 on X");
    EXPECT_EQ(vlhelp::feedbackBody("", "", "", "X"), "\n\n on X");

    // A system name holding &, =, # and ? tests the encoding of the body.
    const QString body = vlhelp::feedbackBody("Velora", "1.2", "345", "A&B=C #1?");
    const std::optional<QUrl> url = vlhelp::feedbackURL("support@example.org", body);
    ASSERT_TRUE(url.has_value());
    const QString text = url->toString(QUrl::FullyEncoded);
    EXPECT_TRUE(text.startsWith("mailto:support@example.org?body=%0A%0AVelora%201.2%20"))
        << text.toStdString();
    // Nothing in the body can start another field of the mail or end the address part.
    const QString query = text.mid(text.indexOf(u'?') + 1);
    EXPECT_FALSE(query.contains(u'&'));
    EXPECT_FALSE(query.contains(u'#'));
    EXPECT_EQ(query.count(u'='), 1);
    // mid(5) skips "body=", five characters; decoding the rest gives the body back unchanged.
    EXPECT_EQ(QUrl::fromPercentEncoding(query.mid(5).toUtf8()), body);

    // Without a support address there is no mail.
    EXPECT_EQ(vlhelp::feedbackURL("", body), std::nullopt);
    bool called = false;
    // An empty support address: no mail and no call of the opener.
    EXPECT_FALSE(sendFeedback([&](const QUrl&) { return called = true; }, QString()));
    EXPECT_FALSE(called);

    QList<QUrl> opened;
    EXPECT_TRUE(sendFeedback(
        [&](const QUrl& u) {
            opened.append(u);
            return true;
        },
        "help@example.org"));
    ASSERT_EQ(opened.size(), 1);
    // The body ends with this machine's system name.
    EXPECT_TRUE(QUrl::fromPercentEncoding(opened[0].toString(QUrl::FullyEncoded).toUtf8())
                    .endsWith(" on " + QSysInfo::prettyProductName()));
}

// The commands registered with the hub, on loaded fixture copies.
class HubPlaylistCommands : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        VLErrorService::setAlertPresenter(nullptr);
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
        window_ = std::make_unique<QMainWindow>();
        // setCentralWidget makes the window own the hub, so hub_ is deleted when window_ is reset.
        hub_ = new VLMainViewController(
            {service(), preferences(), VLNotificationCenter::shared(), *bookmarks_, registry_});
        window_->setCentralWidget(hub_);
        // The scripted panel records the request and its parent and answers with answer_; the
        // opener records each URL and reports success.
        registerPlaylistCommands(
            *hub_,
            [this](const VLSavePanelRequest& request, QWidget*, QWidget* parent) {
                request_ = request;
                parent_ = parent;
                return answer_;
            },
            [this](const QUrl& url) {
                opened_.append(url);
                return true;
            });
    }
    // Deletes the window and with it the hub; hub_ is left dangling afterwards.
    void TearDown() override { window_.reset(); }

    VLCommandSender from(VLCommandSender::Kind kind) {
        // A sender with only its kind set, as the commands distinguish menu from toolbar.
        VLCommandSender sender;
        sender.kind = kind;
        return sender;
    }

    VLFilePresenterRegistry registry_;
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::unique_ptr<QMainWindow> window_;
    VLMainViewController* hub_ = nullptr;
    std::optional<QString> answer_;
    VLSavePanelRequest request_;
    QWidget* parent_ = nullptr;
    QList<QUrl> opened_;
};

TEST_F(HubPlaylistCommands, PlaylistOfTheSelectedRowsReadsBackInOrder) {
    // Names with a space and a leading '#' test how the playlist's paths read back.
    const QString first = copy("mp3-notag.mp3", "A/z first.mp3");
    const QString second = copy("flac-tagged.flac", "B/#a second.flac");
    service().loadFiles({first, second}, nullptr, true);
    ASSERT_TRUE(hub_->hasCommand("playlist:"));
    ASSERT_TRUE(hub_->hasCommand("export:"));
    hub_->setSelectedItemIndexes({0, 1});
    answer_ = path("A/list");
    // Run from the menu, the panel's parent is the main window.
    ASSERT_TRUE(hub_->perform("playlist:", from(VLCommandSender::Kind::menu)));
    EXPECT_EQ(parent_, window_.get());
    ASSERT_TRUE(request_.directory.has_value());
    // path("x") less its last character is the fixture root with a trailing slash, the folder the
    // panel opens in.
    EXPECT_EQ(request_.directory->toLocalFile(), path("x").chopped(1));
    const QString written = path("A/list.m3u");
    ASSERT_TRUE(QFileInfo::exists(written));
    // Read back relative to the playlist's own URL, the paths give both files in the selection's
    // order.
    EXPECT_EQ(playlistURLs(QString::fromUtf8(contents(written)), QUrl::fromLocalFile(written)),
              (QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));

    answer_ = path("out.csv");
    // Export runs from a toolbar sender as well.
    ASSERT_TRUE(hub_->perform("export:", from(VLCommandSender::Kind::toolbar)));
    // Two rows give two lines, so exactly one line break.
    EXPECT_EQ(contents(path("out.csv")).count('\n'), 1);
}

TEST_F(HubPlaylistCommands, HelpItemsAndSenders) {
    ASSERT_TRUE(hub_->perform("showHelp:", from(VLCommandSender::Kind::menu)));
    ASSERT_EQ(opened_.size(), 1);
    EXPECT_EQ(opened_[0].fileName(), "README.md");
    // Show Help from a toolbar sender opens nothing: the count stays at one.
    hub_->perform("showHelp:", from(VLCommandSender::Kind::toolbar));
    EXPECT_EQ(opened_.size(), 1);

    // No support address in this build: Send Feedback is neither shown nor run.
    if (vlhelp::supportAddress().isEmpty()) {
        EXPECT_FALSE(hub_->hasCommand("helpSendFeedback:"));
        QAction* item = hub_->action("helpSendFeedback:");
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->isVisible());
    }

    // The Help menu gets one item per identifier with a document, after "Velora Help", however
    // often it opens.
    QMenu menu;
    menu.setObjectName("helpMenu");
    menu.addAction(hub_->action("showHelp:"));
    QAction* last = menu.addAction("About");
    // Filling the menu twice must not add its items twice; delivering deferred deletions after
    // each filling lets any actions released with deleteLater go before the titles are read.
    for (int opening = 0; opening < 2; ++opening) {
        ASSERT_TRUE(hub_->fillMenu(&menu));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QStringList titles;
    for (QAction* item : menu.actions()) titles.append(item->text());
    // The documents' items sit after Show Help and before the existing About, which stays the same
    // last action.
    EXPECT_EQ(titles, (QStringList{hub_->action("showHelp:")->text(), "Velora Documentation",
                                   "Filter Syntax", "Privacy Policy", "About"}));
    EXPECT_EQ(menu.actions().last(), last);
    // Item 2 is Filter Syntax; triggering it opens that document through the opener.
    menu.actions()[2]->trigger();
    ASSERT_EQ(opened_.size(), 2);
    EXPECT_EQ(opened_[1].fileName(), "filter-syntax.html");
}

}  // namespace
