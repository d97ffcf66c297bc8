/*
 * Implements the hub's conversion commands: tag to filename, filename to tag, tag to tag, text
 * file to tag, track numbering and the extended-tags editor. One ConverterCommands object, shared
 * by all six registered handlers, holds the hub and the hooks. Each command takes the target rows,
 * runs its dialog modally through run(), and on confirmation either starts a rename command or
 * turns per-file edits into one tag write. writeEdits is the common path for the three conversions
 * that produce an edit per file: it merges each edit into the file's current record and hands old
 * and new records to startTagWrite together.
 */
#include "shell/ui/vl_hub_converter_commands.h"

#include <QFileInfo>
#include <QUrl>
#include <functional>

#include "base/ui/vl_focus_return.h"
#include "base/vl_bridge_qt.h"
#include "base/vl_text_file_reader.h"
#include "commands/ui/progress_window_controller.h"
#include "commands/vl_rename_files_command.h"
#include "conversions/ui/filename_to_tag_window_controller.h"
#include "conversions/ui/tag_to_tag_window_controller.h"
#include "conversions/ui/text_file_to_tag_window_controller.h"
#include "conversions/vl_text_conversion.h"
#include "format/vl_converter_service.h"
#include "format/vl_formatter_service.h"
#include "shell/ui/vl_main_view_controller.h"
#include "shell/vl_tag_save.h"
#include "tagtools/ui/auto_numbering_window_controller.h"
#include "tagtools/ui/extended_tags_window_controller.h"
#include "tagtools/ui/tag_to_filename_window_controller.h"
#include "tagtools/vl_track_numbering.h"

namespace {

// Holds the hub by reference, so it must not outlive the hub; the hooks let a caller replace the
// modal run, the output line and the file access.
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
    // A set runDialog hook stands in for the controller's own runModal; either way the keyboard
    // focus returns where it was once the dialog closes.
    template <class Controller>
    int run(Controller& controller) {
        return returningFocus([&] {
            return hooks_.runDialog ? hooks_.runDialog(controller) : controller.runModal();
        });
    }
    void printLine(const QString& text) const { hooks_.printLine(text); }
    // row is the index, in the list on show, of a record that could not be read.
    void printMissingRecord(std::int64_t row) const {
        printLine(
            QStringLiteral("Cannot access metadata item at %1, not writing tag to file.").arg(row));
    }
    // Reads the text file for the first target; none (after the alert) when it cannot be read.
    std::optional<QString> readTextFile(const QString& path);
    // The text the dialog names (typed, or read from the file it names, relative to the first
    // target's folder); none after the line or the alert that says why.
    std::optional<QString> chosenText(const TextFileToTagWindowController& dialog,
                                      const CVLMetaData& first);

    // The target rows and the record of the first one; none when there is nothing to act on.
    struct Targets {
        VLRowSet rows;
        CVLMetaData first;
    };
    std::optional<Targets> targets() const;
    // Runs the dialog; its format string when it was confirmed with one. Confirmed without one
    // prints that the conversion (as named in the line) had no format string.
    template <class Controller>
    std::optional<QString> confirmedFormat(Controller& dialog, const char* conversion) {
        // Any result other than 1 counts as cancelled and prints nothing.
        if (run(dialog) != 1)
            return std::nullopt;
        if (!dialog.formatString()) {
            printLine(QStringLiteral("Cannot convert %1 because no format string given.")
                          .arg(QLatin1String(conversion)));
            return std::nullopt;
        }
        return *dialog.formatString();
    }
    // The edit of one file: its record and its place among the targets (counted over every
    // target row); none leaves the file out.
    using EditOfFile =
        std::function<std::optional<CVLMetaData>(const CVLMetaData& meta, std::size_t position)>;
    // Applies each target's edit to its record and starts one write of them all; a row beyond
    // the list on show prints its line.
    void writeEdits(const VLRowSet& rows, const EditOfFile& editOf);

    VLMainViewController& hub_;
    VLTagCommandHooks hooks_;
};

// ---- Tag - Filename
// -------------------------------------------------------------------------------

std::optional<ConverterCommands::Targets> ConverterCommands::targets() const {
    // Only the first row's record feeds the dialog's preview; if it cannot be read the whole
    // command does nothing, whatever the other rows hold.
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return std::nullopt;
    std::optional<CVLMetaData> first = hub_.model().meta(*rows.begin());
    if (!first)
        return std::nullopt;
    return Targets{rows, std::move(*first)};
}

void ConverterCommands::writeEdits(const VLRowSet& rows, const EditOfFile& editOf) {
    std::vector<CVLMetaData> metas;
    std::vector<CVLMetaData> metasWrite;
    // One snapshot for the whole loop, so every record is read from the same state of the list
    // even if the model changes meanwhile.
    const std::shared_ptr<const VLModelSnapshot> snapshot = hub_.model().snapshot();
    std::size_t position = 0;
    for (const std::int64_t row : rows) {
        // position counts every target row, also the ones skipped below: for rows 4, 7 and 9 with
        // row 7 unreadable, row 9 still gets position 2, not 1.
        const std::size_t k = position++;
        const std::optional<CVLMetaData> meta = snapshot->visibleMeta(row);
        if (!meta) {
            printMissingRecord(row);
            continue;
        }
        const std::optional<CVLMetaData> edit = editOf(*meta, k);
        if (!edit)
            continue;
        CVLMetaData target;
        // applyChanges merges the edit over the current record into target; metas and metasWrite
        // stay paired index by index, which the write relies on.
        VLMetadataService::applyChanges(*edit, *meta, target, false);
        metas.push_back(*meta);
        metasWrite.push_back(std::move(target));
    }
    // Called even when every file was left out, then with two empty lists.
    hub_.startTagWrite(std::move(metas), std::move(metasWrite));
}

void ConverterCommands::convertTagToFilename() {
    const std::optional<Targets> targets = this->targets();
    if (!targets)
        return;
    TagToFilenameWindowController dialog(hub_.preferences(), hub_.hostWindow());
    dialog.setMeta(targets->first);
    dialog.setSelectedFilesCount(std::int64_t(targets->rows.size()));
    const std::optional<QString> format = confirmedFormat(dialog, "Tag to Filename");
    if (!format)
        return;
    std::vector<CVLMetaData> metas = hub_.model().metas(targets->rows);
    VLMetadataService& model = hub_.model();
    VLFileBookmarkService& bookmarks = hub_.bookmarks();
    // The converter keeps tag values from making folders or leaving the file's folder; only
    // the format's own "/" separates folders.
    hub_.startCommand([&](const VLCommandContext& context) -> std::shared_ptr<UndoableCommand> {
        return std::make_shared<RenameFilesCommand>(
            model, std::move(metas), *format, context.undoManager, context.progress,
            *context.operationLock, context.completion, VLConverterService::shared(), bookmarks);
    });
}

// ---- Filename - Tag
// -------------------------------------------------------------------------------

void ConverterCommands::convertFilenameToTag() {
    const std::optional<Targets> targets = this->targets();
    if (!targets)
        return;
    FilenameToTagWindowController dialog(targets->first, hub_.preferences(), hub_.hostWindow());
    const std::optional<QString> format = confirmedFormat(dialog, "Filename to Tag");
    if (!format)
        return;
    writeEdits(targets->rows,
               [&](const CVLMetaData& meta, std::size_t) -> std::optional<CVLMetaData> {
                   CVLMetaData parsed;
                   try {
                       VLConverterService::shared().setTagsFromFilename(
                           vlbridge::infoGetFilepath(meta), *format, parsed, true);
                   } catch (const std::exception& error) {
                       // A file whose name the format cannot parse is logged rather than alerted,
                       // and only that file is left out; the others are still written.
                       hub_.errorService().logError(VLError::from(error));
                       return std::nullopt;
                   }
                   return parsed;
               });
}

// ---- Tag - Tag
// ------------------------------------------------------------------------------------

void ConverterCommands::convertTagToTag() {
    const std::optional<Targets> targets = this->targets();
    if (!targets)
        return;
    TagToTagWindowController dialog(hub_.preferences(), hub_.hostWindow());
    dialog.setMeta(targets->first);
    dialog.setSelectedFilesCount(std::int64_t(targets->rows.size()));
    const std::optional<QString> format = confirmedFormat(dialog, "Tag to Tag");
    if (!format)
        return;
    // The field is checked only after the format, so when both are missing the format's line is
    // the one printed.
    if (!dialog.field()) {
        printLine(QStringLiteral("Cannot convert Tag to Tag because no field given."));
        return;
    }
    const QString field = *dialog.field();
    const std::int64_t total = std::int64_t(targets->rows.size());
    writeEdits(targets->rows, [&](const CVLMetaData& meta, std::size_t position) {
        // dynamicInfo hands the formatter the file's place and the count of targets, e.g. position
        // 0 of 12 for the first target, for formats that number files.
        const QString value = VLFormatterService::shared().format(
            *format, meta, VLFormatterService::dynamicInfo(std::int64_t(position), total));
        CVLMetaData edit;
        // The target field is the same for every file; only the formatted value differs.
        VLMetadataService::setValue(edit, field, value);  // an empty result sets nothing
        return std::optional<CVLMetaData>(edit);
    });
}

// ---- Text File - Tag
// ------------------------------------------------------------------------------

std::optional<QString> ConverterCommands::readTextFile(const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    // Access is requested before startAccess; once started, every path below reaches stopAccess
    // exactly once, also when the read throws.
    hub_.bookmarks().requestAccess(url, VLFileBookmarkAccessIntent::read);
    const VLFileBookmarkService::Access access = hooks_.startAccess(url);
    if (!access.started) {
        hub_.errorService().presentError(VLError::from(VLFileBookmarkError::accessDenied(url)));
        return std::nullopt;
    }
    std::optional<QString> text;
    try {
        text = ::readTextFile(path);
    } catch (const std::exception& error) {
        hooks_.stopAccess(access.url);
        hub_.errorService().presentError(VLError::from(error));
        return std::nullopt;
    }
    hooks_.stopAccess(access.url);
    return text;
}

std::optional<QString> ConverterCommands::chosenText(const TextFileToTagWindowController& dialog,
                                                     const CVLMetaData& first) {
    // Typed text is returned as it is; none also prints why.
    if (dialog.importType() != TextImportType::textFile) {
        if (!dialog.text())
            printLine(QStringLiteral("Cannot convert Text File to Tag because no text given."));
        return dialog.text();
    }
    if (!dialog.filePath()) {
        printLine(QStringLiteral("Cannot convert Text File to Tag because no file given."));
        return std::nullopt;
    }
    // resolveFilePath places a relative path in the first target's folder; none means no such file
    // exists.
    const std::optional<QString> path = resolveFilePath(*dialog.filePath(), first);
    if (!path) {
        printLine(
            QStringLiteral("Cannot convert Text File to Tag because text file does not exist."));
        return std::nullopt;
    }
    return readTextFile(*path);
}

void ConverterCommands::convertTextFileToTag() {
    const std::optional<Targets> targets = this->targets();
    if (!targets)
        return;
    TextFileToTagWindowController dialog(hub_.preferences(), hub_.bookmarks(), hub_.hostWindow());
    dialog.setMeta(targets->first);
    const std::optional<QString> format = confirmedFormat(dialog, "Text File to Tag");
    if (!format)
        return;
    const std::optional<QString> text = chosenText(dialog, targets->first);
    if (!text)
        return;

    std::vector<CVLMetaData> lines;
    try {
        // Each line of the text becomes one record parsed by the format; a parse failure stops the
        // whole command with an alert and writes nothing.
        lines = metasFromLines(*text, *format);
    } catch (const std::exception& error) {
        hub_.errorService().presentError(VLError::from(error));
        return;
    }

    // Lines that name a file are matched by path; as soon as one names a file without its
    // folder, every file is matched by its name alone.
    QHash<QString, std::size_t> index;
    bool matchByName = false;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const QString filePath = vlbridge::infoGetFilepath(lines[j]);
        if (filePath.isEmpty())
            continue;
        const QString fileName = vlbridge::infoGetFilename(lines[j]);
        // A line whose file name equals its whole path held no folder, e.g. "song.mp3"; one such
        // line switches every lookup below to names.
        if (!fileName.isEmpty() && fileName == filePath)
            matchByName = true;
        // Keys are lower-cased, so matching ignores case; a later line with the same path replaces
        // the earlier one in the index.
        index.insert(filePath.toLower(), j);
    }

    writeEdits(targets->rows,
               [&](const CVLMetaData& meta, std::size_t position) -> std::optional<CVLMetaData> {
                   // Without file names the lines go to the files by position.
                   if (index.isEmpty()) {
                       // The first target takes the first line; with 10 targets and 8 lines the
                       // last 2 targets are left unchanged.
                       if (position < lines.size())
                           return lines[position];
                       return std::nullopt;
                   }
                   const QString filePath = vlbridge::infoGetFilepath(meta);
                   const QString fileName = vlbridge::infoGetFilename(meta);
                   // A file without a path or a name cannot be matched and is left out.
                   if (filePath.isEmpty() || fileName.isEmpty())
                       return std::nullopt;
                   const auto found =
                       index.constFind((matchByName ? fileName : filePath).toLower());
                   if (found == index.cend())
                       return std::nullopt;
                   return lines[found.value()];
               });
}

// ---- Assign Track Numbers
// -------------------------------------------------------------------------

void ConverterCommands::assignTrackNumbers() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    // Files are grouped by folder and each folder counts as a disc, so three folders among the
    // targets give a disc total of 3.
    const auto groups = metasGroupedByFolder(*hub_.model().snapshot(), rows);
    const std::int64_t files = std::int64_t(rows.size());
    const std::int64_t discs = std::int64_t(groups.size());
    AutoNumberingWindowController dialog(hub_.preferences(), hub_.hostWindow());
    // The totals offered are every target file and every folder.
    dialog.setTrackTotal(files);
    dialog.setDiscTotal(discs);
    if (run(dialog) != 1)
        return;
    // The settings are read back with the same totals; numberedMetas returns the old and new
    // records as the two lists the write takes.
    VLNumberingWriteLists lists = numberedMetas(groups, dialog.loadSettings(files, discs));
    hub_.startTagWrite(std::move(lists.metas), std::move(lists.metasWrite));
}

// ---- Extended Tags
// --------------------------------------------------------------------------------

void ConverterCommands::extendedTags() {
    const VLRowSet rows = hub_.targetIndexes();
    if (rows.empty())
        return;
    // The targets by file: the list may change while the window is open (files added, a reload,
    // a sort), and the edits go to the rows the files have when it closes.
    std::vector<VLFileKey> targets;
    QStringList targetPaths;
    // A record without a file key is still shown by path in the window but cannot be found again
    // when it closes.
    for (const CVLMetaData& meta : hub_.model().metas(rows)) {
        if (std::optional<VLFileKey> key = fileKeyOf(meta))
            targets.push_back(*key);
        targetPaths.append(vlbridge::infoGetFilepath(meta));
    }
    ExtendedTagsWindowController dialog(hub_.model(), hub_.preferences(), hub_.hostWindow());
    dialog.loadFields(hub_.model().combinedMeta(rows));
    dialog.setTargetFiles(targetPaths);
    dialog.setFileViewController(hub_.fileViewController());
    // Only the save response writes; any other close drops the edits.
    if (run(dialog) != ExtendedTagsWindowController::saveResponse)
        return;
    // With one target the window can move between files and keeps the edits of each; those cached
    // edits are written as they stand and the rest of the command is skipped.
    if (rows.size() < 2 && dialog.didNavigate()) {
        const auto [cachedRows, cachedMetas] = dialog.cachedUpdatesForWrite();
        if (!cachedRows.empty())
            hub_.writeMetas(cachedRows, cachedMetas, false);
        return;
    }
    // One target: the file shown now, as the window may have moved to another.
    if (rows.size() < 2) {
        targets.clear();
        // No file shown leaves targets empty, which ends the command below.
        if (dialog.shownFile())
            targets.push_back(*dialog.shownFile());
    }
    // The kept files are looked up in a fresh snapshot, giving the rows they have now, not when
    // the window opened.
    const VLRowSet rowsNow = rowsOfFiles(*hub_.model().snapshot(), targets);
    if (rowsNow.empty())
        return;  // the files have left the list
    hub_.writeEditedMeta(rowsNow, dialog.makeMeta(true), false, VLTagWriteKind::other);
}

}  // namespace

void registerConverterCommands(VLMainViewController& hub, const VLTagCommandHooks& hooks) {
    // Every handler captures the same shared object, so it lives as long as the hub keeps any of
    // the handlers.
    const auto commands = std::make_shared<ConverterCommands>(hub, hooks);
    // add binds a member function to the shared object; the handler ignores the sender, and no
    // enabling check is passed with it.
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
