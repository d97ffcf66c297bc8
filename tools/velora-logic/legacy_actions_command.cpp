// velora-logic legacy-actions: imports one action file of the legacy edition and prints its
// actions in their stored form.
//
//   velora-logic legacy-actions FILE.vla
//
// Prints one JSON array of the actions' stored forms in file order, or {"error": TEXT} with the
// reader's or the conversion's own description when the file does not import. Exit status: 0 when
// it imports, 1 for an error object, 2 for bad arguments.
#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

#include "actions/vl_action_codable.h"
#include "actions/vl_migration.h"
#include "base/vl_text_file_reader.h"
#include "commands.h"
#include "tool_json.h"

namespace {

constexpr char kUsage[] = "usage: velora-logic legacy-actions FILE.vla\n";

int printError(const QString& text) {
    std::printf("{\"error\": %s}\n", jsonQuote(text).c_str());
    return kExitError;
}

}  // namespace

int runLegacyActionsCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        std::fputs(kUsage, stderr);
        return kExitBadArguments;
    }
    std::vector<std::shared_ptr<VLAction>> actions;
    try {
        const QStringList blocks =
            VLMigration::readActionBlocks(QString::fromLocal8Bit(arguments.front()));
        actions = VLMigration::parseAction(blocks);
    } catch (const VLTextFileError& error) {
        return printError(error.localizedDescription());
    } catch (const VLMigrationError& error) {
        return printError(error.localizedDescription());
    }
    QJsonArray stored;
    for (const std::shared_ptr<VLAction>& action : actions)
        stored.append(action->codable().encode());
    std::printf("%s\n", QJsonDocument(stored).toJson(QJsonDocument::Compact).constData());
    return kExitGood;
}
