// A one-line field takes pasted and dropped text as one line, whether it stands alone or edits a
// combo box (which hands the field its keys and its context menu itself).
#include "base/ui/vl_one_line_input.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <algorithm>
#include <memory>

namespace {

// A field alone, or the line edit of an editable combo box, holding "<>" with the cursor
// between the two characters. Events go to what holds the keyboard: the box, or the field.
struct Field {
    explicit Field(bool inCombo) {
        auto* edit = new QLineEdit;
        if (inCombo) {
            combo = std::make_unique<QComboBox>();
            combo->setEditable(true);
            combo->setLineEdit(edit);
            top = combo.get();
        } else {
            alone.reset(edit);
            top = edit;
        }
        this->edit = edit;
        VLOneLineInput::install(edit);
        edit->setText("<>");
        edit->setCursorPosition(1);
        top->show();
    }
    std::unique_ptr<QComboBox> combo;
    std::unique_ptr<QLineEdit> alone;
    QWidget* top = nullptr;
    QLineEdit* edit = nullptr;
};

// The context menu's Paste item, chosen as the user would.
void pasteFromContextMenu(QWidget& target) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4),
                            target.mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(&target, &event);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    const auto paste = std::find_if(items.cbegin(), items.cend(), [](const QAction* item) {
        return item->text().section(u'\t', 0, 0) == QLineEdit::tr("&Paste");
    });
    ASSERT_NE(paste, items.cend());
    (*paste)->trigger();
    menu->close();
}

const struct {
    const char* pasted;
    const char* shown;
} kPastes[] = {
    {"Line Alpha\nLine Beta\n", "<Line Alpha Line Beta>"},
    {"a\r\nb\r\n", "<a b>"},
    {"a\rb", "<a b>"},
    {"a\n\nb", "<a  b>"},
    {"a\u2028b", "<a b>"},
    {"plain", "<plain>"},
};

TEST(VLOneLineInput, PasteKeysAndThePasteItemGiveOneLine) {
    for (const bool inCombo : {false, true}) {
        for (const auto& c : kPastes) {
            SCOPED_TRACE(std::string(c.pasted) + (inCombo ? " in a combo box" : ""));
            QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
            {
                Field field(inCombo);
                QTest::keySequence(field.top, QKeySequence::Paste);
                EXPECT_EQ(field.edit->text(), QString::fromUtf8(c.shown));
                // The paste is the field's own edit: its undo takes it back.
                field.edit->undo();
                EXPECT_EQ(field.edit->text(), "<>");
            }
            {
                Field field(inCombo);
                pasteFromContextMenu(*field.top);
                EXPECT_EQ(field.edit->text(), QString::fromUtf8(c.shown));
            }
        }
    }
}

TEST(VLOneLineInput, DroppedTextArrivesAsOneLineWhereItFalls) {
    for (const bool inCombo : {false, true}) {
        Field field(inCombo);
        field.edit->clear();
        QMimeData data;
        data.setText("x\ny\n");
        // As a drag does: the line edit takes the drag's entry, then its drop.
        const QPoint where(2, field.edit->height() / 2);
        QDragEnterEvent enter(where, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(field.edit, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(where, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(field.edit, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(field.edit->text(), "x y");
    }
}

TEST(VLOneLineInput, TextTheProgramSetsKeepsItsLineBreaks) {
    Field field(true);
    field.combo->addItem("a\nb");
    field.combo->setCurrentIndex(0);
    EXPECT_EQ(field.edit->text(), "a\nb");
    field.edit->setText("c\nd");
    EXPECT_EQ(field.combo->currentText(), "c\nd");
}

}  // namespace
