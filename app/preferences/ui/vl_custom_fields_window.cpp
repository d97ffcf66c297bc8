/*
 * Builds the custom-fields editor from the shared custom-list controller with the fields list
 * chosen, and opens it as a sheet that frees itself when closed.
 */
#include "preferences/ui/vl_custom_fields_window.h"

CustomFieldsWindowController::CustomFieldsWindowController(Preferences& preferences,
                                                           const VLMetadataService& service,
                                                           QWidget* parent)
    : VLCustomListWindowController(VLCustomList::fields, preferences, service, parent) {}

CustomFieldsWindowController* showCustomFieldsSheet(QWidget* parent, Preferences& preferences,
                                                    const VLMetadataService& service) {
    // The sheet is parented to the top-level window instead of the button. A null parent gives an
    // unparented sheet.
    auto* sheet = new CustomFieldsWindowController(preferences, service,
                                                   parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->openAsSheet();
    return sheet;
}
