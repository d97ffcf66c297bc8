// What the widget tests of the action dialogs share: a settings file of the test's own, opening a
// dialog as its editor would, typing into its controls and ending its modal run in each way.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "actioneditors/ui/vl_action_window_controller.h"
#include "conversions/ui/vl_token_field.h"
#include "settings/preferences.h"

namespace vlactioneditortest {

class ActionEditorTest : public ::testing::Test {
protected:
    Preferences& preferences() { return *preferences_; }

    QVariant stored(const char* key) const { return preferences_->object(QString::fromLatin1(key)); }
    bool has(const char* key) const { return stored(key).isValid(); }
    void store(const char* key, const QVariant& value) {
        preferences_->setValue(QString::fromLatin1(key), value);
    }
    QStringList history(const char* key) const {
        return preferences_->stringArray(QString::fromLatin1(key), {QStringLiteral("<none>")});
    }
    void storeHistory(const char* key, const QStringList& list) {
        preferences_->saveJSON(QJsonArray::fromStringList(list), QString::fromLatin1(key));
    }

    // The dialog loaded and shown, as its editor runs it.
    template <typename Dialog, typename Action>
    std::unique_ptr<Dialog> open(Action& action, bool usePreviousInput) {
        auto dialog = std::make_unique<Dialog>(action, usePreviousInput, preferences());
        dialog->windowDidLoad();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    QTemporaryDir folder_;
    std::unique_ptr<Preferences> preferences_ =
        std::make_unique<Preferences>(folder_.filePath("Velora.ini"));
};

// Replaces the text of an editable combo box or line edit by typing.
inline void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}
inline void typeInto(QComboBox* box, const QString& text) {
    typeInto(box->lineEdit(), text);
}

// Replaces a token field's content by typing, as the user would (each key reported).
inline void typeInto(VLTokenField* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// How the modal run ends.
enum class Ending { ok, cancel, escape, closeButton };

// Runs the dialog modally and ends it the given way once its loop runs; answers the response.
inline int runAndEnd(VLActionWindowController& dialog, Ending ending) {
    QTimer::singleShot(0, &dialog, [&dialog, ending] {
        switch (ending) {
            case Ending::ok:
                QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
                break;
            case Ending::cancel:
                QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
                break;
            case Ending::escape:
                QTest::keyClick(&dialog, Qt::Key_Escape);
                break;
            case Ending::closeButton:
                dialog.close();
                break;
        }
    });
    return dialog.runModal();
}

}  // namespace vlactioneditortest
