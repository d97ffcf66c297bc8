// Where large kept tag bytes (vl_tag_bytes.h) wait on disk: a folder of this instance in the
// system's temporary folder, and the sweep that removes the folders of instances that ended
// without removing theirs (a crash, SIGKILL).
//
// A folder "velora-undo-XXXXXX" (mkdtemp, mode 0700) holds files "kept-XXXXXX" (mode 0600). The
// instance holds an exclusive flock on the folder for as long as it uses it. The kernel lets the
// lock go when the process ends, however it ends, so a folder whose lock can be taken belongs to
// no running instance; a process id would not tell, as ids are reused.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>

class VLKeptBytesFolder {
public:
    // The folder in the temporary folder of now (TemporaryDirectory()), shared by all kept bytes
    // made meanwhile: made and locked on first use, removed when the last holder lets it go.
    // Null when it cannot be made.
    static std::shared_ptr<const VLKeptBytesFolder> shared();

    ~VLKeptBytesFolder();
    VLKeptBytesFolder(const VLKeptBytesFolder&) = delete;
    VLKeptBytesFolder& operator=(const VLKeptBytesFolder&) = delete;

    const std::string& path() const { return path_; }

    // Makes a new file in the folder (exclusively, mode 0600) and answers its descriptor
    // (close-on-exec) with its path in `filePath`; -1 when it cannot be made.
    int createFile(std::string& filePath) const;

private:
    VLKeptBytesFolder(std::string temporaryDirectory, std::string path, int lock);

    std::string temporaryDirectory_;
    std::string path_;
    int lock_;
};

namespace vlkeptbytes {

// Flat "velora-undo-XXXXXX" files, which earlier versions made straight in the temporary folder,
// carry no lock: they are swept only when this much older than the sweep.
inline constexpr time_t kFlatFileAge = 24 * 60 * 60;

// Removes from `temporaryDirectory` what ended instances left: the folders whose lock nobody
// holds with the kept files in them, and flat files older than kFlatFileAge at `now`. The
// temporary folder is shared with other users and programs, so only entries named as this unit
// names them and belonging to `owner` are touched; symbolic links among them are unlinked, never
// followed; a folder that holds anything else loses only the kept files. Answers how many
// entries went.
int sweep(const std::string& temporaryDirectory, uid_t owner, time_t now);

// The sweep of TemporaryDirectory() for the current user, on a thread of Qt's pool.
void sweepInBackground();

}  // namespace vlkeptbytes
