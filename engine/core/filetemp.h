// The temporary file that receives a complete new version of a target file before
// CommitTemporaryFile puts it in the target's place. It lives in a private directory beside the
// target (else in the system's temporary directory) and is named after the target:
// "Song-AbC123.flac" for "Song.flac", "VeloraTmpFile-AbC123" when the name yields nothing.
#pragma once

#include "core/file_fs.h"
#include "core/private_folder.h"

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace stream_io {

class filetemp : public file_fs {
public:
    // Creates the file exclusively and opens it read-write with the exclusive lock held.
    // Throws exception_io when it cannot be created.
    filetemp(const std::string& target_path, velora_io::abort_callback& abort);
    static std::shared_ptr<filetemp> g_create(const std::string& target_path,
                                              velora_io::abort_callback& abort);
    // Closes the file; when it lives in its private directory, removes the file and that
    // directory (nothing else). A file in the system's temporary directory is left there, as
    // is a private directory kept for the user.
    ~filetemp() override;

    const char* get_path() override { return temp_path_.c_str(); }

    const std::string& get_temp_path() const { return temp_path_; }
    // Empty when the system's temporary directory was used.
    const std::string& get_replacement_directory() const { return directory_.path; }
    // Why the private directory could not be made beside the target (errno), 0 when it was.
    int replacement_directory_error() const { return directory_error_; }
    bool removes_directory() const { return remove_directory_; }
    // The target's attributes as they were when this file was created; nothing when the target
    // did not exist then. The commit gives them to the new version should the target be gone
    // by then.
    const std::optional<struct stat>& target_attributes() const { return target_attributes_; }
    // Keeps the file and its private directory on disk after the object is gone, the directory
    // marked as kept, so that no clean-up removes it: the file is the only version left of its
    // target. In the system's temporary directory the file is simply left there.
    void keep_for_user() noexcept;
    // The same, after a write into the target's own file (`device`, `inode`) failed part-way
    // (`error` why): the file then waits for the new version (see NoteKeptNewVersion).
    void keep_for_user(dev_t device, ino_t inode, int error) noexcept;
    // Records in the private directory's marker that the new version is being written into the
    // target's own file `inode` by `plan` (see MarkPrivateFolderCopyingInto). False when the file
    // has no private directory or the record cannot be made.
    bool record_copy_into(ino_t inode, const in_place_copy::plan& plan) noexcept;
    // Closes the file and removes it now, wherever it lies (the system's temporary directory
    // too), with its private directory; the object removes nothing more afterwards. For a file
    // that will not take its target's place, or that holds the target's old version.
    void discard() noexcept;

private:
    void remove_file_and_directory() noexcept;

    bool remove_directory_ = false;
    int directory_error_ = 0;
    bool discarded_ = false;
    std::string temp_path_;
    std::optional<struct stat> target_attributes_;
    // The private directory and the lock that tells clean-ups it is in use; none when the
    // system's temporary directory is used.
    private_folder directory_;
};

// The temporary file name for a target path (before mkstemps fills in the six "X") and the
// length of the suffix that follows them. Exposed for tests.
struct temp_file_name {
    std::string name;
    int suffix_length = 0;
};
temp_file_name TemporaryFileNameFor(const std::string& target_path);

}  // namespace stream_io
