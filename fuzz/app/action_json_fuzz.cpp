// Stored actions: the input as JSON, decoded as a tree of action groups (an array of nodes), as
// one node, and as one action of any kind. Whatever decodes is encoded again, and that encoding
// decodes to an equal tree (the same encoding again, every action equal to its original);
// whatever fails, fails with the coding error alone.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cstddef>
#include <cstdint>

#include "actions/vl_action.h"
#include "actions/vl_action_codable.h"
#include "actions/vl_action_groups_node.h"
#include "fuzz_check.h"

namespace {

void CheckActionRoundTrip(const VLActionCodable& codable) {
    const QJsonObject encoded = codable.encode();
    const VLActionCodable again = VLActionCodable::decode(encoded);
    VELORA_FUZZ_CHECK(again.action() == codable.action());
    VELORA_FUZZ_CHECK(again.encode() == encoded);
    VELORA_FUZZ_CHECK(codable.copy().action() == codable.action());
}

void CheckNodeActions(const VLActionGroupsNode& node) {
    for (const VLActionCodable& action : node.actions) CheckActionRoundTrip(action);
    for (const auto& child : node.children) CheckNodeActions(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;

    if (document.isArray()) {
        try {
            const VLActionGroupsNodeList tree = VLActionGroupsTree::decode(document.array());
            const QJsonArray encoded = VLActionGroupsTree::encode(tree);
            const VLActionGroupsNodeList again = VLActionGroupsTree::decode(encoded);
            VELORA_FUZZ_CHECK(VLActionGroupsTree::encode(again) == encoded);
            for (const auto& node : tree) CheckNodeActions(*node);
        } catch (const VLActionCodingError&) {
        }
        // Each element alone as an action as well: the stored actions of a group are such a list.
        for (const QJsonValue& element : document.array()) {
            try {
                CheckActionRoundTrip(VLActionCodable::decode(element));
            } catch (const VLActionCodingError&) {
            }
        }
        return 0;
    }

    const QJsonObject object = document.object();
    try {
        const auto node = VLActionGroupsNode::decode(object);
        const QJsonObject encoded = node->encode();
        VELORA_FUZZ_CHECK(VLActionGroupsNode::decode(encoded)->encode() == encoded);
        CheckNodeActions(*node);
        // A copy has new identifiers and the same content.
        const auto copy = node->copy();
        VELORA_FUZZ_CHECK(copy->title == node->title && copy->actions.size() == node->actions.size() &&
                          copy->children.size() == node->children.size());
    } catch (const VLActionCodingError&) {
    }
    try {
        CheckActionRoundTrip(VLActionCodable::decode(object));
    } catch (const VLActionCodingError&) {
    }
    return 0;
}
