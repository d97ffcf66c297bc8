// The one place new actions are made, each with the default settings of its type.
#pragma once

#include <memory>

#include "actions/vl_action.h"

class VLActionService {
public:
    // A new action of the type's class; never fails.
    static std::shared_ptr<VLAction> makeAction(VLActionType type);
};
