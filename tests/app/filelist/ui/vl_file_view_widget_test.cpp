// The file table view on its own over a small list: a drag of rows offers copying only, Open
// With's "Other..." starts the chosen application on the clicked file (the chooser replaced, the
// applications a temporary XDG tree with a recording script), and the alternating row colours
// run on below the last row.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDrag>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>

#include "app/model/model_test_support.h"
#include "filelist/ui/vl_file_view.h"
#include "filelist/vl_file_list_table_model.h"
#include "platform/vl_open_with.h"

// Colours by name in failure messages.
static void PrintTo(const QColor& colour, std::ostream* os) {
    *os << colour.name().toStdString();
}

namespace {

class FileView : public vlmodeltest::ModelTest {
protected:
    FileView() : model_(service().metaDataStore()) {
        model_.setColumns({{"Title", "%title%", "TITLE", "", false, 80, true}});
        view_.setFileModel(&model_);
        view_.verticalHeader()->setDefaultSectionSize(20);
        view_.horizontalHeader()->resizeSection(0, 20);
        view_.horizontalHeader()->resizeSection(1, 80);
        view_.resize(400, 300);
    }

    // Loads copies of an untagged MP3 under these names and shows them.
    QStringList show(const QStringList& names) {
        QStringList paths;
        for (const QString& name : names) paths.append(copy("mp3-notag.mp3", name));
        service().loadFiles(paths, nullptr, true);
        model_.resetToSnapshot(service().snapshot());
        view_.show();
        return paths;
    }
    void select(std::initializer_list<int> rows) {
        view_.clearSelection();
        for (const int row : rows)
            view_.selectionModel()->select(model_.index(row, 1),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    static QAction* action(QMenu* menu, const QString& name) {
        for (QAction* item : menu->actions()) {
            if (item->objectName() == name)
                return item;
        }
        return nullptr;
    }

    VLFileListTableModel model_;
    VLFileView view_;
};

// ---- Dragging rows -----------------------------------------------------------------------------

TEST_F(FileView, ADragOfRowsOffersCopyingOnly) {
    const QStringList paths = show({"a.mp3", "b.mp3", "c.mp3"});
    std::vector<VLRowSet> asked;
    view_.setDropHandlers({[&](const VLRowSet& rows) {
                               asked.push_back(rows);
                               auto* data = new QMimeData;
                               data->setUrls(model_.urls(rows));
                               return data;
                           },
                           {},
                           {}});

    select({0, 2});
    const std::optional<VLFileView::RowDrag> drag = view_.rowDrag(Qt::NoModifier);
    ASSERT_TRUE(drag);
    EXPECT_EQ(drag->supportedActions, Qt::DropActions(Qt::CopyAction));
    EXPECT_EQ(drag->defaultAction, Qt::CopyAction);
    ASSERT_TRUE(drag->mimeData);
    EXPECT_EQ(drag->mimeData->urls(),
              (QList<QUrl>{QUrl::fromLocalFile(paths[0]), QUrl::fromLocalFile(paths[2])}));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (VLRowSet{0, 2}));

    // Ctrl held or nothing selected: no drag.
    EXPECT_FALSE(view_.rowDrag(Qt::ControlModifier | Qt::ShiftModifier));
    view_.clearSelection();
    EXPECT_FALSE(view_.rowDrag(Qt::NoModifier));
    EXPECT_EQ(asked.size(), 1u);

    // The mouse drags a selected row: the drag started is that one. The offscreen platform ends
    // a drag at once, leaving the drag object to a later deletion, so it can still be read.
    if (QGuiApplication::platformName() != "offscreen")
        GTEST_SKIP() << "a drag on a real display waits for the mouse";
    select({1});
    const QPoint at = view_.visualRect(model_.index(1, 1)).center();
    QTest::mousePress(view_.viewport(), Qt::LeftButton, {}, at);
    for (const int down : {20, 40}) {
        QMouseEvent move(QEvent::MouseMove, at + QPoint(0, down),
                         view_.viewport()->mapToGlobal(at + QPoint(0, down)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view_.viewport(), &move);
    }
    const QDrag* started = view_.findChild<QDrag*>();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->supportedActions(), Qt::DropActions(Qt::CopyAction));
    EXPECT_EQ(started->defaultAction(), Qt::CopyAction);
    ASSERT_TRUE(started->mimeData());
    EXPECT_EQ(started->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(paths[1])});
    QTest::mouseRelease(view_.viewport(), Qt::LeftButton, {}, at + QPoint(0, 40));
}

// ---- Keyboard ----------------------------------------------------------------------------------

TEST_F(FileView, TabMovesTheFocusOnToTheNextControl) {
    show({"a.mp3", "b.mp3"});
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new VLFileView;
    view->setFileModel(&model_);
    auto* next = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(next);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    view->setCurrentIndex(model_.index(0, 1));
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(next->hasFocus());
    EXPECT_EQ(view->currentIndex(), model_.index(0, 1));
}

// ---- Open With "Other..." ----------------------------------------------------------------------

class FileViewOpenWith : public FileView {
protected:
    void SetUp() override {
        FileView::SetUp();
        for (const QString& folder : {apps, base + "/config", base + "/bin dir"})
            ASSERT_TRUE(QDir().mkpath(folder));
        write(script, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + output + ".tmp' && mv '" + output +
                          ".tmp' '" + output + "'\n");
        ::chmod(QFile::encodeName(script).constData(), 0755);
        application("player", "Player", "audio/mpeg", "--open %f");
        application("editor", "Editor", "text/plain", "--edit %U");
        // The default for MP3 files, so the injected tree, not the machine's, is in use.
        write(base + "/config/mimeapps.list",
              "[Default Applications]\naudio/mpeg=player.desktop;\n");
        VLXdgFolders folders;
        folders.configHome = base + "/config";
        folders.dataHome = base + "/home";
        folders.dataDirs = {base + "/no such folder", base + "/share"};
        view_.setXdgFolders(folders);
        view_.setApplicationChooser([this](QWidget*, const QString& startFolder) {
            startFolders.append(startFolder);
            return chosen;
        });
    }

    static void write(const QString& path, const QString& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content.toUtf8());
    }
    // A desktop entry in the applications folder that runs the recording script.
    void application(const QString& id, const QString& name, const QString& mimeType,
                     const QString& arguments) {
        write(apps + "/" + id + ".desktop", "[Desktop Entry]\nType=Application\nName=" + name +
                                                "\nMimeType=" + mimeType + ";\nExec=\"" + script +
                                                "\" " + arguments + "\n");
    }
    // The arguments the recording script received, waiting for it up to `wait` ms.
    std::optional<QStringList> recordedArguments(int wait = 10000) {
        QDeadlineTimer deadline(wait);
        while (!QFile::exists(output) && !deadline.hasExpired()) QThread::msleep(20);
        QFile file(output);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList arguments;
        for (const QByteArray& part : file.readAll().split('\0'))
            arguments.push_back(QString::fromUtf8(part));
        arguments.removeLast();  // after the last terminator
        file.remove();
        return arguments;
    }
    // "Other..." of the Open With menu of a right click on the row.
    QAction* other(int row) {
        QMenu* openWith = action(view_.buildContextMenu(row), "openWith")->menu();
        return openWith->actions().isEmpty() ? nullptr : openWith->actions().back();
    }

    QString base = path("xdg");
    QString apps = base + "/share/applications";
    QString script = base + "/bin dir/record.sh";
    QString output = base + "/arguments.out";
    QString chosen;
    QStringList startFolders;
};

TEST_F(FileViewOpenWith, OtherStartsTheChosenApplicationOnTheClickedFile) {
    const QStringList paths = show({"plain.mp3", "My Song $(touch pwned) `id`; x.mp3"});
    const QString song = paths[1];

    // A desktop entry of the user's choosing, whatever types it lists.
    chosen = apps + "/editor.desktop";
    QAction* item = other(1);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), "Other...");
    item->trigger();
    EXPECT_EQ(startFolders, QStringList{apps});
    EXPECT_EQ(recordedArguments(), (QStringList{"--edit", song}));

    // A program: the file is its one argument.
    chosen = script;
    other(1)->trigger();
    EXPECT_EQ(recordedArguments(), QStringList{song});
    EXPECT_FALSE(QFile::exists(path("pwned")));
    EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/pwned"));

    // The listed default of the same menu, from the injected folders.
    QMenu* openWith = action(view_.buildContextMenu(0), "openWith")->menu();
    ASSERT_FALSE(openWith->actions().isEmpty());
    EXPECT_EQ(openWith->actions()[0]->text(), "Player (default)");
    openWith->actions()[0]->trigger();
    EXPECT_EQ(recordedArguments(), (QStringList{"--open", paths[0]}));

    // Cancelled, or something that is neither an application nor a program: nothing starts.
    const QString notAProgram = place("notes.txt", ("echo started > '" + output + "'\n").toUtf8());
    for (const QString& choice : {QString(), notAProgram, apps}) {
        chosen = choice;
        other(1)->trigger();
        EXPECT_FALSE(recordedArguments(300)) << choice.toStdString();
    }
    EXPECT_EQ(startFolders.size(), 5);
}

// ---- Row stripes ---------------------------------------------------------------------------

class FileViewStripes : public FileView {
protected:
    void SetUp() override {
        FileView::SetUp();
        QPalette palette = view_.palette();
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, alternate);
        view_.setPalette(palette);
    }
    // The colour of the viewport's pixels at the middle of the row index `index` (rows below the
    // last one counted on in rows of the default height), at x.
    QColor colourAt(const QImage& image, int index, int x) {
        const int top = model_.rowCount() > 0 ? view_.rowViewportPosition(0) : 0;
        const int y = top + index * 20 + 10;
        return image.pixelColor(x, y);
    }

    const QColor base{255, 255, 255};
    const QColor alternate{200, 40, 40};
};

TEST_F(FileViewStripes, AlternatingColoursRunOnBelowTheLastRow) {
    show({"a.mp3", "b.mp3", "c.mp3"});
    ASSERT_EQ(view_.rowHeight(0), 20);
    ASSERT_GE(view_.viewport()->height(), 10 * 20);
    const QImage image = view_.viewport()->grab().toImage();
    const int insideCell = 95;  // the right end of the title cell, past its text
    const int besideColumns = view_.viewport()->width() - 5;
    ASSERT_GT(besideColumns, 100 + 20);
    for (int index = 0; index < 10; ++index) {
        const QColor expected = index % 2 == 1 ? alternate : base;
        if (index < 3) {
            EXPECT_EQ(colourAt(image, index, insideCell), expected) << "row " << index;
        }
        EXPECT_EQ(colourAt(image, index, besideColumns), expected) << "index " << index;
    }
}

TEST_F(FileViewStripes, AnEmptyListIsStripedFromTheTop) {
    show({});
    const QImage image = view_.viewport()->grab().toImage();
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(colourAt(image, index, 50), index % 2 == 1 ? alternate : base) << index;

    view_.setAlternatingRowColors(false);
    const QImage plain = view_.viewport()->grab().toImage();
    EXPECT_EQ(colourAt(plain, 1, 50), base);
}

}  // namespace
