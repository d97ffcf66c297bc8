// The tree of stored actions: categories hold nodes, action groups hold an ordered list of
// actions, separators divide a list. The settings keep the root's children as a JSON array of
// nodes, each with "type", "identifier", "title", "userDescription", "actions" and "children".
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "actions/vl_action_codable.h"

class Preferences;

enum class VLActionGroupsNodeType : qint64 { category = 0, action = 1, separator = 2, unknown = 3 };

// The kind for 0 to 3; none for any other number.
std::optional<VLActionGroupsNodeType> actionGroupsNodeTypeFromRawValue(qint64 rawValue);

class VLActionGroupsNode;
using VLActionGroupsNodeList = std::vector<std::shared_ptr<VLActionGroupsNode>>;

class VLActionGroupsNode {
public:
    static QString className() { return QStringLiteral("VLActionGroupsNode"); }

    VLActionGroupsNodeType type = VLActionGroupsNodeType::unknown;
    // An upper-case UUID with hyphens, given when the editor creates or copies a node.
    QString identifier;
    QString title;
    QString userDescription;
    // The actions of an action group, in order.
    std::vector<VLActionCodable> actions;
    // The nodes inside a category, in order.
    VLActionGroupsNodeList children;

    // Action groups and separators are leaves; categories and unset nodes are not.
    bool isLeaf() const;

    // A deep copy with a new identifier on every node; actions are copied before children and each
    // child's subtree completely before the next.
    std::shared_ptr<VLActionGroupsNode> copy() const;

    QJsonObject encode() const;
    // All six keys are required; any error in the node, its actions or its children throws
    // VLActionCodingError.
    static std::shared_ptr<VLActionGroupsNode> decode(const QJsonValue& value);
};

// A new identifier in the form nodes use.
QString newActionGroupsNodeIdentifier();

namespace VLActionGroupsTree {

// All or nothing: one bad node or action anywhere throws VLActionCodingError.
VLActionGroupsNodeList decode(const QJsonArray& array);
QJsonArray encode(const VLActionGroupsNodeList& nodes);

// The stored tree ("ActionGroups"): empty when absent, not JSON or not decodable. An undecodable
// tree is logged once per run and stays stored until the next save.
VLActionGroupsNodeList load(Preferences& preferences);
// Stores the children of the first of `roots` (the editor's root); nothing for an empty list. An
// undecodable stored tree is first copied to "ActionGroupsUnreadable", so a save never destroys
// what could not be read.
void save(Preferences& preferences, const VLActionGroupsNodeList& roots);

inline constexpr char unreadableBackupKey[] = "ActionGroupsUnreadable";

}  // namespace VLActionGroupsTree
