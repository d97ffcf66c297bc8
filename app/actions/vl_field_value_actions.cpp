// The apply of the actions that change how many values a field has: split, merge and remove
// duplicates.
#include <QStringList>
#include <algorithm>

#include "actions/vl_actions.h"
#include "base/vl_unicode.h"
#include "bridge/cvl_metadata.h"

namespace {

QString fromEngine(const std::optional<std::string>& text) {
    return QString::fromStdString(text.value_or(std::string()));
}

// Whether the field at i is one `field` selects: every field for "_ALL" and "_TAG" (compared
// exactly, or without regard to case when `specialNamesIgnoreCase`), else the fields of that name.
bool isSelected(const CVLMetaData& meta, std::uint64_t i, const QString& field,
                bool specialNamesIgnoreCase) {
    const Qt::CaseSensitivity sensitivity =
        specialNamesIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (field.compare(QLatin1String("_ALL"), sensitivity) == 0 ||
        field.compare(QLatin1String("_TAG"), sensitivity) == 0)
        return true;
    // Special names select every field whatever its name. Other names are compared with the stored
    // name without regard to case, and a field without a name is never selected.
    const std::optional<std::string> name = meta.metaEnumName(i);
    return name && vlunicode::caseInsensitiveCompare(fromEngine(name), field) == 0;
}

// The values of the field at i in order, with a missing value read as the empty string.
QStringList valuesOf(const CVLMetaData& meta, std::uint64_t i) {
    QStringList values;
    const std::uint64_t count = meta.metaEnumValueCount(i);
    for (std::uint64_t j = 0; j < count; ++j) values.append(fromEngine(meta.metaEnumValue(i, j)));
    return values;
}

// The field at i keeps the first value only; the others are appended to the field of its name.
void setValues(CVLMetaData& meta, std::uint64_t i, const QStringList& values) {
    const std::string name = meta.metaEnumName(i).value_or(std::string());
    // values must not be empty, since front() is read. Both callers guarantee this: split only
    // gets here when it found more parts than values, and remove duplicates only when it had at
    // least two values.
    meta.metaReplaceValues(i, values.front().toStdString());
    for (qsizetype k = 1; k < values.size(); ++k) meta.metaAdd(name, values[k].toStdString());
}

}  // namespace

void VLActionSplitField::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    // An empty separator would cut every value apart between its characters.
    if (separator.isEmpty())
        return;
    // The count is read once, so the loop covers only the positions that existed before setValues
    // added fields.
    const std::uint64_t count = meta.metaGetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!isSelected(meta, i, field, false))
            continue;
        const QStringList values = valuesOf(meta, i);
        QStringList parts;
        for (const QString& value : values) {
            for (const QString& piece : value.split(separator))
                parts.append(vlunicode::trimmedWhitespace(piece).toString());
        }
        // Equal counts mean no value held the separator, and trimming alone then writes nothing.
        // For example, "a; b" split on ";" gives the parts "a" and "b", two parts for one value,
        // so the field is rewritten.
        if (parts.size() == values.size())
            continue;
        setValues(meta, i, parts);
        ++context.tagUpdateCount;
    }
}

void VLActionMergeDuplicateFields::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    // A fresh record is built in the same order. Values of selected fields go through
    // metaAppendValue with the separator, and all other values are added unchanged.
    CVLMetaData merged;
    const std::string joint = separator.toStdString();
    const std::uint64_t count = meta.metaGetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string name = meta.metaEnumName(i).value_or(std::string());
        const bool selected = isSelected(meta, i, field, false);
        const std::uint64_t valueCount = meta.metaEnumValueCount(i);
        for (std::uint64_t j = 0; j < valueCount; ++j) {
            const std::string value = meta.metaEnumValue(i, j).value_or(std::string());
            if (selected)
                merged.metaAppendValue(name, value, joint, 0);
            else
                merged.metaAdd(name, value);
        }
    }
    // A position the merged record lacks counts as a difference too.
    for (std::uint64_t i = 0; i < count; ++i) {
        // Any difference in value count at a position means something was merged, so the whole
        // record is replaced once.
        if (i >= merged.metaGetCount() ||
            meta.metaEnumValueCount(i) != merged.metaEnumValueCount(i)) {
            meta.copyMeta(merged);
            ++context.tagUpdateCount;
            return;
        }
    }
}

void VLActionRemoveDuplicateFields::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    // Settings are upgraded before onlySameContent is read below.
    upgradeSettings();
    const std::uint64_t count = meta.metaGetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        // A field with one value has no duplicate to remove.
        if (!isSelected(meta, i, field, true) || meta.metaEnumValueCount(i) < 2)
            continue;
        const QStringList values = valuesOf(meta, i);
        QStringList kept{values.front()};
        // When this setting is off, only the first value is kept. When it is on, "A", "A", "B"
        // becomes "A", "B".
        if (onlySameContent.wrappedValue) {
            for (const QString& value : values.sliced(1)) {
                const bool seen =
                    std::any_of(kept.cbegin(), kept.cend(), [&](const QString& earlier) {
                        return vlunicode::canonicallyEqual(earlier, value);
                    });
                if (!seen)
                    kept.append(value);
            }
        }
        if (kept.size() == values.size())
            continue;
        setValues(meta, i, kept);
        ++context.tagUpdateCount;
    }
}
