/*
 * Implements what all actions share: the two error texts, a default apply that refuses, a per-type
 * registry of editor dialogs, equality through the stored form, and the strict reader's typed
 * accessors. Each accessor first insists that the key is present and not null, then checks its
 * kind, and throws VLActionCodingError naming the action type and the key.
 */
#include "actions/vl_action.h"

#include <QHash>
#include <QJsonValue>

#include "actions/vl_action_codable.h"
#include "settings/vl_settings_json.h"

VLActionCodingError::VLActionCodingError(QString typeName, QString key, QString problem)
    : typeName_(std::move(typeName)), key_(std::move(key)), problem_(std::move(problem)) {}

QString VLActionCodingError::localizedDescription() const {
    // For type T, key K and problem P this gives `"T": "K": P`.
    return QStringLiteral("\"%1\": \"%2\": %3").arg(typeName_, key_, problem_);
}

QString VLActionNotApplicableError::localizedDescription() const {
    return QStringLiteral("not applicable yet: ") + rawValue(type_);
}

void VLAction::apply(CVLMetaData&, VLActionExecutionContext&) {
    throw VLActionNotApplicableError(type());
}

namespace {

QHash<VLActionType, VLAction::Editor>& editors() {
    // A function-local static is built on first use, so it already exists when registerEditor is
    // called during static initialization.
    static QHash<VLActionType, VLAction::Editor> registry;
    return registry;
}

}  // namespace

QString VLAction::identifier() const {
    return QStringLiteral("action.") + rawValue(type());
}

bool VLAction::edit(bool usePreviousInput) {
    const auto editor = editors().constFind(type());
    // False when no editor is registered for the type or the registered function is empty;
    // otherwise the editor's own answer.
    return editor != editors().constEnd() && (*editor) && (*editor)(*this, usePreviousInput);
}

void VLAction::registerEditor(VLActionType type, Editor editor) {
    editors().insert(type, std::move(editor));
}

VLActionCodable VLAction::codable() {
    // shared_from_this throws std::bad_weak_ptr when this action is not owned by a shared pointer.
    return VLActionCodable(shared_from_this());
}

bool operator==(const VLAction& left, const VLAction& right) {
    // The types are compared first because encode leaves out "type", so two types with the same
    // keys would otherwise compare equal.
    if (left.type() != right.type())
        return false;
    QJsonObject leftObject;
    QJsonObject rightObject;
    left.encode(leftObject);
    right.encode(rightObject);
    return leftObject == rightObject;
}

// ---- Strict reading ----------------------------------------------------------------------------

void VLActionSettingsReader::fail(const char* key, const QString& problem) const {
    throw VLActionCodingError(typeName_, QLatin1String(key), problem);
}

QJsonValue VLActionSettingsReader::required(const char* key) const {
    const QJsonValue value = object_.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        fail(key, QStringLiteral("missing"));
    return value;
}

void VLActionSettingsReader::operator()(const char* key, QString& value) {
    const QJsonValue stored = required(key);
    if (!stored.isString())
        fail(key, QStringLiteral("not a text"));
    value = stored.toString();
}

void VLActionSettingsReader::operator()(const char* key, bool& value) {
    const QJsonValue stored = required(key);
    if (!stored.isBool())
        fail(key, QStringLiteral("not a Boolean"));
    value = stored.toBool();
}

void VLActionSettingsReader::operator()(const char* key, qint64& value) {
    // Called only for its missing-key check; jsonInteger reads the actual value.
    required(key);
    const std::optional<qint64> number = vlsettings::jsonInteger(object_, QLatin1String(key));
    if (!number)
        fail(key, QStringLiteral("not a whole number in range"));
    value = *number;
}

void VLActionSettingsReader::operator()(const char* key, quint64& value) {
    qint64 number = 0;
    (*this)(key, number);
    // A negative stored number is refused rather than wrapped into a huge unsigned value.
    if (number < 0)
        fail(key, QStringLiteral("not a whole number in range"));
    value = quint64(number);
}
