/*
 * Maps each action type to a newly made instance of its class, so a new action starts from the
 * member defaults its class declares. The cover-properties case goes through a helper because its
 * description field is overwritten after construction.
 */
#include "actions/vl_action_service.h"

#include "actions/vl_actions.h"
#include "settings/vl_tag_panel_placeholders.h"

namespace {

// The classes' own member defaults are the defaults of a new action, except the description a new
// cover-properties action sets, which starts as the tag panel's keep marker.
std::shared_ptr<VLAction> makeCoverProperties() {
    auto action = std::make_shared<VLActionCoverProperties>();
    // The description lives in `field`, so a new cover-properties action starts with the keep
    // marker rather than an empty text.
    action->field = tagPanelKeepText();
    return action;
}

}  // namespace

std::shared_ptr<VLAction> VLActionService::makeAction(VLActionType type) {
    // Every enumerator has its own case and there is no default, so a compiler's switch warning
    // can flag a type added to the enum but not to this list.
    switch (type) {
        case VLActionType::adjustCover:
            return std::make_shared<VLActionAdjustCover>();
        case VLActionType::caseconv:
            return std::make_shared<VLActionCaseConversion>();
        case VLActionType::convertCodepage:
            return std::make_shared<VLActionConvertCodepage>();
        case VLActionType::coverProperties:
            return makeCoverProperties();
        case VLActionType::exportCover:
            return std::make_shared<VLActionExportCover>();
        case VLActionType::format:
            return std::make_shared<VLActionFormatTagField>();
        case VLActionType::importCover:
            return std::make_shared<VLActionImportCover>();
        case VLActionType::importFields:
            return std::make_shared<VLActionImportTagFields>();
        case VLActionType::importTextFile:
            return std::make_shared<VLActionImportTextFile>();
        case VLActionType::mergeDupes:
            return std::make_shared<VLActionMergeDuplicateFields>();
        case VLActionType::regexp:
            return std::make_shared<VLActionRegexpReplace>();
        case VLActionType::removeDupes:
            return std::make_shared<VLActionRemoveDuplicateFields>();
        case VLActionType::removeFields:
            return std::make_shared<VLActionRemoveFields>();
        case VLActionType::removeFieldsExcept:
            return std::make_shared<VLActionRemoveExcept>();
        case VLActionType::replace:
            return std::make_shared<VLActionReplace>();
        case VLActionType::split:
            return std::make_shared<VLActionSplitField>();
    }
    // Reached only when `type` holds a value outside the named enumerators, for example one cast
    // from an integer; the caller then gets a null pointer.
    return nullptr;
}
