// Action files of the legacy edition: the input as a file (UTF-8, marked UTF-16 or a legacy
// encoding) read into blocks, each block converted into one action. Every action made has a
// stored form that decodes to an equal action; a file that is no text fails with the text
// reader's error and a bad block with the importer's. The unquoting of values (shared with the
// scripts) runs over the whole text too.
#include <QJsonObject>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "actions/vl_action.h"
#include "actions/vl_action_codable.h"
#include "actions/vl_migration.h"
#include "base/vl_text_file_reader.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const velora_fuzz::ShmFile file("legacy-actions", ".vla", data, size);
    QStringList blocks;
    try {
        blocks = VLMigration::readActionBlocks(QString::fromUtf8(file.path()));
    } catch (const VLTextFileError&) {
        return 0;
    }
    for (const QString& block : blocks) {
        VELORA_FUZZ_CHECK(block.endsWith(u'\n'));
        VELORA_FUZZ_CHECK(!block.contains(QStringLiteral("\n\n")));
    }
    try {
        const auto actions = VLMigration::parseAction(blocks);
        VELORA_FUZZ_CHECK(actions.size() == std::size_t(blocks.size()));
        for (const auto& action : actions) {
            const QJsonObject stored = action->codable().encode();
            const VLActionCodable decoded = VLActionCodable::decode(stored);
            VELORA_FUZZ_CHECK(decoded.action() == *action);
            VELORA_FUZZ_CHECK(decoded.encode() == stored);
        }
    } catch (const VLMigrationError&) {
    }
    try {
        (void)VLMigration::unquote(velora_fuzz::Utf8Text(data, size));
    } catch (const VLMigrationError&) {
    }
    return 0;
}
