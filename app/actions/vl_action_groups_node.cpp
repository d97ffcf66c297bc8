/*
 * Stores the action-group tree as JSON: each node writes its type, identifier, title, description,
 * actions and children. Reading is strict and throws VLActionCodingError, named "node", at the
 * first bad key. load and save keep the tree in the preferences. A stored tree that cannot be read
 * loads as empty, and save backs that text up before overwriting it. A thread-local copy of the
 * text last known to decode keeps save from decoding again what it has just written.
 */
#include "actions/vl_action_groups_node.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUuid>
#include <atomic>

#include "settings/preferences.h"
#include "settings/preferences_keys.h"
#include "settings/vl_settings_json.h"

Q_LOGGING_CATEGORY(vlActionGroupsLog, "app.velora.Velora.VLActionGroupsNode")

std::optional<VLActionGroupsNodeType> actionGroupsNodeTypeFromRawValue(qint64 rawValue) {
    // Accepts only 0 through 3; values such as -1 or 4 are unknown.
    if (rawValue < 0 || rawValue > 3)
        return std::nullopt;
    return VLActionGroupsNodeType(rawValue);
}

QString newActionGroupsNodeIdentifier() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool VLActionGroupsNode::isLeaf() const {
    return type == VLActionGroupsNodeType::action || type == VLActionGroupsNodeType::separator;
}

std::shared_ptr<VLActionGroupsNode> VLActionGroupsNode::copy() const {
    auto node = std::make_shared<VLActionGroupsNode>();
    node->type = type;
    // A copy gets a fresh identifier, and its actions and children are copied deeply, so editing
    // the copy leaves the original untouched.
    node->identifier = newActionGroupsNodeIdentifier();
    node->title = title;
    node->userDescription = userDescription;
    node->actions.reserve(actions.size());
    for (const VLActionCodable& action : actions) node->actions.push_back(action.copy());
    node->children.reserve(children.size());
    for (const std::shared_ptr<VLActionGroupsNode>& child : children)
        node->children.push_back(child->copy());
    return node;
}

QJsonObject VLActionGroupsNode::encode() const {
    QJsonArray actionArray;
    for (const VLActionCodable& action : actions) actionArray.append(action.encode());
    // The type is written as its integer, and the children go through the tree encoder, which
    // recurses into every child.
    return QJsonObject{
        {QStringLiteral("type"), qint64(type)},
        {QStringLiteral("identifier"), identifier},
        {QStringLiteral("title"), title},
        {QStringLiteral("userDescription"), userDescription},
        {QStringLiteral("actions"), actionArray},
        {QStringLiteral("children"), VLActionGroupsTree::encode(children)},
    };
}

namespace {

[[noreturn]] void failNode(const char* key, const QString& problem) {
    throw VLActionCodingError(QStringLiteral("node"), QLatin1String(key), problem);
}

QJsonValue requiredKey(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        failNode(key, QStringLiteral("missing"));
    return value;
}

QString requiredText(const QJsonObject& object, const char* key) {
    const QJsonValue value = requiredKey(object, key);
    if (!value.isString())
        failNode(key, QStringLiteral("not a text"));
    return value.toString();
}

QJsonArray requiredArray(const QJsonObject& object, const char* key) {
    const QJsonValue value = requiredKey(object, key);
    if (!value.isArray())
        failNode(key, QStringLiteral("not an array"));
    return value.toArray();
}

}  // namespace

std::shared_ptr<VLActionGroupsNode> VLActionGroupsNode::decode(const QJsonValue& value) {
    if (!value.isObject())
        failNode("", QStringLiteral("not an object"));
    const QJsonObject object = value.toObject();
    auto node = std::make_shared<VLActionGroupsNode>();
    // Checked separately so that an absent type reads "missing"; a number that is not whole or out
    // of range gets "not one of its listed values".
    requiredKey(object, "type");
    const std::optional<qint64> rawType = vlsettings::jsonInteger(object, QStringLiteral("type"));
    const std::optional<VLActionGroupsNodeType> type =
        rawType ? actionGroupsNodeTypeFromRawValue(*rawType) : std::nullopt;
    if (!type)
        failNode("type", QStringLiteral("not one of its listed values"));
    node->type = *type;
    node->identifier = requiredText(object, "identifier");
    node->title = requiredText(object, "title");
    node->userDescription = requiredText(object, "userDescription");
    // One action that cannot be read throws out of the whole node, so a node is never built with
    // some of its actions dropped.
    for (const QJsonValue& action : requiredArray(object, "actions"))
        node->actions.push_back(VLActionCodable::decode(action));
    node->children = VLActionGroupsTree::decode(requiredArray(object, "children"));
    return node;
}

namespace VLActionGroupsTree {

// The JSON reader caps nesting, which bounds the recursion through children.
VLActionGroupsNodeList decode(const QJsonArray& array) {
    VLActionGroupsNodeList nodes;
    nodes.reserve(array.size());
    for (const QJsonValue& value : array) nodes.push_back(VLActionGroupsNode::decode(value));
    return nodes;
}

QJsonArray encode(const VLActionGroupsNodeList& nodes) {
    QJsonArray array;
    for (const std::shared_ptr<VLActionGroupsNode>& node : nodes) array.append(node->encode());
    return array;
}

namespace {

const QString& storedKey() {
    static const QString key = QLatin1String(vlprefkey::actionGroups);
    return key;
}

// The stored tree decoded; none when something is stored that cannot be read (the error is then
// logged, once per run).
std::optional<VLActionGroupsNodeList> decodeStored(const QVariant& stored) {
    // Nothing stored yet counts as an empty tree, not as an error.
    if (!stored.isValid())
        return VLActionGroupsNodeList{};
    const std::optional<QJsonArray> array = vlsettings::storedJsonArray(stored);
    // The flag is shared by all calls and threads; exchange lets only the first failure in the
    // process write to the log.
    static std::atomic_bool logged = false;
    try {
        if (!array)
            throw VLActionCodingError(QStringLiteral("ActionGroups"), QString(),
                                      QStringLiteral("not a JSON array"));
        return decode(*array);
    } catch (const VLActionCodingError& error) {
        if (!logged.exchange(true)) {
            qCWarning(vlActionGroupsLog).noquote()
                << "The stored action groups cannot be read:" << error.localizedDescription();
        }
        return std::nullopt;
    }
}

// The stored text last seen to decode whole (the last one loaded or saved on this thread). The
// editor saves after every edit: comparing the stored text with it spares decoding thousands of
// actions again only to learn that the text saved a moment ago is readable.
QString& knownReadableText() {
    // thread_local, so loads and saves on different threads never share or race on this text.
    thread_local QString text;
    return text;
}

void noteReadable(const QVariant& stored) {
    if (stored.typeId() == QMetaType::QString)
        knownReadableText() = stored.toString();
}

bool isReadable(const QVariant& stored) {
    // Only string-typed stored values can take this shortcut; any other kind is decoded every
    // time.
    if (stored.typeId() == QMetaType::QString && stored.toString() == knownReadableText())
        return true;
    if (!decodeStored(stored))
        return false;
    noteReadable(stored);
    return true;
}

}  // namespace

VLActionGroupsNodeList load(Preferences& preferences) {
    const QVariant stored = preferences.object(storedKey());
    std::optional<VLActionGroupsNodeList> tree = decodeStored(stored);
    // An unreadable tree loads as empty and is not noted as readable, so a later save still backs
    // it up.
    if (!tree)
        return {};
    noteReadable(stored);
    return std::move(*tree);
}

void save(Preferences& preferences, const VLActionGroupsNodeList& roots) {
    // An empty tree is never saved, and whatever is already stored stays in place.
    if (roots.empty())
        return;
    const QVariant stored = preferences.object(storedKey());
    // Text that does not decode is kept under unreadableBackupKey before it is overwritten. For
    // example, when load found the text unreadable and returned an empty tree, the first save
    // after an edit copies the old text away first.
    if (!isReadable(stored))
        preferences.setValue(QLatin1String(unreadableBackupKey), stored);
    QJsonObject root;
    root.insert(QStringLiteral("children"), encode(roots.front()->children));
    preferences.saveActionGroups(QJsonArray{root});
    // The text is read back from the preferences rather than built here, so the next isReadable
    // compares against exactly what was stored.
    noteReadable(preferences.object(storedKey()));
}

}  // namespace VLActionGroupsTree
