// The program's private folders beside the user's files: ".velora-XXXXXX" (mode 0700), where a
// save writes a file's new version, and where a copy or a move to another file system builds
// its copy before it takes the target's name.
//
// Each folder is known as the program's by its marker: a file beside it with the folder's name
// and ".txt" (".velora-AbC123.txt"), which appears, with its whole text and locked, before the
// folder is made, and goes only after the folder has gone. It records what the folder holds
// (its use and the name of the item it serves) and, for a folder kept for the user, that it is
// kept. Its lock (flock), held by the maker as long as it works in the folder, tells a sweep
// whether the maker still runs. A folder without a marker is the user's, whatever its name.
// None of these functions throws.
#pragma once

#include "core/in_place_copy.h"

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What a private folder holds, as its marker records it.
enum class private_folder_use {
    // The temporary file of a save of the item (its new version, or after the exchange the
    // item's previous version), named as stream_io::TemporaryFileNameFor names it.
    replacement,
    // A copy's or a move's temporary file, named as the item.
    copy,
    // A folder or link that a move to another file system copies, named as the item.
    entry,
};

// A private folder made by this process: its path, and the descriptor of its marker, which
// holds the lock (-1 once released).
struct private_folder {
    std::string path;
    int lock = -1;

    bool made() const { return !path.empty(); }
};

// The path with symbolic links resolved, or the path itself when it cannot be resolved.
std::string ResolvedPath(const std::string& path);

// The folder part of a path ("." without a slash, "/" for an item of the root).
std::string FolderOf(const std::string& path);

// Makes a marked private folder in `folder` for the item named `item`, with its lock taken.
// Not made (errno set) when the folder refuses it.
private_folder MakePrivateFolder(const std::string& folder, private_folder_use use,
                                 const std::string& item);

// Records in the marker that the folder holds the only version left of its item: no sweep
// removes it while it holds anything. True when recorded.
bool MarkPrivateFolderKept(const private_folder& folder);

// Records in the marker, before a save writes the new version in the folder into the item's own
// file (a file with more than one name), which file that is (its inode) and the plan of the copy
// (see in_place_copy.h). A sweep that finds the folder after its maker died or failed settles
// the copy (see RemoveStalePrivateEntry). True when recorded.
bool MarkPrivateFolderCopyingInto(const private_folder& folder, ino_t inode,
                                  const in_place_copy::plan& plan);

// Why a new version stays in its private folder for the file it was being written into.
enum class kept_because {
    // The write stopped part-way and could not be finished (yet): the file holds part of its new
    // version.
    incomplete,
    // The file is neither its old version nor its new one, nor as a stopped write leaves it
    // (another program changed it since, or a marker of an earlier version of the program cannot
    // tell): the file and its new version stay as they are, for the user to choose.
    undecided,
};

// A new version kept for the file it was being written into.
struct kept_new_version {
    std::string path;
    kept_because why = kept_because::incomplete;
    // The system's error of the last step tried on the file, 0 when none failed.
    int error = 0;
};

// A new version that a sweep kept for the user, with the path of the file it was written for.
struct swept_kept_version {
    std::string item_path;
    kept_new_version kept;
};

// Notes that the new version in `folder`, marked kept after a write into the file (`device`,
// `inode`) failed part-way, waits for that file: SettleKeptVersionsOf settles it before the next
// write into the file, whichever of its names that write uses.
void NoteKeptNewVersion(const private_folder& folder, dev_t device, ino_t inode,
                        const kept_new_version& kept);

// Before a write into the file at `path` (links resolved by the caller): removes what killed
// writes left beside it (RemoveStalePrivateFolders), then settles again every new version that
// this process knows waits for the file, under any of its names (see RemoveStalePrivateEntry).
// Answers the one that still waits: the file may hold part of it, and no write may go into the
// file before it is settled.
std::optional<kept_new_version> SettleKeptVersionsOf(const std::string& path);

// Removes the folder, which must be empty again (its own files taken out by its user), then
// its marker; then releases the lock. A folder that holds anything else stays, marked.
void RemovePrivateFolder(private_folder& folder);

// Releases the lock and leaves the folder and its marker on disk.
void ReleasePrivateFolder(private_folder& folder);

// Whether a name is one MakePrivateFolder gives (".velora-" and six letters or digits). Only
// a quick sieve: what decides is the marker.
bool IsPrivateFolderName(const std::string& name);

// Whether a name is that of a private folder's marker (such a name and ".txt").
bool IsPrivateFolderMarkerName(const std::string& name);

// Whether the item at `path` is a private folder of this program: a folder of such a name
// with its marker beside it.
bool IsPrivateFolder(const std::string& path);

// Removes the private folders beside the file at `path` (symbolic links resolved) whose maker
// is gone, and the markers whose folder is gone (see RemoveStalePrivateEntry). A folder is
// listed again only when another program has changed it since it was last swept, or made a
// private folder or marker in it at any moment since, during a change of this process's own too
// (see own_folder_change), or when the last sweep met something that may go stale meanwhile (a
// private folder of another process at work, a write into a file whose writer is at work): so a
// step that writes every file of a folder lists it once, not once per file.
void RemoveStalePrivateFolders(const std::string& path);

// Held over a change that this process makes to folders (a private folder made or removed, a
// file exchanged with its new version, a rename) that leaves in them no private folder or marker
// of a maker that may be gone: a folder that nobody changed since its last sweep is taken as
// still swept after the change, so that the change alone does not call for a new listing. A
// folder another program changed meanwhile is listed by the next sweep. The changes of this kind
// and the sweeps of the process are made one at a time (the holder must not sweep nor make or
// remove a private folder meanwhile). A folder it cannot open is only changed.
//
// Whether nobody else changed a folder is known from the folder's looks outside the change, and
// from the kernel's notices of the entries made in it (whoever makes them) since it was listed:
// a private folder or marker another process makes at any moment, during the change included,
// makes the next sweep list the folder. A folder on a file system whose changes are not all told
// to this machine is not remembered as swept.
class own_folder_change {
public:
    explicit own_folder_change(const std::vector<std::string>& folders);
    ~own_folder_change();
    // Notes an entry (a private folder or its marker) that the change makes in its folders: a
    // notice of it is no change by another process.
    void makes(const std::string& name);
    own_folder_change(const own_folder_change&) = delete;
    own_folder_change& operator=(const own_folder_change&) = delete;

private:
    struct folder {
        int descriptor = -1;
        // Whether it looked as it did when it was last swept, before the change.
        bool swept = false;
    };
    std::unique_lock<std::mutex> lock_;
    std::vector<folder> folders_;
    std::vector<std::string> own_names_;
};

// Looks at one entry `name` of `folder` that a folder walk met: a private folder or a marker.
// Removes them when their maker is gone, with the files inside that the program put there, and
// only when nothing else is inside: a save's temporary file only while the file it was made for
// stands in its place, a copy's temporary file or a moved link always; a folder being moved
// and a folder kept for the user with its file in it never.
//
// A save that was writing its new version into the file itself (its maker killed, or failed
// part-way and kept the folder) is settled first, by the plan in its marker, when the file is
// still the one it was writing: the folder goes when the file is exactly its old or its new
// version, or once a file only grown is cut back, or once a file part-way written is finished
// (it must hold the old version with the first writes of the copy made, in order, and nothing
// else changed). Otherwise the file and its new version stay as they are, the folder kept for
// the user and, while the file is there, waiting for it (SettleKeptVersionsOf); an error names
// the file and the new version. A marker of an earlier version, without a plan, finishes a copy
// whose first write is in the file, and lets the folder go only when the file is exactly new.
// True when something was removed; each removal is logged as a notice. Each new version that
// this sweep kept (not one that an earlier judgement of this process kept while its file has not
// changed since) is added to `kept_for_user` when given, for the caller to tell the user.
bool RemoveStalePrivateEntry(const std::string& folder, const std::string& name,
                             std::vector<swept_kept_version>* kept_for_user = nullptr);

// For tests: how many folder listings the sweeps of this process (RemoveStalePrivateFolders) have
// made.
namespace private_folder_testing {
std::uint64_t folders_listed();
}  // namespace private_folder_testing
