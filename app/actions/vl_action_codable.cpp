/*
 * Turns an action into its JSON form and back, making the new object through the action service's
 * factory from the type named in "type".
 */
#include "actions/vl_action_codable.h"

#include "actions/vl_action_service.h"

VLActionCodable::VLActionCodable(std::shared_ptr<VLAction> action) : action_(std::move(action)) {
    Q_ASSERT(action_);
}

VLActionCodable VLActionCodable::copy() const {
    return VLActionCodable(action_->copy());
}

QJsonObject VLActionCodable::encode() const {
    QJsonObject object;
    action_->encode(object);
    // Inserted after the action's own keys, so "type" holds the real type even if encode wrote
    // that key.
    object.insert(QStringLiteral("type"), rawValue(action_->type()));
    return object;
}

VLActionCodable VLActionCodable::decode(const QJsonValue& value) {
    const QString action = QStringLiteral("action");
    if (!value.isObject())
        throw VLActionCodingError(action, QString(), QStringLiteral("not an object"));
    const QJsonObject object = value.toObject();
    const QJsonValue typeValue = object.value(QStringLiteral("type"));
    if (!typeValue.isString()) {
        // An absent or null "type" is reported as missing; any other non-string is reported as not
        // a text.
        const bool absent = typeValue.isUndefined() || typeValue.isNull();
        throw VLActionCodingError(
            action, QStringLiteral("type"),
            absent ? QStringLiteral("missing") : QStringLiteral("not a text"));
    }
    const std::optional<VLActionType> type = actionTypeFromRawValue(typeValue.toString());
    if (!type) {
        throw VLActionCodingError(action, QStringLiteral("type"),
                                  QStringLiteral("unknown type \"%1\"").arg(typeValue.toString()));
    }
    // The object is made only once the type is known; its own decode may still throw, and then
    // nothing is returned.
    std::shared_ptr<VLAction> decoded = VLActionService::makeAction(*type);
    decoded->decode(object);
    return VLActionCodable(std::move(decoded));
}
