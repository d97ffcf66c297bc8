// The action-groups editor's window state: one map stored under "ActionGroupsWindowState" with
// the split view's widths, the identifiers of the expanded outline nodes and the selected index
// paths (as JSON text), plus a version number that is written but never read.
#pragma once

#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "actioneditors/vl_action_groups_tree_model.h"

class Preferences;

namespace vlgroupsstate {

inline constexpr char widthsKey[] = "ActionGroupsWindowWidths";
inline constexpr char expandedKey[] = "ActionGroupsWindowStateExpanded";
inline constexpr char selectedKey[] = "ActionGroupsWindowStateSelected";
inline constexpr char versionKey[] = "ActionGroupsWindowStateVersion";
// The frame, kept apart by saveGeometry.
inline constexpr char frameKey[] = "ActionGroupsWindow";

// The split view's share: the widths as the main window stores its own.
void storeWidths(QVariantMap& state, const QList<double>& widths, bool outlineCollapsed);
// The first divider's position, when the state holds exactly two whole widths.
std::optional<int> restoredDivider(const QVariantMap& state);

// The outline's share, merged in without replacing keys already present.
void storeOutline(QVariantMap& state, const QSet<QString>& expandedIdentifiers,
                  const VLIndexPathList& selection);
// The expanded identifiers, when the entry is a list of texts.
std::optional<QSet<QString>> restoredExpanded(const QVariantMap& state);
// The selection, when the entry is JSON text of an array of arrays of whole numbers; paths that
// name no row, the top node or a row that cannot be selected are left out.
std::optional<VLIndexPathList> restoredSelection(const QVariantMap& state,
                                                 const VLActionGroupsTreeModel& model);

// Sets the version; the rest comes from the parts.
void finish(QVariantMap& state);

// The stored state when it is a map.
std::optional<QVariantMap> load(const Preferences& preferences);
void save(Preferences& preferences, const QVariantMap& state);

}  // namespace vlgroupsstate
