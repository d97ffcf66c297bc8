// The table offers keys to its keyboard delegate first and handles those it declines.
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <QTest>

#include "base/ui/vl_table_view.h"

namespace {

// Records every key it is offered and takes only Delete, and only while takeDelete is set.
// Returning false leaves the key for the table.
class DeleteTaker : public VLKeyboardDelegate {
public:
    bool handleKeyDown(QKeyEvent* event, VLTableView*) override {
        offered.append(event->key());
        return event->key() == Qt::Key_Delete && takeDelete;
    }
    QList<int> offered;
    bool takeDelete = true;
};

TEST(VLTableView, TheDelegateSeesKeysFirstAndDeclinedKeysReachTheTable) {
    QStandardItemModel model(3, 1);
    VLTableView table;
    table.setModel(&model);
    table.setCurrentIndex(model.index(0, 0));
    DeleteTaker delegate;
    table.setKeyboardDelegate(&delegate);

    // Delete is taken, so the current row stays at 0. Down is declined, so the table moves to row
    // 1.
    QTest::keyClick(&table, Qt::Key_Delete);
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(delegate.offered, (QList<int>{Qt::Key_Delete, Qt::Key_Down}));
    EXPECT_EQ(table.currentIndex().row(), 1) << "a declined key moves the table";

    // With no delegate the table handles keys itself. Down reaches row 2, and the old delegate's
    // record stays at two keys.
    table.setKeyboardDelegate(nullptr);
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.currentIndex().row(), 2);
    EXPECT_EQ(delegate.offered.size(), 2);
}

}  // namespace
