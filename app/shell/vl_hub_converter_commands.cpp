/*
 * Registers the six Convert and Extended Tags commands on the hub. Each command reads the target
 * rows, runs its dialog, and builds two parallel lists: each row's current record and the record
 * to write. It then hands both lists to startTagWrite, which starts an undoable WriteTagsCommand.
 * Tag to Filename starts a RenameFilesCommand instead. Rows whose record cannot be read are
 * reported and skipped. One ConverterCommands object, holding the hub by reference, is shared by
 * every registered closure.
 */
#include "shell/vl_hub_converter_commands.h"

#include <QFileInfo>
#include <QUrl>

#include "commands/progress_window_controller.h"
#include "commands/vl_rename_files_command.h"
#include "commands/vl_write_tags_command.h"
#include "format/tag_to_tag_window_controller.h"
#include "format/text_file_to_tag_window_controller.h"
#include "format/vl_converter_service.h"
#include "format/vl_formatter_service.h"
#include "model/vl_bridge_qt.h"
#include "shell/filename_to_tag_window_controller.h"
#include "shell/vl_main_view_controller.h"
#include "shell/vl_tag_save.h"
#include "shell/vl_text_conversion.h"
#include "shell/vl_text_file_reader.h"
#include "shell/vl_track_numbering.h"
#include "tagtools/auto_numbering_window_controller.h"
#include "tagtools/extended_tags_window_controller.h"
#include "tagtools/tag_to_filename_window_controller.h"

namespace {

// Holds the hub by reference and its own copy of the hooks. The closures made by
// registerConverterCommands keep a single instance alive between them.
class ConverterCommands {
public:
    ConverterCommands(VLMainViewController& hub, VLTagCommandHooks hooks)
        : hub_(hub), hooks_(std::move(hooks)) {}

    void convertTagToFilename();
    void convertFilenameToTag();
    void convertTagToTag();
    void convertTextFileToTag();
    void assignTrackNumbers();
    void extendedTags();

private:
    // Uses the runDialog hook when one is set, otherwise the dialog's own modal loop. Every caller
    // except extendedTags treats only 1 as acceptance.
    template <class Controller>
    int run(Controller& controller) {
        return hooks_.runDialog ? hooks_.runDialog(controller) : controller.runModal();
    }
    void printLine(const QString& text) const { hooks_.printLine(text); }
    void printMissingRecord(std::int64_t row) const {
        printLine(
            QStringLiteral("Cannot access metadata item at %1, not writing tag to file.").arg(row));
    }
    // Reads the text file for the first target; none (after the alert) when it cannot be read.
    std::optional<QString> readTextFile(const QString& path);
    // Writes one edit record to the rows as the extended-tags window does: each file's own
    // covers, the genres offered, no cover settings of the panel.
    void writeEdit(const VLRowSet& rows, const CVLMetaData& edit);
    // Writes a separate edit to each row, then adds the genres gathered by perFileWriteLists to
    // the custom genres.
    void writePerFile(const VLRowSet& rows, const std::vector<CVLMetaData>& edits);

    VLMainViewController& hub_;
    VLTagCommandHooks hooks_;
};

// ---- Tag - Filename
// -------------------------------------------------------------------------------

void ConverterCommands::convertTagToFilename() {
    // With no target rows the command does nothing, without any message.
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    // The first target's record seeds the dialog. If it cannot be read, the command ends silently.
    const std::optional<CVLMetaData> first = hub_.model().meta(*rows.begin());
    if (!first)
        return;
    TagToFilenameWindowController dialog(hub_.preferences(), hub_.hostWindow());
    dialog.setMeta(first);
    dialog.setSelectedFilesCount(std::int64_t(rows.size()));
    if (run(dialog) != 1)
        return;
    // An accepted dialog without a format string is reported on the print line, and nothing is
    // renamed.
    if (!dialog.formatString()) {
        printLine(QStringLiteral("Cannot convert Tag to Filename because no format string given."));
        return;
    }
    // The records come from a snapshot taken before the command starts. They are moved into the
    // RenameFilesCommand.
    std::vector<CVLMetaData> metas = recordsOfRows(*hub_.model().snapshot(), rows);
    const QString format = *dialog.formatString();
    VLMetadataService& model = hub_.model();
    VLFileBookmarkService& bookmarks = hub_.bookmarks();
    // The converter keeps tag values from making folders or leaving the file's folder; only
    // the format's own "/" separates folders.
    hub_.startCommand([&](const VLCommandContext& context) -> std::shared_ptr<UndoableCommand> {
        return std::make_shared<RenameFilesCommand>(
            model, std::move(metas), format, context.undoManager, context.progress,
            *context.operationLock, context.completion, VLConverterService::shared(), bookmarks);
    });
}

// ---- Filename - Tag
// -------------------------------------------------------------------------------

void ConverterCommands::convertFilenameToTag() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    const std::optional<CVLMetaData> first = hub_.model().meta(*rows.begin());
    if (!first)
        return;
    FilenameToTagWindowController dialog(*first, hub_.preferences(), hub_.hostWindow());
    if (run(dialog) != 1)
        return;
    if (!dialog.formatString()) {
        printLine(QStringLiteral("Cannot convert Filename to Tag because no format string given."));
        return;
    }
    const QString format = *dialog.formatString();
    std::vector<CVLMetaData> metas;
    std::vector<CVLMetaData> metasWrite;
    // Each row is parsed on its own. A parse error is logged and skips only that row, so the
    // others are still written. metas and metasWrite grow together, so index i of both belongs to
    // the same file.
    for (const std::int64_t row : rows) {
        const std::optional<CVLMetaData> meta = hub_.model().meta(row);
        if (!meta) {
            printMissingRecord(row);
            continue;
        }
        CVLMetaData parsed;
        try {
            VLConverterService::shared().setTagsFromFilename(vlbridge::infoGetFilepath(*meta),
                                                             format, parsed, true);
        } catch (const std::exception& error) {
            hub_.errorService().logError(VLError::from(error));
            continue;
        }
        CVLMetaData target;
        VLMetadataService::applyChanges(parsed, *meta, target, false);
        metas.push_back(*meta);
        metasWrite.push_back(target);
    }
    startTagWrite(hub_, std::move(metas), std::move(metasWrite));
}

// ---- Tag - Tag
// ------------------------------------------------------------------------------------

void ConverterCommands::convertTagToTag() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    const std::optional<CVLMetaData> first = hub_.model().meta(*rows.begin());
    if (!first)
        return;
    TagToTagWindowController dialog(hub_.preferences(), hub_.hostWindow());
    dialog.setMeta(first);
    dialog.setSelectedFilesCount(std::int64_t(rows.size()));
    if (run(dialog) != 1)
        return;
    if (!dialog.formatString()) {
        printLine(QStringLiteral("Cannot convert Tag to Tag because no format string given."));
        return;
    }
    if (!dialog.field()) {
        printLine(QStringLiteral("Cannot convert Tag to Tag because no field given."));
        return;
    }
    const QString format = *dialog.formatString();
    const QString field = *dialog.field();
    const std::int64_t total = std::int64_t(rows.size());
    std::vector<CVLMetaData> metas;
    std::vector<CVLMetaData> metasWrite;
    std::int64_t position = 0;
    for (const std::int64_t row : rows) {
        // position advances for every row, including ones skipped below, so k is the row's place
        // in the selection. For example, with 3 rows and the second unreadable, the formatter sees
        // k=0 and k=2, each with total 3.
        const std::int64_t k = position++;
        const std::optional<CVLMetaData> meta = hub_.model().meta(row);
        if (!meta) {
            printMissingRecord(row);
            continue;
        }
        const QString value = VLFormatterService::shared().format(
            format, *meta, VLFormatterService::dynamicInfo(k, total));
        CVLMetaData edit;
        VLMetadataService::setValue(edit, field, value);  // an empty result sets nothing
        CVLMetaData target;
        VLMetadataService::applyChanges(edit, *meta, target, false);
        metas.push_back(*meta);
        metasWrite.push_back(target);
    }
    startTagWrite(hub_, std::move(metas), std::move(metasWrite));
}

// ---- Text File - Tag
// ------------------------------------------------------------------------------

std::optional<QString> ConverterCommands::readTextFile(const QString& path) {
    // Access is requested and then started. stopAccess runs on both the success path and the
    // exception path, and a failure returns none after presenting the error.
    const QUrl url = QUrl::fromLocalFile(path);
    hub_.bookmarks().requestAccess(url, VLFileBookmarkAccessIntent::read);
    const VLFileBookmarkService::Access access = hooks_.startAccess(url);
    if (!access.started) {
        hub_.errorService().presentError(VLError::from(VLFileBookmarkError::accessDenied(url)));
        return std::nullopt;
    }
    std::optional<QString> text;
    try {
        // The qualified name calls the free function, not this member.
        text = ::readTextFile(path);
    } catch (const std::exception& error) {
        hooks_.stopAccess(access.url);
        hub_.errorService().presentError(VLError::from(error));
        return std::nullopt;
    }
    hooks_.stopAccess(access.url);
    return text;
}

void ConverterCommands::convertTextFileToTag() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    const std::optional<CVLMetaData> first = hub_.model().meta(*rows.begin());
    if (!first)
        return;
    TextFileToTagWindowController dialog(hub_.preferences(), hub_.bookmarks(), hub_.hostWindow());
    dialog.setMeta(first);
    if (run(dialog) != 1)
        return;
    if (!dialog.formatString()) {
        printLine(
            QStringLiteral("Cannot convert Text File to Tag because no format string given."));
        return;
    }
    std::optional<QString> text;
    // The text comes either from a file the dialog names or from text typed into the dialog.
    if (dialog.importType() == TextImportType::textFile) {
        if (!dialog.filePath()) {
            printLine(QStringLiteral("Cannot convert Text File to Tag because no file given."));
            return;
        }
        // The dialog's path is resolved together with the first target's record. A path that
        // cannot be resolved ends the command with a message.
        const std::optional<QString> path = resolveFilePath(*dialog.filePath(), *first);
        if (!path) {
            printLine(QStringLiteral(
                "Cannot convert Text File to Tag because text file does not exist."));
            return;
        }
        text = readTextFile(*path);
        if (!text)
            return;
    } else {
        if (!dialog.text()) {
            printLine(QStringLiteral("Cannot convert Text File to Tag because no text given."));
            return;
        }
        text = dialog.text();
    }

    std::vector<CVLMetaData> lines;
    try {
        // Each line of the text becomes one record parsed with the format. A parse error is
        // presented, and nothing is written.
        lines = metasFromLines(*text, *dialog.formatString());
    } catch (const std::exception& error) {
        hub_.errorService().presentError(VLError::from(error));
        return;
    }

    // Lines that name a file are matched by path; as soon as one names a file without its
    // folder, every file is matched by its name alone.
    QHash<QString, std::size_t> index;
    // The index is keyed by the lowercased path. A later line with the same key replaces an
    // earlier one, so the last line wins. A single line whose file name equals its whole path
    // switches every lookup to the name.
    bool matchByName = false;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const QString filePath = vlbridge::infoGetFilepath(lines[j]);
        if (filePath.isEmpty())
            continue;
        const QString fileName = vlbridge::infoGetFilename(lines[j]);
        if (!fileName.isEmpty() && fileName == filePath)
            matchByName = true;
        index.insert(filePath.toLower(), j);
    }

    std::vector<CVLMetaData> metas;
    std::vector<CVLMetaData> metasWrite;
    std::size_t k = 0;
    for (const std::int64_t row : rows) {
        const std::size_t position = k++;
        const std::optional<CVLMetaData> meta = hub_.model().meta(row);
        if (!meta) {
            printMissingRecord(row);
            continue;
        }
        std::optional<std::size_t> line;
        // When no line names a file, rows are matched by position. For example, 5 rows and 3 lines
        // write rows 0 to 2 and skip rows 3 and 4. A skipped unreadable row still uses up its
        // line.
        if (index.isEmpty()) {
            if (position < lines.size())
                line = position;
        } else {
            const QString filePath = vlbridge::infoGetFilepath(*meta);
            const QString fileName = vlbridge::infoGetFilename(*meta);
            // When matching by file, a record without a path or file name is skipped.
            if (filePath.isEmpty() || fileName.isEmpty())
                continue;
            // For example, a line naming "song.mp3" sets matchByName, so a file at "/a/Song.MP3"
            // matches it by its lowercased name.
            const auto found = index.constFind((matchByName ? fileName : filePath).toLower());
            if (found != index.cend())
                line = found.value();
        }
        if (!line)
            continue;
        CVLMetaData target;
        VLMetadataService::applyChanges(lines[*line], *meta, target, false);
        metas.push_back(*meta);
        metasWrite.push_back(target);
    }
    startTagWrite(hub_, std::move(metas), std::move(metasWrite));
}

// ---- Assign Track Numbers
// -------------------------------------------------------------------------

void ConverterCommands::assignTrackNumbers() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    // Each folder counts as one disc. For example, 12 files in 2 folders offer a track total of 12
    // and a disc total of 2.
    const auto groups = metasGroupedByFolder(*hub_.model().snapshot(), rows);
    const std::int64_t files = std::int64_t(rows.size());
    const std::int64_t discs = std::int64_t(groups.size());
    AutoNumberingWindowController dialog(hub_.preferences(), hub_.hostWindow());
    dialog.setTrackTotal(files);
    dialog.setDiscTotal(discs);
    if (run(dialog) != 1)
        return;
    // The numbering follows the dialog's settings, loaded with the same two totals the dialog was
    // shown.
    VLNumberingWriteLists lists = numberedMetas(groups, dialog.loadSettings(files, discs));
    startTagWrite(hub_, std::move(lists.metas), std::move(lists.metasWrite));
}

// ---- Extended Tags
// --------------------------------------------------------------------------------

void ConverterCommands::writeEdit(const VLRowSet& rows, const CVLMetaData& edit) {
    // Without a host window the edit is dropped and nothing is written.
    if (!hub_.hostWindow())
        return;
    VLTagWriteLists lists = editedMetaWriteLists(*hub_.model().snapshot(), rows, edit, false);
    // The edit's genre values are added to the custom genres kept in the preferences.
    collectCustomGenres(hub_.preferences(), genreValues(edit));
    startTagWrite(hub_, std::move(lists.metas), std::move(lists.metasWrite));
}

void ConverterCommands::writePerFile(const VLRowSet& rows, const std::vector<CVLMetaData>& edits) {
    VLPerFileWriteLists lists = perFileWriteLists(*hub_.model().snapshot(), rows, edits, false);
    collectCustomGenres(hub_.preferences(), lists.genres);
    startTagWrite(hub_, std::move(lists.metas), std::move(lists.metasWrite));
}

void ConverterCommands::extendedTags() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    ExtendedTagsWindowController dialog(hub_.model(), hub_.preferences(), hub_.hostWindow());
    dialog.loadFields(hub_.model().combinedMeta(rows));
    dialog.setFileViewController(hub_.fileViewController());
    // Only the save response writes anything; every other way of closing the window discards the
    // edits.
    if (run(dialog) != ExtendedTagsWindowController::saveResponse)
        return;
    // When there is a single target and the user moved through files in the window, the cached
    // per-file updates are written instead of one combined edit. An empty cache writes nothing.
    if (rows.size() < 2 && dialog.didNavigate()) {
        const auto [cachedRows, cachedMetas] = dialog.cachedUpdatesForWrite();
        if (!cachedRows.empty())
            writePerFile(cachedRows, cachedMetas);
        return;
    }
    const CVLMetaData edit = dialog.makeMeta(true);
    // One target: the rows again, as the window may have moved the selection.
    writeEdit(rows.size() < 2 ? hub_.targetIndexes() : rows, edit);
}

}  // namespace

// Returns whatever startCommand returns. The factory captures the lists and the hub's services by
// reference and moves the lists into a WriteTagsCommand. That command finishes with
// commandDidFinish and is given the bookmark service.
bool startTagWrite(VLMainViewController& hub, std::vector<CVLMetaData> metas,
                   std::vector<CVLMetaData> metasWrite) {
    VLMetadataService& model = hub.model();
    VLFileBookmarkService& bookmarks = hub.bookmarks();
    return hub.startCommand(
        [&](const VLCommandContext& context) -> std::shared_ptr<UndoableCommand> {
            return std::make_shared<WriteTagsCommand>(model, std::move(metas),
                                                      std::move(metasWrite), context.undoManager,
                                                      context.progress, *context.operationLock,
                                                      context.completion, std::nullopt, &bookmarks);
        },
        VLCommandCompletion::commandDidFinish);
}

void registerConverterCommands(VLMainViewController& hub, const VLTagCommandHooks& hooks) {
    const auto commands = std::make_shared<ConverterCommands>(hub, hooks);
    // Each command is registered under its selector. Every closure holds the shared
    // ConverterCommands, which keeps it alive as long as any registration does, and ignores the
    // sender.
    const auto add = [&](const char* name, void (ConverterCommands::*body)()) {
        hub.registerCommand(QString::fromLatin1(name),
                            [commands, body](const VLCommandSender&) { (*commands.*body)(); });
    };
    add("convertTagToFilename:", &ConverterCommands::convertTagToFilename);
    add("convertFilenameToTag:", &ConverterCommands::convertFilenameToTag);
    add("convertTagToTag:", &ConverterCommands::convertTagToTag);
    add("convertTextFileToTag:", &ConverterCommands::convertTextFileToTag);
    add("assignTrackNumbers:", &ConverterCommands::assignTrackNumbers);
    add("extendedTags:", &ConverterCommands::extendedTags);
}
