/*
 * Reads and writes the action-groups editor's window state as one map in the preferences. To save,
 * storeWidths and storeOutline fill in their parts, finish adds the version and save writes the
 * map. To restore, load fetches the map and restoredDivider, restoredExpanded and
 * restoredSelection each read one part back, answering nullopt when that entry has an unexpected
 * shape.
 */
#include "actioneditors/vl_action_groups_window_state.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "base/vl_split_widths.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace vlgroupsstate {

void storeWidths(QVariantMap& state, const QList<double>& widths, bool outlineCollapsed) {
    state.insert(QLatin1String(widthsKey), encodeSplitWidths(widths, outlineCollapsed));
}

std::optional<int> restoredDivider(const QVariantMap& state) {
    return restoredSplitDivider(state.value(QLatin1String(widthsKey)));
}

void storeOutline(QVariantMap& state, const QSet<QString>& expandedIdentifiers,
                  const VLIndexPathList& selection) {
    QVariantMap outline;
    // A QSet has no set order, so the stored list's order can differ between saves of the same
    // identifiers.
    outline.insert(QLatin1String(expandedKey), QStringList(expandedIdentifiers.begin(),
                                                           expandedIdentifiers.end()));
    // Each path becomes a JSON array of rows, so a selection of [0, 2] and [0, 2, 1] is kept as
    // the compact text [[0,2],[0,2,1]].
    QJsonArray paths;
    for (const VLIndexPath& path : selection) {
        QJsonArray rows;
        for (int row : path) rows.append(row);
        paths.append(rows);
    }
    outline.insert(QLatin1String(selectedKey),
                   QString::fromUtf8(QJsonDocument(paths).toJson(QJsonDocument::Compact)));
    // A key already in the state wins, so an outline part stored earlier in the same map is not
    // overwritten.
    for (auto it = outline.cbegin(); it != outline.cend(); ++it) {
        if (!state.contains(it.key()))
            state.insert(it.key(), it.value());
    }
}

std::optional<QSet<QString>> restoredExpanded(const QVariantMap& state) {
    const QVariant value = state.value(QLatin1String(expandedKey));
    // Either a string list or a variant list of strings is accepted; one non-string entry in the
    // variant list rejects the whole entry.
    if (value.typeId() == QMetaType::QStringList) {
        const QStringList list = value.toStringList();
        return QSet<QString>(list.begin(), list.end());
    }
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QSet<QString> identifiers;
    for (const QVariant& entry : value.toList()) {
        if (entry.typeId() != QMetaType::QString)
            return std::nullopt;
        identifiers.insert(entry.toString());
    }
    return identifiers;
}

std::optional<VLIndexPathList> restoredSelection(const QVariantMap& state,
                                                 const VLActionGroupsTreeModel& model) {
    const QVariant value = state.value(QLatin1String(selectedKey));
    QByteArray text;
    if (value.typeId() == QMetaType::QString)
        text = value.toString().toUtf8();
    else if (value.typeId() == QMetaType::QByteArray)
        text = value.toByteArray();
    else
        return std::nullopt;
    // A parse error or a top level that is not an array rejects the whole selection.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    VLIndexPathList selection;
    for (const QJsonValue& entry : document.array()) {
        if (!entry.isArray())
            return std::nullopt;
        VLIndexPath path;
        for (const QJsonValue& row : entry.toArray()) {
            // Non-numbers and fractions reject the whole selection: for 2.5, toInt gives 2, and
            // 2.0 differs from 2.5.
            if (!row.isDouble() || row.toDouble() != double(row.toInt()))
                return std::nullopt;
            path.append(row.toInt());
        }
        const QModelIndex index = model.indexForPath(path);
        // A well-formed path naming no row or an unselectable row is dropped alone, unlike a
        // malformed entry, which rejects everything.
        if (index.isValid() && (model.flags(index) & Qt::ItemIsSelectable))
            selection.append(path);
    }
    return selection;
}

void finish(QVariantMap& state) {
    state.insert(QLatin1String(versionKey), 1);
}

std::optional<QVariantMap> load(const Preferences& preferences) {
    const QVariant value = preferences.object(QLatin1String(vlprefkey::actionGroupsWindowState));
    // Any stored value other than a map counts as no saved state.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

void save(Preferences& preferences, const QVariantMap& state) {
    preferences.setValue(QLatin1String(vlprefkey::actionGroupsWindowState), state);
}

}  // namespace vlgroupsstate
