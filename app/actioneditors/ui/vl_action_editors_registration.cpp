/*
 * Gives each of sixteen action classes an editor with VLAction. The editor casts the action to its
 * class, builds the matching window controller over it with the shared Preferences and the active
 * window as parent, runs it modally and reports whether OK was chosen. It also installs a function
 * on VLStandardCoverPrompts that runs the adjust-cover dialog over a throwaway action and hands
 * back its adjuster. Every closure captures preferences by reference, so the Preferences object
 * must outlive all the registered editors and the cover prompt.
 */
#include "actioneditors/ui/vl_action_editors_registration.h"

#include <QApplication>

#include "actioneditors/ui/vl_action_adjust_cover_window_controller.h"
#include "actioneditors/ui/vl_action_conversion_window_controllers.h"
#include "actioneditors/ui/vl_action_cover_window_controllers.h"
#include "actioneditors/ui/vl_action_field_list_window_controllers.h"
#include "actioneditors/ui/vl_action_format_window_controllers.h"
#include "actioneditors/ui/vl_action_import_text_file_window_controller.h"
#include "actioneditors/ui/vl_action_replace_window_controllers.h"
#include "covers/ui/vl_cover_section_view.h"
#include "platform/vl_modal_response.h"

namespace {

// The editor of one action class: its dialog run modally; true on OK. An action of another class
// (never handed by VLAction::edit) is not edited.
template <typename Dialog, typename Action>
void registerDialog(Preferences& preferences) {
    // The editor is keyed by the class's staticType. The lambda keeps only a reference to
    // preferences, never a copy.
    VLAction::registerEditor(Action::staticType,
                             [&preferences](VLAction& action, bool usePreviousInput) {
                                 auto* typed = dynamic_cast<Action*>(&action);
                                 if (!typed)
                                     return false;
                                 // The dialog lives on the stack for the length of the modal run,
                                 // and usePreviousInput is passed through untouched. Writing the
                                 // settings back into the action is the dialog's job, not this
                                 // lambda's.
                                 Dialog dialog(*typed, usePreviousInput, preferences,
                                               QApplication::activeWindow());
                                 // Any response other than vlmodal::okResponse, such as cancel or
                                 // closing the window, counts as not edited.
                                 return dialog.runModal() == vlmodal::okResponse;
                             });
}

}  // namespace

void registerActionEditors(Preferences& preferences) {
    registerDialog<VLActionReplaceWindowController, VLActionReplace>(preferences);
    registerDialog<VLActionRegexpReplaceWindowController, VLActionRegexpReplace>(preferences);
    registerDialog<VLActionCaseConversionWindowController, VLActionCaseConversion>(preferences);
    registerDialog<VLActionConvertCodepageWindowController, VLActionConvertCodepage>(preferences);
    registerDialog<VLActionFormatTagFieldWindowController, VLActionFormatTagField>(preferences);
    registerDialog<VLActionImportTagFieldsWindowController, VLActionImportTagFields>(preferences);
    registerDialog<VLActionRemoveFieldsWindowController, VLActionRemoveFields>(preferences);
    registerDialog<VLActionRemoveExceptWindowController, VLActionRemoveExcept>(preferences);
    registerDialog<VLActionRemoveDuplicateFieldsWindowController, VLActionRemoveDuplicateFields>(
        preferences);
    registerDialog<VLActionMergeDuplicateFieldsWindowController, VLActionMergeDuplicateFields>(
        preferences);
    registerDialog<VLActionSplitFieldWindowController, VLActionSplitField>(preferences);
    registerDialog<VLActionImportCoverWindowController, VLActionImportCover>(preferences);
    registerDialog<VLActionExportCoverWindowController, VLActionExportCover>(preferences);
    registerDialog<VLActionCoverPropertiesWindowController, VLActionCoverProperties>(preferences);
    registerDialog<VLActionAdjustCoverWindowController, VLActionAdjustCover>(preferences);
    registerDialog<VLActionImportTextFileWindowController, VLActionImportTextFile>(preferences);

    // This is the prompt behind the tag panel's cover adjusting. Unlike the editors above it
    // returns the result itself instead of a bool, and nullptr stands for cancel.
    VLStandardCoverPrompts::setAdjustCoverDialog(
        [&preferences](QWidget* parent, const CVLMetaDataCover* cover,
                       const CVLMetaDataCoverData* data)
            -> std::shared_ptr<const VLCoverAdjuster> {
            // This default-built action exists only to collect the dialog's settings. Only the
            // adjuster it holds leaves this scope, shared through the returned pointer.
            VLActionAdjustCover action;
            // usePreviousInput is true, so the dialog may start from the last stored input. A
            // non-null cover or data is copied into an optional, and a null one becomes nullopt.
            VLActionAdjustCoverWindowController dialog(
                action, true, preferences, parent,
                cover ? std::optional<CVLMetaDataCover>(*cover) : std::nullopt,
                data ? std::optional<CVLMetaDataCoverData>(*data) : std::nullopt);
            // A cancelled dialog yields nullptr, so the caller sees no adjuster rather than a
            // default one.
            if (dialog.runModal() != vlmodal::okResponse)
                return nullptr;
            // Hands back whatever adjuster the action holds once the dialog has returned OK.
            return action.coverAdjuster();
        });
}
