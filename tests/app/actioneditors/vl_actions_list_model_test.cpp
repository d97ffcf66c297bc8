/*
 * Tests VLActionsListModel, the list of one action-group node's actions. It covers the text each
 * row shows, the row to select that append, remove and duplicate answer, and moves by drag and
 * drop, where the rows travel as newline-separated numbers under the model's own MIME type. The
 * fixture fills a node with replace actions told apart by a one-letter field, and fields() joins
 * those letters so that a whole order reads as one string.
 */
#include "actioneditors/vl_actions_list_model.h"

#include <gtest/gtest.h>

#include <QMimeData>

#include "actions/vl_action_service.h"

namespace {

// A group of replace actions told apart by their field: "a", "b", ...
class ActionsList : public ::testing::Test {
protected:
    // Each call gives the model a fresh node, so edits from an earlier case do not carry over.
    void fill(const QStringList& fields) {
        auto node = std::make_shared<VLActionGroupsNode>();
        node->type = VLActionGroupsNodeType::action;
        for (const QString& field : fields) {
            auto action = VLActionService::makeAction(VLActionType::replace);
            action->field = field;
            node->actions.push_back(action->codable());
        }
        model_.setNode(node);
    }
    QString fields() {
        QString text;
        for (const VLActionCodable& action : model_.node()->actions) text += action.action().field;
        return text;
    }
    // Rows are written as text such as "0\n1\n" under rowDragType, which is the only type the
    // model accepts.
    static void carry(QMimeData& data, const QByteArray& rows) {
        data.setData(VLActionsListModel::rowDragType(), rows);
    }

    VLActionsListModel model_;
};

TEST_F(ActionsList, RowsShowTheSummaryOrTheTypesName) {
    fill({"a"});
    const QString shown = model_.data(model_.index(0), Qt::DisplayRole).toString();
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown, model_.node()->actions[0].action().summary().isEmpty()
                         ? model_.node()->actions[0].action().localizedName()
                         : model_.node()->actions[0].action().summary());
}

TEST_F(ActionsList, AddRemoveAndDuplicateAnswerTheRowToSelect) {
    fill({});
    // Appending to an empty node answers row 0.
    EXPECT_EQ(model_.append(VLActionService::makeAction(VLActionType::replace)->codable()), 0);
    fill({"a", "b", "c"});
    EXPECT_EQ(model_.remove(2), 1);  // the last row: step back one
    EXPECT_EQ(fields(), "ab");
    EXPECT_EQ(model_.remove(0), 0);
    EXPECT_EQ(model_.remove(0), -1);  // now empty
    EXPECT_EQ(model_.remove(0), -1);

    fill({"a", "b", "c"});
    // The copy is appended at the end, so duplicating row 0 of three answers row 3.
    EXPECT_EQ(model_.duplicate(0), 3);
    EXPECT_EQ(fields(), "abca");
    model_.node()->actions[3].action().field = "z";
    EXPECT_EQ(fields(), "abcz") << "the copy is independent";
}

TEST_F(ActionsList, DroppedRowsMoveAndBadRowsAreIgnored) {
    struct Case {
        QByteArray rows;
        int target;
        QString expected;
        int selected;
    };
    // For "0\n" to 3: a is taken out, and the target, counted in the old rows, falls between c and
    // d, giving "bcad" with a at row 2.
    const Case cases[] = {
        {"0\n", 3, "bcad", 2},        // row 0 between rows 2 and 3
        {"3\n", 0, "dabc", 0},        // row 3 to the top
        {"0\n1\n", 4, "cdab", 3},     // two rows to the end
        {"2\n3\n", 1, "acdb", 2},     // two rows up
        {"9\n-1\n0\n0\n", 2, "bacd", 1},  // out of range and repeated rows skipped
        {"x\n\n", 2, "abcd", 0},      // nothing readable: nothing moves
        {"1\n0\n", 3, "acbd", 2},     // rows above out of order: the second has no place
    };
    for (const Case& c : cases) {
        fill({"a", "b", "c", "d"});
        QMimeData data;
        carry(data, c.rows);
        // It starts at -2 so that each case shows rowsDropped was emitted with the expected row.
        int selected = -2;
        const auto connection = QObject::connect(&model_, &VLActionsListModel::rowsDropped,
                                                 [&](int row) { selected = row; });
        model_.dropMimeData(&data, Qt::MoveAction, c.target, 0, {});
        QObject::disconnect(connection);
        EXPECT_EQ(fields(), c.expected) << c.rows.toStdString();
        EXPECT_EQ(selected, c.selected) << c.rows.toStdString();
    }
}

TEST_F(ActionsList, DropsOntoARowOrOfAnotherKindAreRefused) {
    fill({"a", "b"});
    QMimeData data;
    carry(data, "0\n");
    // Row -1 with a valid parent means a drop onto row 1 itself, which is refused.
    EXPECT_FALSE(model_.canDropMimeData(&data, Qt::MoveAction, -1, 0, model_.index(1)));
    // Only a move is accepted, even for rows of the right type.
    EXPECT_FALSE(model_.canDropMimeData(&data, Qt::CopyAction, 1, 0, {}));
    QMimeData other;
    other.setText("0");
    EXPECT_FALSE(model_.canDropMimeData(&other, Qt::MoveAction, 1, 0, {}));
    model_.dropMimeData(&other, Qt::MoveAction, 2, 0, {});
    EXPECT_EQ(fields(), "ab");
    // Rows the model packs for a drag read back through draggedRows.
    std::unique_ptr<QMimeData> dragged(model_.mimeData({model_.index(1)}));
    EXPECT_EQ(VLActionsListModel::draggedRows(dragged.get()), QList<int>{1});
}

}  // namespace
