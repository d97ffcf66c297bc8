/*
 * Turns legacy action files into a category node of action groups. importFiles sorts the paths and
 * builds one group per file through importFile, collecting failures for the error service instead
 * of stopping. importFile rethrows a conversion error with the file's name attached, so each
 * presented error names its file. The category is returned only when at least one group was made.
 */
#include "actioneditors/vl_legacy_action_import.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

#include "actions/vl_action.h"
#include "actions/vl_migration.h"
#include "platform/vl_error_service.h"

namespace VLLegacyActionImport {

QString categoryTitle() {
    return QCoreApplication::translate("VLLegacyActionImport", "Imported");
}

QStringList sortedPaths(QStringList paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const QString& left, const QString& right) {
        // Comparing encoded file URLs orders the paths by their percent-escaped bytes, not by the
        // raw strings; stable_sort keeps paths with equal keys in the given order.
        return QUrl::fromLocalFile(left).toEncoded() < QUrl::fromLocalFile(right).toEncoded();
    });
    return paths;
}

namespace {

// The file's group; throws what reading or converting throws.
std::shared_ptr<VLActionGroupsNode> importFile(const QString& path, const QString& name) {
    std::vector<std::shared_ptr<VLAction>> actions;
    try {
        actions = VLMigration::parseAction(VLMigration::readActionBlocks(path));
    } catch (const VLMigrationError& error) {
        // Rewrapped with the file's base name so the alert says which file failed.
        throw VLMigrationError::errorAtImport(error.localizedDescription(), name);
    }
    auto group = std::make_shared<VLActionGroupsNode>();
    group->type = VLActionGroupsNodeType::action;
    group->identifier = newActionGroupsNodeIdentifier();
    group->title = name;
    for (const std::shared_ptr<VLAction>& action : actions) group->actions.push_back(action->codable());
    return group;
}

}  // namespace

std::shared_ptr<VLActionGroupsNode> importFiles(const QStringList& paths,
                                                const VLErrorService& errors) {
    auto category = std::make_shared<VLActionGroupsNode>();
    category->type = VLActionGroupsNodeType::category;
    category->identifier = newActionGroupsNodeIdentifier();
    category->title = categoryTitle();
    for (const QString& path : sortedPaths(paths)) {
        const QString name = QFileInfo(path).completeBaseName();
        try {
            category->children.push_back(importFile(path, name));
        } catch (const std::exception& error) {
            // Any failure, not only a conversion error, is reported once and the loop goes on with
            // the next path.
            errors.presentError(VLError::from(error));
        }
    }
    // An empty category becomes null, so the caller adds nothing to the tree.
    return category->children.empty() ? nullptr : category;
}

}  // namespace VLLegacyActionImport
