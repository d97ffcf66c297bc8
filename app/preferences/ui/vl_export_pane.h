// The Export pane: the file name of playlists and of exports (each shown as value, dot and
// extension, stored under separate keys) and the format of copied file lines, each in a token
// field with its history and its menu of fields and functions.
//
// Every edit that formats without a syntax error is stored at once; an edit with one is not, and
// the next showing brings back the stored value. The histories are stored when the pane hides:
// the current value first, then the field's history, without repeats.
//
// Main thread only.
#pragma once

#include "conversions/vl_token_field_delegate.h"
#include "preferences/ui/vl_preference_pane.h"
#include "preferences/vl_export_formats.h"

class Preferences;
class VLTokenField;

class ExportPreferencesViewController : public VLPreferencePane {
    Q_OBJECT

public:
    explicit ExportPreferencesViewController(Preferences& preferences, QWidget* parent = nullptr);
    ~ExportPreferencesViewController() override;

    void paneWillAppear() override;
    void paneWillDisappear() override;

    VLTokenField* playlistTokenField() const { return playlistTokenField_; }
    VLTokenField* exportTokenField() const { return exportTokenField_; }
    VLTokenField* copyTokenField() const { return copyTokenField_; }

private:
    VLTokenField* makeField(const char* objectName);
    VLTokenField* field(VLExportFormatKind kind) const;
    void loadFormats();
    void saveFormat(VLTokenField* field);
    void saveHistories();

    Preferences& preferences_;
    VLTokenFieldDelegate tokenFieldDelegateOwner_;
    VLTokenField* playlistTokenField_ = nullptr;
    VLTokenField* exportTokenField_ = nullptr;
    VLTokenField* copyTokenField_ = nullptr;
};
