// The custom-fields editor (see vl_custom_list_window.h) and how the General pane opens it.
#pragma once

#include "preferences/ui/vl_custom_list_window.h"

class CustomFieldsWindowController : public VLCustomListWindowController {
    Q_OBJECT

public:
    // Starts from "TagFieldsCustomFields" and "TagFieldsCollectCustomFields"; "Add current fields"
    // takes the field names of the files `service` shows.
    CustomFieldsWindowController(Preferences& preferences, const VLMetadataService& service,
                                 QWidget* parent = nullptr);
};

// Opens a new custom-fields editor as a sheet on the window of `parent` (the General pane's
// "manage fields" button); it deletes itself when closed. The sheet's end changes nothing else.
CustomFieldsWindowController* showCustomFieldsSheet(QWidget* parent, Preferences& preferences,
                                                    const VLMetadataService& service);
