// The "TagTypes" pane of the preferences window: which tag kinds of MP3 files are read, written
// and removed, the ID3v2 version written, and whether the field mappings are applied (with the
// button that opens their editor). Every change is stored at once; the version and the mappings
// also go to the engine through the model (VLMetadataService::setEngineSettings), which holds them
// back while a load, write or removal runs. The controls show the stored settings each time the
// pane appears.
//
// Made with the settings and the model it changes:
//     new TagTypesPreferencesViewController(Preferences::shared(), VLMetadataService::shared())
#pragma once

#include <QPointer>

#include "preferences/ui/vl_field_mappings_window.h"
#include "preferences/ui/vl_preference_pane.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class Preferences;
class VLMetadataService;
struct VLTagTypeBox;

class TagTypesPreferencesViewController : public VLPreferencePane {
    Q_OBJECT

public:
    TagTypesPreferencesViewController(Preferences& preferences, VLMetadataService& service,
                                      QWidget* parent = nullptr);

    void paneWillAppear() override;

    // The box with that object name ("mp3ReadID3v1" ... "mp3RemoveAPE"), or null.
    QCheckBox* tagTypeBox(const QString& objectName) const;
    QComboBox* versionPopup() const { return versionPopup_; }
    QCheckBox* useMappingsCheckbox() const { return useMappingsCheckbox_; }
    QPushButton* manageMappingsButton() const { return manageMappingsButton_; }
    // The editor opened last, while it is open.
    MappingsWindowController* mappingsWindowController() const { return mappingsWindow_; }

    // Opens a new field-mapping editor as a sheet on the pane's window; when it ends with result
    // 1 the stored rules go to the engine.
    void manageMappings();

private:
    void showSettings();
    void boxClicked(const VLTagTypeBox& box, bool on);
    void versionChosen(int item);
    void useMappingsToggled(bool on);
    void handEngineSettingsOver();

    Preferences& preferences_;
    VLMetadataService& service_;
    QList<QCheckBox*> boxes_;  // in the order of tagTypeBoxes()
    QComboBox* versionPopup_ = nullptr;
    QCheckBox* useMappingsCheckbox_ = nullptr;
    QPushButton* manageMappingsButton_ = nullptr;
    QPointer<MappingsWindowController> mappingsWindow_;
};
