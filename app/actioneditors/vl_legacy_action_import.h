// The import of action files of the legacy edition into the action-groups editor: each file that
// reads and converts becomes one action group titled after the file, all of them in a new
// category "Imported". A file that fails is logged, shown in one alert and skipped.
#pragma once

#include <QStringList>
#include <memory>

#include "actions/vl_action_groups_node.h"

class VLErrorService;

namespace VLLegacyActionImport {

// The files in import order: by their file URL with percent escapes, compared bytewise.
QStringList sortedPaths(QStringList paths);

// The category of the groups imported from the files, or null when none imported. Failures go
// to the error service's log and presenter, one per file, in order.
std::shared_ptr<VLActionGroupsNode> importFiles(const QStringList& paths,
                                                const VLErrorService& errors);

// "Imported".
QString categoryTitle();

}  // namespace VLLegacyActionImport
