// The settings dialogs of Replace and Replace with Regular Expression: the field, the text or
// expression to look for and the replacement, the last two offering earlier inputs (each dialog
// its own two histories), and the options. OK needs a field and a search text; the replacement
// may be empty. The search text and the replacement are taken exactly as typed.
#pragma once

#include "actioneditors/ui/vl_action_window_controller.h"

class QCheckBox;
class VLActionRegexpReplace;
class VLActionReplace;

// What the two dialogs share; each names its keys and writes its own action.
class VLActionSearchReplaceWindowController : public VLActionWindowController {
    Q_OBJECT

public:
    QComboBox* fieldComboBox() const { return fieldComboBox_; }
    QComboBox* searchComboBox() const { return searchComboBox_; }
    QComboBox* replaceComboBox() const { return replaceComboBox_; }
    QCheckBox* matchesWordCheckBox() const { return matchesWordCheckBox_; }
    QCheckBox* caseSensitiveCheckBox() const { return caseSensitiveCheckBox_; }
    const QStringList& tagFields() const { return tagFields_; }

protected:
    struct Keys {
        const char* field;
        const char* search;
        const char* replace;
        const char* matchWord;  // null: no such option
        const char* caseSensitive;
        const char* searchHistory;
        const char* replaceHistory;
    };
    struct Settings {
        QString field;
        QString search;
        QString replace;
        bool isMatchWord = false;
        bool isCaseSensitive = false;
    };
    VLActionSearchReplaceWindowController(const Keys& keys, const Settings& settings,
                                          const QString& title, const QString& searchLabel,
                                          bool usePreviousInput, Preferences& preferences,
                                          QWidget* parent);

    const Settings& settings() const { return settings_; }

    void restoreLastInput() override;
    void fillControls() override;
    void updateOkButton() override;
    void readControls() override;
    void storeLastInput() override;
    void renewHistories() override;
    void collectCustomField() override;

private:
    Keys keys_;
    Settings settings_;
    QStringList tagFields_;
    QStringList searchStrings_;
    QStringList replaceStrings_;
    QComboBox* fieldComboBox_ = nullptr;
    QComboBox* searchComboBox_ = nullptr;
    QComboBox* replaceComboBox_ = nullptr;
    QCheckBox* matchesWordCheckBox_ = nullptr;
    QCheckBox* caseSensitiveCheckBox_ = nullptr;
};

class VLActionReplaceWindowController : public VLActionSearchReplaceWindowController {
    Q_OBJECT

public:
    VLActionReplaceWindowController(VLActionReplace& action, bool usePreviousInput,
                                    Preferences& preferences, QWidget* parent = nullptr);
    QComboBox* originalComboBox() const { return searchComboBox(); }

protected:
    void writeAction() override;

private:
    VLActionReplace& action_;
};

class VLActionRegexpReplaceWindowController : public VLActionSearchReplaceWindowController {
    Q_OBJECT

public:
    VLActionRegexpReplaceWindowController(VLActionRegexpReplace& action, bool usePreviousInput,
                                          Preferences& preferences, QWidget* parent = nullptr);
    QComboBox* regexpComboBox() const { return searchComboBox(); }

protected:
    void writeAction() override;

private:
    VLActionRegexpReplace& action_;
};
