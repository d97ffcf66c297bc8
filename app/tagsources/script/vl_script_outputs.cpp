/*
 * Stores fields in creation order in fields_, with index_ mapping each NFC key to a position; key
 * skips normalization for simple names. find and valueFor go through that exact key, while
 * lookupIgnoringCase scans fields_ in order.
 */
#include "tagsources/script/vl_script_outputs.h"

#include "base/vl_unicode.h"

QString VLScriptOutputs::key(const QString& name) {
    return vlunicode::isSimple(name) ? name : vlunicode::nfc(name);
}

const QString* VLScriptOutputs::find(const QString& name) const {
    const auto it = index_.constFind(key(name));
    return it == index_.constEnd() ? nullptr : &fields_[*it].value;
}

QString& VLScriptOutputs::valueFor(const QString& name) {
    const QString k = key(name);
    if (const auto it = index_.constFind(k); it != index_.constEnd())
        return fields_[*it].value;
    // The stored positions stay valid because fields are only appended. A returned reference lasts
    // only until the next new field, which may reallocate the vector.
    index_.insert(k, fields_.size());
    fields_.push_back(Field{name, QString()});
    return fields_.back().value;
}

void VLScriptOutputs::set(const QString& name, const QString& value) {
    valueFor(name) = value;
}

const VLScriptOutputs::Field* VLScriptOutputs::lookupIgnoringCase(const QString& name) const {
    for (const Field& field : fields_) {
        if (vlunicode::caseInsensitiveCompare(field.name, name) == 0)
            return &field;
    }
    return nullptr;
}
