// velora-logic filter: reads each file into a record as the model loads it (default field
// mappings in force, so a Vorbis DATE answers as YEAR) and evaluates a filter expression
// against it, printing one JSON array in argument order:
//
//   velora-logic filter EXPRESSION FILE...
//
//   [{"path": P, "match": true|false}, ...]
//   {"error": "parseError"}                  the expression does not parse
//
// An empty or all-blank expression filters nothing: every file matches. Exit status: 0 when the
// expression parses (or is blank), 1 for a parse error, 2 for bad arguments.
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "base/vl_bridge_qt.h"
#include "base/vl_unicode.h"
#include "commands.h"
#include "filelist/vl_file_filter.h"
#include "model/vl_metadata_service.h"
#include "settings/preferences.h"
#include "tool_json.h"

namespace {

constexpr char kUsage[] = "usage: velora-logic filter EXPRESSION FILE...\n";

}  // namespace

int runFilterCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) {
        std::fputs(kUsage, stderr);
        return kExitBadArguments;
    }
    const QString expression = QString::fromLocal8Bit(arguments.front());
    std::unique_ptr<const VLFileFilter> filter;
    if (!vlunicode::trimmedWhitespace(expression).isEmpty()) {
        try {
            filter = std::make_unique<const VLFileFilter>(expression);
        } catch (const VLFileFilterError&) {
            std::puts("{\"error\": \"parseError\"}");
            return kExitError;
        }
    }

    QStringList paths;
    for (std::size_t k = 1; k < arguments.size(); ++k)
        paths.append(QFileInfo(vlbridge::fromEnginePath(arguments[k])).absoluteFilePath());

    // A model over settings of its own, so that the user's field mappings and tag types play no
    // part: the registered defaults are in force.
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid()) {
        std::fputs("cannot create a temporary folder for the settings\n", stderr);
        return kExitBadArguments;
    }
    Preferences preferences(QDir(settingsFolder.path()).filePath(QStringLiteral("settings.ini")));
    VLMetadataService model(preferences);
    model.loadFiles(paths, nullptr, true);
    const std::shared_ptr<const VLModelSnapshot> snapshot = model.snapshot();

    std::string out = "[";
    for (std::size_t k = 0; k < snapshot->metadatas.size(); ++k) {
        const bool match = !filter || filter->matches(snapshot->metadatas[k]);
        out += k == 0 ? "" : ", ";
        out += "{\"path\": " + jsonQuote(vlbridge::fromEnginePath(arguments[k + 1])) +
               ", \"match\": " + (match ? "true" : "false") + "}";
    }
    out += "]\n";
    std::fputs(out.c_str(), stdout);
    return kExitGood;
}
