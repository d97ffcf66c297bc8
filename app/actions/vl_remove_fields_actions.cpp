// The apply of remove fields and remove fields except. Both read their list of field names from
// the placeholders of a token-field text ("%COMMENT% %LYRICS%"); text between them is ignored.
// A record may hold two fields of one name (added without merging); both actions then remove
// every field of that name, so that no stray copy survives an action meant to remove it.
#include <QStringList>
#include <algorithm>
#include <set>

#include "actions/vl_actions.h"
#include "base/vl_unicode.h"
#include "format/vl_converter_service.h"

namespace {

QStringList listedNames(const QString& list) {
    QStringList names;
    for (const Token& token : VLConverterService::tokens(list)) {
        if (!token.isPlaceholder)
            continue;
        QStringView name(token.text);
        while (name.startsWith(u'%')) name = name.sliced(1);
        while (name.endsWith(u'%')) name.chop(1);
        names.append(name.toString());
    }
    return names;
}

// Removes every field of the name (matched without regard to case); answers whether there was
// one.
bool removeAllFields(CVLMetaData& meta, const std::string& name) {
    bool removed = false;
    while (meta.metaFind(name) < meta.metaGetCount()) {
        const std::uint64_t count = meta.metaGetCount();
        meta.metaRemoveField(name);
        // A record that cannot remove the field must not hold the loop.
        if (meta.metaGetCount() >= count)
            break;
        removed = true;
    }
    return removed;
}

}  // namespace

void VLActionRemoveFields::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    for (const QString& name : listedNames(field)) {
        if (removeAllFields(meta, name.toStdString()))
            ++context.tagUpdateCount;
    }
    if (isRemoveCovers) {
        ++context.tagUpdateCount;
        meta.metaRemoveCovers();
    }
}

void VLActionRemoveExcept::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    const QStringList kept = listedNames(field);
    std::set<std::string> doomed;
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
        const std::string name = meta.metaEnumName(i).value_or(std::string());
        const QString text = QString::fromStdString(name);
        const bool listed = std::any_of(kept.cbegin(), kept.cend(), [&](const QString& keep) {
            return vlunicode::caseInsensitiveCompare(keep, text) == 0;
        });
        if (!listed)
            doomed.insert(name);
    }
    for (const std::string& name : doomed) {
        if (removeAllFields(meta, name))
            ++context.tagUpdateCount;
    }
    if (!isKeepCovers) {
        ++context.tagUpdateCount;
        meta.metaRemoveCovers();
    }
}
