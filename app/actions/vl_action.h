// What every action has in common: the interface the sixteen action classes implement, the
// per-file context in which they count their changes, and the strict reading and writing of their
// stored form (one JSON object holding "type" beside the action's own keys).
#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "actions/vl_action_type.h"
#include "base/vl_localized_error.h"

class CVLMetaData;
class VLActionCodable;
class VLActionEnvironment;

// The record of one file of one run. Actions only ever add 1 to a counter, once per change; the
// runner writes the tags, moves the folder or renames the file when the counter is above 0.
struct VLActionExecutionContext {
    qint64 currentItemIndex = 0;
    qint64 totalFilesCount = 0;
    quint64 nameUpdateCount = 0;
    quint64 tagUpdateCount = 0;
    quint64 folderUpdateCount = 0;
    // The payload store, folder access and error reporting of the run; null stands for the
    // application's (actionEnvironment).
    VLActionEnvironment* environment = nullptr;
};

// A stored action or tree that cannot be read: names the action type (or "node" for a tree node)
// and the key at fault.
class VLActionCodingError : public VLLocalizedError {
public:
    VLActionCodingError(QString typeName, QString key, QString problem);

    const QString& typeName() const { return typeName_; }
    const QString& key() const { return key_; }
    QString localizedDescription() const override;

private:
    QString typeName_;
    QString key_;
    QString problem_;
};

// Asked of an action type whose apply is not built yet.
class VLActionNotApplicableError : public VLLocalizedError {
public:
    explicit VLActionNotApplicableError(VLActionType type) : type_(type) {}
    // "not applicable yet: TYPE".
    QString localizedDescription() const override;

private:
    VLActionType type_;
};

class VLAction : public std::enable_shared_from_this<VLAction> {
public:
    // The dialog that edits the settings of one type: given the action and whether to start from
    // the inputs used last, answers whether the user confirmed.
    using Editor = std::function<bool(VLAction& action, bool usePreviousInput)>;

    virtual ~VLAction() = default;

    virtual VLActionType type() const = 0;
    // A new object of the same class with every setting copied.
    virtual std::shared_ptr<VLAction> copy() const = 0;
    // Writes the action's own keys (not "type") into the object.
    virtual void encode(QJsonObject& object) const = 0;
    // Reads the action's own keys; throws VLActionCodingError for a missing key or a value of the
    // wrong kind. Keys with a default take it when absent or null.
    virtual void decode(const QJsonObject& object) = 0;
    // One line describing the action with its settings, for the list of a group's actions.
    virtual QString summary() = 0;
    // Applies the action to the working copy of one file's record, raising the context's counters
    // once per change. What cannot be done for the file is left undone, silently. The types whose
    // apply is not built yet throw VLActionNotApplicableError.
    virtual void apply(CVLMetaData& meta, VLActionExecutionContext& context);

    QString localizedName() const { return actionTypeLocalizedName(type()); }
    QString localizedDescription() const { return actionTypeLocalizedDescription(type()); }
    // Names the usage report of a quick action.
    QString identifier() const;

    // Opens the editor registered for the type; false when none is registered.
    bool edit(bool usePreviousInput);
    static void registerEditor(VLActionType type, Editor editor);

    // The action wrapped for storing; the codable holds this very object. The action must be
    // owned by a shared pointer (as the factory and decoding make it).
    VLActionCodable codable();

    // Every class stores and codes these two; `field` is the main setting, whose meaning depends
    // on the type.
    QString userDescription;
    QString field;
};

// Equal settings: the same type and the same stored form.
bool operator==(const VLAction& left, const VLAction& right);

// A setting that may be absent from a stored action (or null there) and then takes the source's
// default. It is written and compared as the bare value.
namespace DecodableDefault {

template <typename V, typename Source>
struct Wrapper {
    V wrappedValue = Source::defaultValue;
    bool operator==(const Wrapper&) const = default;
};

namespace Sources {
struct False {
    static constexpr bool defaultValue = false;
};
struct One {
    static constexpr qint64 defaultValue = 1;
};
}  // namespace Sources

}  // namespace DecodableDefault

// The accepted raw values of an enumeration stored as an integer, found by argument lookup:
// `std::optional<E> fromRawSetting(qint64, E*)`.

// Writes settings into a JSON object: texts as strings, Booleans as true/false, numbers and
// enumerations as integers.
class VLActionSettingsWriter {
public:
    explicit VLActionSettingsWriter(QJsonObject& object) : object_(object) {}

    void operator()(const char* key, const QString& value) { put(key, value); }
    void operator()(const char* key, bool value) { put(key, value); }
    void operator()(const char* key, qint64 value) { put(key, value); }
    void operator()(const char* key, quint64 value) { put(key, qint64(value)); }
    template <typename E>
    requires std::is_enum_v<E>
    void operator()(const char* key, E value) { put(key, qint64(value)); }
    template <typename V, typename S>
    void operator()(const char* key, const DecodableDefault::Wrapper<V, S>& value) {
        (*this)(key, value.wrappedValue);
    }

private:
    void put(const char* key, const QJsonValue& value) {
        object_.insert(QLatin1String(key), value);
    }
    QJsonObject& object_;
};

// Reads settings strictly: texts only from strings, Booleans only from true/false, integers only
// whole and in range, enumerations only their listed values. Throws VLActionCodingError.
class VLActionSettingsReader {
public:
    VLActionSettingsReader(const QJsonObject& object, QString typeName)
        : object_(object), typeName_(std::move(typeName)) {}

    void operator()(const char* key, QString& value);
    void operator()(const char* key, bool& value);
    void operator()(const char* key, qint64& value);
    void operator()(const char* key, quint64& value);
    template <typename E>
    requires std::is_enum_v<E>
    void operator()(const char* key, E& value) {
        qint64 raw = 0;
        (*this)(key, raw);
        const std::optional<E> decoded = fromRawSetting(raw, static_cast<E*>(nullptr));
        if (!decoded)
            fail(key, QStringLiteral("not one of its listed values"));
        value = *decoded;
    }
    template <typename V, typename S>
    void operator()(const char* key, DecodableDefault::Wrapper<V, S>& value) {
        const QJsonValue stored = object_.value(QLatin1String(key));
        if (stored.isUndefined() || stored.isNull())
            value.wrappedValue = S::defaultValue;
        else
            (*this)(key, value.wrappedValue);
    }

    [[noreturn]] void fail(const char* key, const QString& problem) const;

private:
    QJsonValue required(const char* key) const;

    const QJsonObject& object_;
    QString typeName_;
};

// The common part of every action class. `Derived` lists its settings in
// `template <typename Self, typename Visitor> static void visitSettings(Self&, Visitor&)`.
template <typename Derived, VLActionType kType>
class VLActionBase : public VLAction {
public:
    static constexpr VLActionType staticType = kType;

    VLActionType type() const override { return kType; }
    std::shared_ptr<VLAction> copy() const override {
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }
    void encode(QJsonObject& object) const override {
        VLActionSettingsWriter writer(object);
        Derived::visitSettings(static_cast<const Derived&>(*this), writer);
    }
    void decode(const QJsonObject& object) override {
        VLActionSettingsReader reader(object, rawValue(kType));
        Derived::visitSettings(static_cast<Derived&>(*this), reader);
    }
};
