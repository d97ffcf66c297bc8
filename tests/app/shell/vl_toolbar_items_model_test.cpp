// The toolbar's configuration and the models of its customisation dialog: what is stored under
// "MainWindowToolbar" and read back, the editing commands, and the drag data between and within
// the two lists.
#include "shell/vl_toolbar_items_model.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QTemporaryDir>
#include <memory>

#include "settings/preferences.h"

namespace {

using vltoolbar::flexibleSpaceIdentifier;
using vltoolbar::spaceIdentifier;

// Text forms of the two space identifiers, used as list entries below.
const QString space = QString::fromLatin1(spaceIdentifier);
const QString flexible = QString::fromLatin1(flexibleSpaceIdentifier);

// Builds a toolbar-kind model over the given identifiers.
std::unique_ptr<VLToolbarItemsModel> toolbarModel(const QStringList& identifiers) {
    return std::make_unique<VLToolbarItemsModel>(VLToolbarItemsModel::Kind::toolbar, identifiers,
                                                 nullptr, nullptr);
}

TEST(ToolbarConfiguration, RoundTripsAndFallsBackToTheDefaults) {
    QTemporaryDir folder;
    const QString file = folder.filePath("Velora.ini");
    {
        Preferences preferences(file);
        // An unset key gives the default items.
        EXPECT_EQ(vltoolbar::loadConfiguration(preferences), vltoolbar::defaultItemIdentifiers());
        vltoolbar::saveConfiguration(preferences, {"filter", space, "save", space, flexible});
    }
    Preferences reopened(file);
    EXPECT_EQ(vltoolbar::loadConfiguration(reopened),
              (QStringList{"filter", space, "save", space, flexible}));

    struct Case {
        QVariant stored;
        QStringList expected;
    };
    // Each value is set straight under the configuration key. The second case,
    // ["save","nope",space,"save",space], keeps save, space and space.
    const Case cases[] = {
        // An empty toolbar is a choice like any other.
        {QVariant("[]"), {}},
        // Unknown items and a second "save" go; spaces may repeat.
        {QVariant(R"(["save","nope",")" + space + R"(","save",")" + space + R"("])"),
         {"save", space, space}},
        // Anything but a list of texts gives the default items.
        {QVariant("[1,2]"), vltoolbar::defaultItemIdentifiers()},
        {QVariant("not json"), vltoolbar::defaultItemIdentifiers()},
        {QVariant(R"({"save":1})"), vltoolbar::defaultItemIdentifiers()},
    };
    for (const Case& c : cases) {
        reopened.setValue(vltoolbar::configurationKey, c.stored);
        EXPECT_EQ(vltoolbar::loadConfiguration(reopened), c.expected)
            << c.stored.toString().toStdString();
    }
}

TEST(ToolbarConfiguration, ListsHoldEveryItemOnceExceptTheSpaces) {
    QStringList allowed = vltoolbar::allowedItemIdentifiers();
    EXPECT_EQ(allowed.size(), 18);
    // removeDuplicates returns how many entries it removed, so 0 shows that each allowed item
    // appears once.
    EXPECT_EQ(allowed.removeDuplicates(), 0);
    const QStringList defaults = vltoolbar::defaultItemIdentifiers();
    EXPECT_EQ(defaults.size(), 22);
    EXPECT_EQ(defaults.count(space), 5);
    // sanitized leaves the defaults unchanged, so they hold no unknown item and no repeat other
    // than spaces.
    EXPECT_EQ(vltoolbar::sanitized(defaults), defaults);
    EXPECT_EQ(defaults.back(), "filter");
}

TEST(ToolbarItemsModel, EditsAreReportedAtOnceAndItemsOtherThanSpacesStayUnique) {
    auto model = toolbarModel({"save", "open", space});
    QList<QStringList> reported;
    QObject::connect(model.get(), &VLToolbarItemsModel::identifiersChanged,
                     [&](const QStringList& identifiers) { reported.append(identifiers); });

    // save is already present and "unknown" is not allowed, so both inserts fail.
    EXPECT_FALSE(model->insertItem("save"));
    EXPECT_FALSE(model->insertItem("unknown"));
    // Starting from {save, open, space}: a space at 0, filter at 2, then flexible at 99, which
    // lies past the end and is appended.
    EXPECT_TRUE(model->insertItem(space, 0));
    EXPECT_TRUE(model->insertItem("filter", 2));
    EXPECT_TRUE(model->insertItem(flexible, 99));
    EXPECT_EQ(model->identifiers(),
              (QStringList{space, "save", "filter", "open", space, flexible}));

    // The item leaves row 0 and ends at row 3 of the resulting list.
    EXPECT_TRUE(model->moveItem(0, 3));
    EXPECT_EQ(model->identifiers(),
              (QStringList{"save", "filter", "open", space, space, flexible}));
    // Flexible moves from row 5 to the front. A move to row 6 is out of range and a move onto its
    // own row is refused. Removing row 1 takes out save, which can then be added again.
    EXPECT_TRUE(model->moveItem(5, 0));
    EXPECT_FALSE(model->moveItem(0, 6));
    EXPECT_FALSE(model->moveItem(2, 2));
    EXPECT_TRUE(model->removeItemAt(1));
    EXPECT_FALSE(model->removeItemAt(9));
    EXPECT_EQ(model->identifiers(), (QStringList{flexible, "filter", "open", space, space}));
    EXPECT_TRUE(model->canAdd("save"));

    model->restoreDefaults();
    EXPECT_EQ(model->identifiers(), vltoolbar::defaultItemIdentifiers());
    // One report per change that happened, each with the list after it.
    ASSERT_EQ(reported.size(), 7);
    EXPECT_EQ(reported.back(), vltoolbar::defaultItemIdentifiers());
}

TEST(ToolbarItemsModel, ThePaletteShowsItemsTheToolbarHoldsAsUnavailable) {
    auto toolbar = toolbarModel({"save", space});
    VLToolbarItemsModel palette(VLToolbarItemsModel::Kind::palette, {}, nullptr, nullptr);
    palette.setToolbar(toolbar.get());
    // Linked to the toolbar, the palette lists the allowed items, even though it was built with an
    // empty list.
    ASSERT_EQ(palette.identifiers(), vltoolbar::allowedItemIdentifiers());
    const auto enabled = [&](const QString& identifier) {
        const int row = int(palette.identifiers().indexOf(identifier));
        // An item counts as available when its row carries Qt::ItemIsEnabled.
        return bool(palette.flags(palette.index(row)) & Qt::ItemIsEnabled);
    };
    EXPECT_FALSE(enabled("save"));
    // Spaces stay enabled although the toolbar holds one, since they may repeat.
    EXPECT_TRUE(enabled(space));
    EXPECT_TRUE(enabled("open"));
    int refreshed = 0;
    QObject::connect(&palette, &QAbstractItemModel::dataChanged, [&] { ++refreshed; });
    toolbar->removeItemAt(0);
    // Removing save from the toolbar makes the palette emit one dataChanged, and save is enabled
    // again.
    EXPECT_EQ(refreshed, 1);
    EXPECT_TRUE(enabled("save"));
    EXPECT_FALSE(palette.insertItem("open")) << "the palette itself is never edited";
}

TEST(ToolbarItemsModel, DragsAddMoveAndRemoveItems) {
    auto toolbar = toolbarModel({"save", "open", "add", space});
    VLToolbarItemsModel palette(VLToolbarItemsModel::Kind::palette, {}, nullptr, nullptr);
    palette.setToolbar(toolbar.get());
    const auto paletteRow = [&](const QString& identifier) {
        return palette.index(int(palette.identifiers().indexOf(identifier)));
    };
    const auto drag = [](const VLToolbarItemsModel& from, QList<int> rows) {
        QModelIndexList indexes;
        for (const int row : rows) indexes.append(from.index(row));
        return std::unique_ptr<QMimeData>(from.mimeData(indexes));
    };

    // From the palette: inserted before the row dropped on; an item already there is refused.
    auto filter = std::unique_ptr<QMimeData>(palette.mimeData({paletteRow("filter")}));
    // Row 1 puts filter before open. Dropping it a second time is refused because it is already
    // there. Row -1, a drop on no row, appends the space.
    EXPECT_TRUE(toolbar->dropMimeData(filter.get(), Qt::CopyAction, 1, 0, {}));
    EXPECT_FALSE(toolbar->dropMimeData(filter.get(), Qt::CopyAction, 0, 0, {}));
    auto spaceItem = std::unique_ptr<QMimeData>(palette.mimeData({paletteRow(space)}));
    EXPECT_TRUE(toolbar->dropMimeData(spaceItem.get(), Qt::CopyAction, -1, 0, {}));
    EXPECT_EQ(toolbar->identifiers(), (QStringList{"save", "filter", "open", "add", space, space}));

    // Within the toolbar: the row goes where it was dropped, before the row under the drop.
    struct Move {
        int from;
        int dropRow;
        QStringList expected;
    };
    // dropRow indexes the list as it was before the move. In {save, filter, open, add, …}, save
    // dropped at row 3 lands just before add. Row 2 dropped at 0 goes to the front. Row 1 dropped
    // at -1 goes to the end.
    const Move moves[] = {
        {0, 3, {"filter", "open", "save", "add", space, space}},
        {2, 0, {"save", "filter", "open", "add", space, space}},
        {1, -1, {"save", "open", "add", space, space, "filter"}},
    };
    for (const Move& move : moves) {
        auto data = drag(*toolbar, {move.from});
        EXPECT_TRUE(toolbar->dropMimeData(data.get(), Qt::MoveAction, move.dropRow, 0, {}));
        EXPECT_EQ(toolbar->identifiers(), move.expected) << move.from << " to " << move.dropRow;
    }
    // Onto its own place, or with drag data that no longer matches the list: nothing changes.
    auto stale = drag(*toolbar, {0});
    EXPECT_FALSE(toolbar->dropMimeData(stale.get(), Qt::MoveAction, 1, 0, {}));
    toolbar->moveItem(0, 1);
    EXPECT_FALSE(toolbar->dropMimeData(stale.get(), Qt::MoveAction, 5, 0, {}));
    EXPECT_EQ(toolbar->identifiers(), (QStringList{"open", "save", "add", space, space, "filter"}));

    // Off the toolbar onto the palette: removed.
    auto off = drag(*toolbar, {5});
    EXPECT_TRUE(palette.canDropMimeData(off.get(), Qt::MoveAction, -1, 0, {}));
    EXPECT_TRUE(palette.dropMimeData(off.get(), Qt::MoveAction, -1, 0, {}));
    EXPECT_EQ(toolbar->identifiers(), (QStringList{"open", "save", "add", space, space}));
    // The palette takes nothing of its own, and neither list takes foreign data.
    EXPECT_FALSE(palette.dropMimeData(filter.get(), Qt::MoveAction, -1, 0, {}));
    QMimeData text;
    text.setText("save");
    // Plain text naming an item is still foreign data, so the toolbar refuses it.
    EXPECT_FALSE(toolbar->canDropMimeData(&text, Qt::CopyAction, -1, 0, {}));
}

}  // namespace
