/*
 * Builds the custom-genres editor from the shared custom-list controller and opens it as a
 * self-deleting sheet. The sheet posts a notification when it ends with the closed result.
 */
#include "preferences/ui/vl_custom_genres_window.h"

#include "platform/vl_notification_center.h"

CustomGenresWindowController::CustomGenresWindowController(Preferences& preferences,
                                                           const VLMetadataService& service,
                                                           QWidget* parent)
    : VLCustomListWindowController(VLCustomList::genres, preferences, service, parent) {}

CustomGenresWindowController* showCustomGenresSheet(QWidget* parent, Preferences& preferences,
                                                    const VLMetadataService& service,
                                                    VLNotificationCenter& notifications) {
    auto* sheet = new CustomGenresWindowController(preferences, service,
                                                   parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The sheet is the connection's context, so the connection goes when the sheet is deleted. The
    // notification center is captured by reference and must outlive the sheet.
    QObject::connect(sheet, &QDialog::finished, sheet, [&notifications](int result) {
        // Any other result, should one ever arrive, posts nothing.
        if (result == VLListEditorSheet::closedResult)
            notifications.post(QStringLiteral("TagPanelFieldsDidChange"));
    });
    sheet->openAsSheet();
    return sheet;
}
