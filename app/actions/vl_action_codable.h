// The stored form of any action: the action's keys with "type" beside them in one JSON object.
// A codable holds its action by reference (changing the action changes what is stored); `copy`
// makes one that shares nothing.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <memory>

#include "actions/vl_action.h"

class VLActionCodable {
public:
    explicit VLActionCodable(std::shared_ptr<VLAction> action);

    VLAction& action() const { return *action_; }
    const std::shared_ptr<VLAction>& sharedAction() const { return action_; }
    // The alternative always agrees with the action's type.
    VLActionType alternative() const { return action_->type(); }

    VLActionCodable copy() const;

    QJsonObject encode() const;
    // Throws VLActionCodingError when "type" is missing or unknown, a required key is missing or
    // a value is of the wrong kind; no action is made then.
    static VLActionCodable decode(const QJsonValue& value);

private:
    std::shared_ptr<VLAction> action_;
};
