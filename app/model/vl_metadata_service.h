// The model of the loaded files, and the application's only way into the tag engine.
//
// It keeps an ordered list of tag records (one per file), a look-up from a file's path to its
// row, the narrower list that the current filter lets through, and the payload store that holds
// the covers and binary items of every loaded record. It reads, writes and removes tags, edits
// fields of records, filters, loads folders and orders the rows.
//
// State and threads. The lists and indexes form one immutable snapshot (vl_model_snapshot.h)
// that is published whole after every change; the row look-ups read the current snapshot and
// never wait for a change. Every engine call and every change of the lists runs under the write
// lock, so at most one of them runs at a time; a load or reload holds it for its whole run and
// reads its files on all cores meanwhile. A record that a published snapshot holds is never
// changed: reading a file again, renaming it or moving its folder makes a fresh record that takes
// the old one's place in the next snapshot (and readTags points the caller's handle at it).
//
// Paths are absolute file paths as the file system gives them; records keep them as given, the
// indexes compare their NFC forms. Rows are rows of the visible list (the filtered list while a
// filter is in force) unless said otherwise; rows outside it are skipped.
#pragma once

#include <sys/stat.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "model/vl_file_info.h"
#include "model/vl_model_interfaces.h"
#include "model/vl_model_snapshot.h"
#include "model/vl_tag_undo_state.h"
#include "settings/vl_field_mapping_config.h"

class Preferences;
class VLProgress;
struct swept_kept_version;

// Posted by the main window after it ran a filter; the file list reloads from the visible list.
// The model itself never posts it.
inline constexpr char VLMetadataFilteredFilesNotification[] = "MetadataFilteredFiles";

// A set of rows, in ascending order.
using VLRowSet = std::set<std::int64_t>;

// One step of moving rows: take the record at `from` out, then insert it at `to`, counted in the
// list without it.
struct VLRowMove {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

struct VLTotals {
    std::int64_t sizeBytes = 0;
    std::int64_t lengthSeconds = 0;
    bool operator==(const VLTotals&) const = default;
};

// Both lists in a new order, computed from the snapshot of `generation` and not yet published.
struct VLSortedOrder {
    std::uint64_t generation = 0;
    std::vector<CVLMetaData> metadatas;
    std::vector<CVLMetaData> metadatasFiltered;
};

class VLMetadataService {
public:
    // Two backslashes: the values of one field shown or edited as one text.
    static const QString& multipleFieldsSeparator();
    // The sort key that shuffles the rows instead of sorting them.
    static const QString& randomizeSortKey();
    // The 21 lower-case audio extensions that loading collects.
    static const QStringList& supportedAudioExtensions();

    // The one model of the application, over Preferences::shared(), made on first use.
    static VLMetadataService& shared();

    // A model reading its settings from `preferences`. Hands the stored ID3v2 version and field
    // mappings to the engine (setEngineSettings), which keeps them process-wide.
    explicit VLMetadataService(Preferences& preferences);
    ~VLMetadataService();
    VLMetadataService(const VLMetadataService&) = delete;
    VLMetadataService& operator=(const VLMetadataService&) = delete;

    CVLMetaDataStore& metaDataStore() { return metaDataStore_; }
    // The Doppler music player exists only on macOS: its refresh attribute is never set.
    bool isDopplerAvailable() const { return false; }

    // ---- Snapshots and row look-ups (no waiting) -------------------------------------------

    std::shared_ptr<const VLModelSnapshot> snapshot() const;
    std::uint64_t generation() const { return snapshot()->generation; }
    bool isFiltered() const { return snapshot()->isFiltered; }
    std::optional<QString> filterString() const { return snapshot()->filterString; }
    // The number of visible rows.
    std::int64_t count() const { return std::int64_t(snapshot()->visible().size()); }

    std::optional<CVLMetaData> meta(std::int64_t row) const;
    std::vector<CVLMetaData> metas(const VLRowSet& rows) const;
    std::optional<std::int64_t> index(const QString& filePath) const;
    // File URLs made from the records' "path" fields.
    QList<QUrl> urls(const VLRowSet& rows) const;
    VLRowSet indexes(const QStringList& filePaths) const;
    // The model's record of the file a record stood for when it was taken (see
    // listedRecordLocked): the record itself while the model holds it, else the one that took
    // its place since (a read back, a rename or move of the file by this program or another) when
    // the model holds that; none when the file left the model. Any thread, without waiting.
    std::optional<CVLMetaData> listedRecordOf(const CVLMetaData& meta) const;
    // Sum of "file_size_bytes" (0 where it is no whole number) and of the lengths in seconds.
    VLTotals totals(const VLRowSet& rows) const;

    // ---- Changing the lists (under the write lock) -------------------------------------------

    // Removes the rows' records from the model (not the files). While filtered, each record is
    // removed from both lists by identity, so of two rows with the same path only the one named
    // goes.
    void removeMetas(const VLRowSet& rows);
    // Reorders the visible list; while filtered only the filtered list.
    void moveMetas(const std::vector<VLRowMove>& moves);
    // Empties both lists; keeps the filter in force and, in the store, the cover payloads of
    // copied tags (see setPastedCoversSource).
    void removeAll();
    // This program renamed or moved a file: its record takes the new path's name and folder (as
    // given, not normalised) and the file's current dates and size; it keeps the state of its
    // last read, so the next write reads the file again first. Another row at the new path
    // stood for the file the move replaced and leaves the list, so no two rows name one path.
    // The visible row (the full list's row for a file filtered out), or nothing when the file is
    // not loaded. The folder watching's later report of the same move is then ignored (see
    // followReportedMove).
    std::optional<std::int64_t> updatePath(const QString& from, const QString& to);
    // The folder watching reports that the item at `from` is now at `to`. A report of a move
    // this program made and told the model of (updatePath, updatePathOfRecord, within the last
    // minute) is ignored: it arrives late, when the path may already name another row that a
    // later rename put there. So is one whose row at `from` stands for the very file there now
    // (by identity): a write has followed the moved files already, and the row's file did not
    // move. Any other report is another program's move, followed as updatePath follows one; so
    // is the report of this program's move that comes before the program told the model of it
    // (the program's update then finds the row where the report took it).
    std::optional<std::int64_t> followReportedMove(const QString& from, const QString& to);
    // A folder was renamed or moved: every record below it (not in a folder whose name merely
    // begins alike) takes the new folder path and its file's dates and size. The visible rows
    // changed.
    VLRowSet updateFolderPath(const QString& from, const QString& to);
    // This program renamed or moved a file: the caller's handle `meta` is pointed at a fresh
    // record with the new path's name and folder and the file's dates and size, which takes the
    // place of the model's record of the file (see listedRecordLocked: the newest read of the
    // file, whichever handle it was read through, and wherever the folder watching took the row
    // meanwhile). Another row at the new path leaves the list, as for updatePath. The visible
    // row (as updatePath), or nothing when the file is not loaded.
    std::optional<std::int64_t> updatePathOfRecord(CVLMetaData& meta, const QString& to);

    // Another program moved a file onto the path. A record there that stood for the file it
    // replaced follows that file when it is still in the folder (the moves of a swap reported
    // late), else stands for no file any more and leaves both lists; only when a record came
    // to the path with the file now there (a file saved in place has no row of its own).
    // Whether the lists changed.
    bool settleRecordsAt(const QString& path);

    // Sets the file-information fields of a record the caller owns from the file's attributes;
    // unchanged when they cannot be read.
    static void setFileInfo(const QString& filePath, CVLMetaData& meta);

    // ---- Reading, writing and removing tags (under the write lock) ---------------------------

    // Reads the loaded files again (tags and stream information) on all cores, each into a fresh
    // record that replaces its old one. Paths not visible are skipped; a cancel starts no new
    // file and keeps every finished one. Engine failures are not reported.
    void reloadFiles(const QStringList& filePaths, VLProgress* progress);
    // Reads the tags of one file into a fresh copy of `meta` (stream information kept), with
    // fresh file-information fields; the copy replaces `meta` in the model and `meta` is pointed
    // at it. Throws std::filesystem::filesystem_error when the file cannot be opened for reading
    // or is no regular file, VLMetadataError::cannotRead when the engine fails; then nothing
    // changes.
    void readTags(const QString& filePath, std::uint64_t subsong, CVLMetaData& meta);
    // Writes the record's tags to the file, keeping its modification date when the user asked
    // for it. `coverSettings`, when given, are applied to every cover of a copy of the record
    // before it is written (the record itself stays as it is). Throws
    // std::filesystem::filesystem_error when the file cannot be opened for reading and writing
    // or is no regular file (the engine is not called), VLMetadataError::cannotWrite when the
    // engine fails.
    void writeTags(const QString& filePath, std::uint64_t subsong, const CVLMetaData& meta,
                   const VLCoverSettings* coverSettings = nullptr);
    // Removes the tag kinds of "TagTypeMP3Remove"; errors as writeTags with cannotRemove.
    void removeTags(const QString& filePath, std::uint64_t subsong);

    // ---- Writes that keep what others changed, and their undo (under the write lock) ----------

    // Each reaches the file that `meta` stands for where that file is now: one another program
    // renamed, or swapped with another, is followed (`meta` then names its new path), and one
    // whose path now holds another listed file is not written (VLMetadataError::
    // renamedOrReplaced).

    // Writes `edited`, an edit made on `base`, to the file, then reads the file back into a fresh
    // record that takes the place of `meta` (the model's latest record of the file) as readTags
    // does. When the file has changed since `meta` was read, it is read again first. With
    // VLTagWriteScope::changes the record written is the file's record as it is now with what
    // `edited` changes of `base` (see rebasedChanges); when nothing changed the file since `base`
    // was read, that is `edited` itself. `state` receives what its undo needs: what the file held
    // just before the write and, once written, what it held just after; it is filled as far as
    // the call got, also when it throws (a state marked changed must be kept for undo). Errors as
    // writeTags; a failed read back as readTags. Throws VLKeptBytesRefused, the file untouched,
    // when the temporary folder refuses the bytes kept for an exact undo (as do the removal and
    // the restore that keeps what it changed).
    void writeTagChanges(const QString& filePath, std::uint64_t subsong, const CVLMetaData& edited,
                         const CVLMetaData& base, CVLMetaData& meta, VLTagWriteScope scope,
                         VLTagUndoState& state, const VLCoverSettings* coverSettings = nullptr);
    // removeTags, then a read back into `meta`; `state` as for writeTagChanges.
    void removeTagsForUndo(const QString& filePath, std::uint64_t subsong, CVLMetaData& meta,
                           VLTagUndoState& state);
    // Takes back what the state's write or removal changed, then reads the file back into `meta`.
    // A file still as the change left it (same state, or the same tag bytes) gets back its old
    // tag bytes; otherwise only what the change did is taken back and what another program
    // changed since stays: where the file's tags split into kinds (MP3, WavPack, Musepack, FLAC,
    // WAV), each kind the change touched comes back from its own bytes before the change with the
    // other program's changes to it on top, and every other kind stays as the file holds it; in
    // the other formats the items that still hold what the change put there get back their old
    // values (the log names the file) and the file keeps the ID3v2 version it has now. Nothing for
    // a state whose change never reached the file. Errors as writeTags.
    void restoreTags(const QString& filePath, std::uint64_t subsong, const VLTagUndoState& state,
                     CVLMetaData& meta);
    // restoreTags that keeps in `undone` what the restore changed, so that a later restore of
    // `undone` takes it back in turn (a redo after an undo, an undo after that redo): the file as
    // it was just before, its tag bytes and the read back. `undone` is marked changed only when
    // the restore wrote to the file, and is filled as far as the call got, also when it throws.
    void restoreTags(const QString& filePath, std::uint64_t subsong, const VLTagUndoState& state,
                     CVLMetaData& meta, VLTagUndoState& undone);

    // Where the file that `meta` stands for is now, found as a write finds it, for a move of
    // the file right after: `filePath` while it holds the file, else where another program
    // renamed it to (`meta` is pointed at the model's record of that path). Throws
    // VLMetadataError::renamedOrReplaced when the path holds another listed file instead. A file
    // that is nowhere to be found is answered by its given path.
    QString followFile(const QString& filePath, CVLMetaData& meta);

    // Whether the file at the path is in `state` (a file-state text, see fileStateText) or in a
    // state the model read of that file after it, step by step (its own writes read back, their
    // undos): no change the model did not see came between. Waits for the write lock.
    bool leadsToFileNow(const std::string& state, const QString& filePath);

    // Notes that a run of this program has just put the file at the path back in its place,
    // where one of its steps had put another file (an item a Replace set aside, back after the
    // undo of that Replace).
    void notePutBackFile(const QString& filePath);
    // Whether the file at the path is one that notePutBackFile noted there, and not the file
    // read in `state` (by identity): a step whose undo left that other file at the path never
    // wrote this one. False when `state` names no file.
    bool holdsPutBackFileInPlaceOf(const QString& filePath, const std::string& state);

    // Called under the write lock right before a write, removal or restore looks for its file,
    // with the path it was given; tests move files there as another program would mid-run. Set
    // while no command runs.
    void setBeforeFileChangeHook(std::function<void(const QString& filePath)> hook) {
        beforeFileChangeHook_ = std::move(hook);
    }

    // The file's creation date, where the file system reports one.
    static std::optional<VLFileTime> creationDate(const QString& filePath);
    // The modification date, when "PreserveFileModificationDate" is on.
    std::optional<VLFileTime> modificationDateToPreserve(const QString& filePath) const;

    // ---- Pending cover settings of the tag panel ---------------------------------------------

    // Set by the tag panel; handed by the hub to the write of the panel's edit record only, and
    // cleared when that write has ended.
    VLCoverSettings pendingCoverSettings() const;
    void setCommonCoverType(std::optional<VLCoverType> type);
    void setCommonCoverDescription(std::optional<QString> description);
    void setCommonCoverAdjustAction(std::shared_ptr<const VLCoverAdjuster> action);
    void clearPendingCoverSettings();

    // ---- Field edits and combined values (records the caller owns) ---------------------------

    // Replaces the field by the values of the text split at the separator; an empty text
    // removes it (unless keepEmpty, which keeps one empty value).
    static void setValue(CVLMetaData& meta, const QString& field, const QString& value,
                         bool keepEmpty = false);
    // Fills `target` with the fields of `original` changed by those of `edited`: "< blank >" or
    // an empty value removes a field, "< keep >" keeps the original's field, any other value
    // replaces its values (see vlfields::setValuesInPlace: a field whose values stay the same is
    // left as it is, a changed one keeps its place and spelling, a new one goes at the end). The
    // covers are the edited record's when `mergeCovers`, else the original's; the binary items
    // always the original's.
    static void applyChanges(const CVLMetaData& edited, const CVLMetaData& original,
                             CVLMetaData& target, bool mergeCovers);
    // The record to write into a file that changed since `base` was read: `current` (the file as
    // it is now) with each field whose values `edited` changes, adds or removes against `base`
    // set as `edited` has it (in its place in `current`, see vlfields::setValuesInPlace), and
    // `edited`'s covers or binary items where they differ from `base`'s; everything else as
    // `current` has it. Information fields are `edited`'s.
    static CVLMetaData rebasedChanges(const CVLMetaData& edited, const CVLMetaData& base,
                                      const CVLMetaData& current);
    // One record for the rows: the first row's record with "< keep >" in every field that some
    // row lacks or holds with other values; fields sorted by name.
    CVLMetaData combinedMeta(const VLRowSet& rows) const;

    // ---- Filtering ---------------------------------------------------------------------------

    // The filter language; without one no expression parses.
    void setFilterParser(std::shared_ptr<const VLRecordFilterParser> parser);
    // Unfilters, then, for a non-empty expression that parses, lets through the records of the
    // full list that match it. A bad expression leaves every file visible.
    void filter(const std::optional<QString>& expression);

    // ---- Loading and sorting -----------------------------------------------------------------

    // The supported audio files among the paths: folders (told by stat; links to folders below
    // them are not followed) are walked recursively, hidden entries included, in the file
    // system's order; any other existing entry is taken by its extension alone (a folder named
    // Live.mp3 below a given folder too). Without duplicates, in the order found; stops early,
    // with what it has, when the progress is cancelled. The walk removes what killed writes left
    // in the program's private folders (core/private_folder.h); a new version it keeps for the
    // user instead, as the song it was written for changed since, is added to `keptForUser`.
    static QStringList enumerateFolder(const QStringList& paths,
                                       const VLProgress* progress = nullptr,
                                       std::vector<swept_kept_version>* keptForUser = nullptr);
    // Reads the files into new records appended after the loaded ones, in the given order when
    // `keepGivenOrder`, else ordered by their file URLs' text. Reads on all cores (see
    // setLoadThreadCount); a cancel starts no new file and keeps every finished one. A file that
    // cannot be read still gets its row; an entry that is no regular file (a FIFO, a device, a
    // folder) is never opened and gets its row with the name fields only.
    void loadFiles(const QStringList& filePaths, VLProgress* progress, bool keepGivenOrder);
    // Threads of a load or reload; 0 (the default) is one per core.
    void setLoadThreadCount(int threads) { loadThreads_.store(threads); }

    // Orders both lists by the format string `key` (collated by the current locale, numbers by
    // value, case ignored; stable both ways) or, for randomizeSortKey(), shuffles each list on
    // its own. Waits for a running load or write.
    void sort(const QString& key, bool ascending);
    // The order sort() would publish, computed from the current snapshot without waiting.
    VLSortedOrder sortedOrder(const QString& key, bool ascending) const;
    // Publishes an order computed by sortedOrder(); refused (false) when the model has changed
    // since, so that the caller sorts again.
    bool publishSortedOrder(const VLSortedOrder& order);

    // The covers of copied tags that removeAll() keeps in the store.
    void setPastedCoversSource(std::shared_ptr<const VLPastedCoversSource> source);

    // ---- The engine's process-wide settings --------------------------------------------------

    // Puts the ID3v2 version written ("TagID3v2Type": 3, 1 or 0) and the field-mapping list
    // (one replacement of the whole list) in force in the engine. When nothing holds the write
    // lock this happens before the call returns. While a load, write or removal holds it, the
    // values wait in the model (a later call replaces waiting ones) and reach the engine when
    // that operation releases the lock, before any later engine call: one operation never sees
    // them change half-way (a write would mix the frames of one version with the header of
    // another, a load the rules of two lists). Main thread; never waits.
    void setEngineSettings(qint64 id3v2Type, const VLFieldMappingList& mappings);

    // ---- A step's read-backs, gathered ------------------------------------------------------

    // A step that writes many files gathers the read-backs of its files into one next state of
    // the model instead of copying the whole list for each file: the calling thread (the step's
    // worker) sees that state at once, everyone else once it is published, which happens when
    // the step ends (endGatheredReadBacks), when it publishes them itself (before a question
    // about a file, say), after a fraction of a second, and before any other change of the
    // model. One step gathers at a time; a second one meanwhile writes as without.
    void beginGatheredReadBacks();
    void publishGatheredReadBacks();
    void endGatheredReadBacks();

private:
    struct EngineSettings {
        qint64 id3v2Type = 0;
        VLFieldMappingList mappings;
    };
    // Holds the write lock for one operation; hands waiting engine settings over right after
    // taking it and right before releasing it.
    class WriteLock {
    public:
        explicit WriteLock(VLMetadataService& service);
        ~WriteLock();
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;

    private:
        VLMetadataService& service_;
    };

    static void handToEngine(const EngineSettings& settings);
    // The bodies of readTags (into `fresh`, not published), writeTags and the capture of the
    // undo state; the write lock is held.
    // `use`, when given, is handed the descriptor and status of the check before the read.
    void readTagsLocked(
        const QString& filePath, std::uint64_t subsong, CVLMetaData& fresh,
        const std::function<void(int descriptor, const struct stat& status)>& use = nullptr);
    // `probed`: the caller has just checked the file for writing. `form`: the tag kinds and
    // ID3v2 version to write in place of the settings'.
    struct VLTagWriteForm {
        std::optional<std::int64_t> tagKinds;
        std::optional<qint64> id3v2Type;
    };
    void writeTagsLocked(const QString& filePath, std::uint64_t subsong, const CVLMetaData& meta,
                         const VLCoverSettings* coverSettings, bool probed = false,
                         const VLTagWriteForm& form = {});
    void removeTagsLocked(const QString& filePath, std::uint64_t subsong, bool probed = false);
    // Fills the state's record (`lastRead` itself when the file is as it was when that was read:
    // same size, modification and status-change times, device and inode; else a fresh read), tag
    // bytes and ID3v2 version, read through the check for writing that the write after it then
    // needs no more of. Throws the check's file error, and VLKeptBytesRefused when the temporary
    // folder refuses the tag bytes (the change must not go ahead then).
    void captureBeforeLocked(const QString& filePath, std::uint64_t subsong,
                             const CVLMetaData& lastRead, VLTagUndoState& state);
    // Reads the file into a fresh record that takes the place of `meta`; with a state, notes it
    // there as what the change left.
    void readBackLocked(const QString& filePath, std::uint64_t subsong, CVLMetaData& meta,
                        VLTagUndoState* state);
    void restoreExactlyLocked(const QString& filePath, std::uint64_t subsong,
                              const VLTagUndoState& state);
    // Whether it wrote to the file. `nowBytes`: the file's tag bytes now, when already read.
    bool restoreItemsLocked(const QString& filePath, std::uint64_t subsong,
                            const VLTagUndoState& state, const CVLMetaData& now,
                            std::optional<int> id3v2VersionNow,
                            const std::optional<VLTagBytes>& nowBytes = std::nullopt);
    // The item-by-item restore tag kind by tag kind (vl_metadata_service_kinds.cpp): each kind
    // of the file from its own bytes before and after the change and now. Whether it wrote to
    // the file; nothing, the file untouched, when the file's tags do not split into kinds or the
    // kept bytes do not fit its audio data. Errors as writeTags, the file untouched.
    std::optional<bool> restoreKindsLocked(const QString& filePath, std::uint64_t subsong,
                                           const VLTagUndoState& state, const CVLMetaData& now,
                                           const std::optional<VLTagBytes>& nowBytes);
    // One kind that MP3 files carry (`mask`: ID3v2, APE or ID3v1), its bytes before and after the
    // change (null where the file lacked it) and now: the bytes before with the changes from after
    // to now done to them. Empty when the kind holds nothing any more, nothing when that cannot
    // be worked out.
    std::optional<std::string> replayKindLocked(std::int64_t mask, const std::string* before,
                                                const std::string* after, const std::string& now);
    // The undo of a removal over another program's write: the file as it was before the removal
    // (its kept bytes), with the other program's changes written into it, takes the file's place.
    // False, the file untouched, when the kept bytes no longer fit the file's audio data; the
    // file's error, the file untouched, when it cannot be written now.
    bool restoreRemovedOverKeptBytesLocked(const QString& filePath, std::uint64_t subsong,
                                           const VLTagUndoState& state, const CVLMetaData& now,
                                           std::optional<int> id3v2VersionNow);
    // Points `meta` at `fresh`, a new read of its file, which takes the place of the model's
    // record of that file (see listedRecordLocked); every other row that names the same file
    // under another path (a link to it) takes what it holds too, under its own path.
    void replaceInModel(CVLMetaData& meta, const CVLMetaData& fresh);
    // The model's record of the file a handle stands for: the handle's own record while the
    // model holds it, else the record that took its place since (a read back, a rename or a
    // move of the file), if the model holds that. A handle kept across other commands, and one
    // whose record the folder watching moved meanwhile, so reaches its file's row.
    std::optional<CVLMetaData> listedRecordLocked(const CVLMetaData& meta) const;
    // Notes that `by` took the place of `replaced` as the record of the same file.
    void noteSuccessorLocked(const CVLMetaData& replaced, const CVLMetaData& by);
    // The other rows that name the file just read into `fresh` (identified before the read by
    // `identityBefore`) under another path, and where that path leads to the same file now,
    // take what `fresh` holds; the snapshot `next` is changed, whether it changed is answered.
    bool showInOtherRowsOfFileLocked(VLModelSnapshot& next, const CVLMetaData& fresh,
                                     const std::string& identityBefore);
    // Notes the files that more than one row names (their identities), for showInOtherRows.
    void noteFilesListedTwiceLocked(const VLModelSnapshot& snapshot);

    // The path of the file the record stands for, told by its identity (the device and inode of
    // its last read; `knownState`'s when the record has none), for a write right after: the
    // given path while it holds that file; else where the file is now (where the list followed
    // it, or in the path's folder), `meta` then pointed at a record of that path that takes its
    // place in the model. Throws VLMetadataError::renamedOrReplaced when the file is not found
    // and the path holds another listed file. A path whose file is gone, or holds a new version
    // that another program saved there, is given back as it is.
    QString followFileLocked(const QString& filePath, CVLMetaData& meta,
                             const std::string& knownState = {});
    QString moveRecordLocked(CVLMetaData& meta, const QString& to, const std::string& identity);
    bool settleRecordsAtLocked(const QString& path);
    // Whether the full list's record at the path stands for the file there now, by identity.
    bool holdsItsFileLocked(const QString& path) const;
    // The identity the file read with this state has now: the identity of the newest state
    // the model read of that file since (a write through a temporary file gives the file a new
    // inode).
    std::string newestIdentityLocked(std::string state) const;
    // Notes that `after`, a read the model has just made, is the file of `before` as it is now.
    // Every new state is noted, the identity changed or not: a write in place keeps the inode
    // but changes the state, and a later write may then give the file a new inode, which every
    // older state of the file must lead to.
    void noteNextStateLocked(const CVLMetaData& before, const CVLMetaData& after);
    // Hands the waiting settings over, if any; engineSettingsMutex_ and the write lock are held.
    void handOverWaitingEngineSettings();

    struct LoadContext;

    // Puts `fresh` in the place of `old` in `next`, drops every other record at fresh's path
    // (the file the move replaced), and publishes; the visible row of `fresh`. Write lock held.
    std::optional<std::int64_t> publishMovedRecord(VLModelSnapshot next, const CVLMetaData& old,
                                                   const CVLMetaData& fresh);
    // The moves this program made, kept until the folder watching reports them (or a minute
    // has passed); the write lock is held.
    void noteOwnMoveLocked(const QString& from, const QString& to);
    bool takeOwnMoveLocked(const QString& from, const QString& to);
    std::optional<std::int64_t> updatePathLocked(const QString& from, const QString& to);

    // Publishes the next state under a new generation; the write lock must be held.
    void publish(VLModelSnapshot next);
    // Whether this thread gathers read-backs now (see beginGatheredReadBacks).
    bool gathersHere() const;
    // Publishes the read-backs gathered, if any; the write lock must be held.
    void publishGatheredLocked();
    VLModelSnapshot copyOfCurrent() const;
    // Whether the current full list holds this very record.
    bool isInModel(const CVLMetaData& meta) const;
    LoadContext makeLoadContext(std::size_t files);

    Preferences& preferences_;
    CVLMetaDataStore metaDataStore_;
    std::mutex writeMutex_;
    // Guards waitingEngineSettings_ and orders its hand-over with the release of writeMutex_, so
    // that settings left waiting are always seen by the holder's release.
    std::mutex engineSettingsMutex_;
    std::optional<EngineSettings> waitingEngineSettings_;
    // A file's state to its state in the next read that the model made of it; keyed by whole
    // states, since a freed inode number may go to another file (under the write lock).
    std::unordered_map<std::string, std::string> identitySuccessors_;
    // By path key, the identity of the file that notePutBackFile noted there (under the write
    // lock).
    std::unordered_map<QString, std::string> putBackFiles_;
    // Identities of files that more than one row names (a link and its target, or a file loaded
    // under two paths); noted by loads, under the write lock.
    std::unordered_set<std::string> filesListedTwice_;
    // By each record the model replaced with another record of the same file, the newest record
    // of that file: `replaced` is kept weakly, so that an address the system gives out again is
    // never taken for it, and `newest` is moved on whenever that record is replaced in turn
    // (`replacedBy_` lists the records each newest one stands for). Under the write lock.
    struct Successor {
        std::weak_ptr<const void> replaced;
        std::weak_ptr<meta_data::IMetaData_v2> newest;
    };
    // Guards the two maps below, which are changed under the write lock and also read without
    // it (listedRecordOf).
    mutable std::mutex successorsMutex_;
    std::unordered_map<const void*, Successor> successors_;
    std::unordered_map<const void*, std::vector<const void*>> replacedBy_;
    std::size_t successorsKept_ = 0;  // entries after the last sweep of expired ones
    std::function<void(const QString&)> beforeFileChangeHook_;
    // The published snapshot. Its lock is held only to copy or swap the pointer, so readers
    // never wait for a change of the model.
    mutable std::mutex currentMutex_;
    std::shared_ptr<const VLModelSnapshot> current_;
    // The next state gathered from a step's read-backs, seen by the gathering thread alone until
    // published (see beginGatheredReadBacks). The pointers under currentMutex_; the state itself
    // changed by the gathering thread alone, under the write lock.
    std::shared_ptr<VLModelSnapshot> gathered_;
    std::thread::id gatheringThread_;
    std::chrono::steady_clock::time_point gatheredSince_;
    std::atomic<int> loadThreads_{0};
    struct OwnMove {
        QString fromKey;
        QString toKey;
        std::chrono::steady_clock::time_point when;
    };
    std::deque<OwnMove> ownMoves_;  // under the write lock

    mutable std::mutex settingsMutex_;  // the pending cover settings and the installed services
    VLCoverSettings pendingCoverSettings_;
    std::shared_ptr<const VLRecordFilterParser> filterParser_;
    std::shared_ptr<const VLPastedCoversSource> pastedCoversSource_;
};
