// The settings form of a user-defined tag source: a modal dialog built from the source's
// settings definition (vl_tag_source_settings_form.h), one block of controls per item in a
// scroll area that starts at the top, with OK (response 1) and Cancel (0, also Escape); the
// close button answers TextInputWindowController::stopResponse. Every edit is recorded at once
// into userSettings(), which the caller stores after OK.
#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>

#include "tagsources/script/vl_json_value.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

class VLWebSourcesSettingsViewController : public QWidget {
    Q_OBJECT

public:
    VLWebSourcesSettingsViewController(const VLJSONValue& settings, const VLJSONValue& userSettings,
                                       const QString& language, QWidget* parent = nullptr);

    const VLJSONValue& settings() const { return settings_; }
    // The user's values as edited so far.
    const VLJSONValue& userSettings() const { return userSettings_; }
    QScrollArea* scrollView() const { return scrollView_; }
    QWidget* fieldsView() const { return fieldsView_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    // The control of an item by its key (a line edit, combo box or check box).
    QWidget* control(const QString& key) const;

signals:
    void ok();
    void cancel();

private:
    void record(const QString& key, const VLJSONValue& value);

    VLJSONValue settings_;
    VLJSONValue userSettings_;
    QScrollArea* scrollView_ = nullptr;
    QWidget* fieldsView_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};

class VLWebSourcesSettingsWindow : public QDialog {
    Q_OBJECT

public:
    // `preferredLanguages`: the user's, QLocale::uiLanguages() when not given.
    VLWebSourcesSettingsWindow(const VLJSONValue& settings, const VLJSONValue& userSettings,
                               QWidget* parent = nullptr,
                               std::optional<QStringList> preferredLanguages = std::nullopt);

    VLWebSourcesSettingsViewController* form() const { return form_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    VLWebSourcesSettingsViewController* form_ = nullptr;
};
