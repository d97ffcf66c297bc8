// A small file system mounted on a private folder, for full-disk tests: a tmpfs, or an ext2 image
// on a loop device (a file system that cannot reserve room for a file: fallocate(2) answers "not
// supported"). Mounting needs root (or the right capability), and ext2 a loop device and
// mkfs.ext2: tests skip themselves when mounted() is false.
#pragma once

#include "support/temp_folder.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velora_test {

class small_disk {
public:
    enum class kind { tmpfs, ext2 };

    explicit small_disk(std::size_t bytes, kind type = kind::tmpfs);
    ~small_disk();
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return folder_.path(); }
    std::string file(std::string_view name) const { return folder_.file(name); }
    // The size in which the file system hands out room.
    std::size_t block_size() const;

    // Fills the free space with a file of its own, to the last byte that fits, then gives
    // `leave` bytes of it back.
    void fill(std::size_t leave = 0) const;
    // Removes that file again.
    void make_room() const;
    // Everything in the folder but the filler (and ext2's lost+found), as tree_entries lists it.
    std::vector<std::string> entries() const;

    static constexpr const char* filler_name = ".filler";

private:
    temp_folder folder_;
    // The ext2 image, in a folder of its own.
    std::unique_ptr<temp_folder> image_;
    bool mounted_ = false;
};

// The name of a kind of disk, for test names.
const char* kind_name(small_disk::kind type);

}  // namespace velora_test
