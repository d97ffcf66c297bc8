/*
 * Mounts a size-limited file system on a temporary folder for full-disk tests. The constructor
 * mounts either a tmpfs directly or an ext2 image made by sizing a file, formatting it and
 * loop-mounting it, recording success in mounted_; the destructor unmounts only what was mounted.
 * fill and make_room share one filler file inside the mount, and entries hides that file from
 * listings.
 */
#include "support/small_disk.h"

#include "support/fault_sweep.h"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace velora_test {

namespace {

// Runs a command of the system quietly; true when it succeeded.
bool run_quietly(const std::string& command) {
    // A status of 0 means the shell command exited with 0; a missing tool only makes this false,
    // its messages discarded.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

small_disk::small_disk(std::size_t bytes, kind type) {
    if (type == kind::tmpfs) {
        const std::string options = "size=" + std::to_string(bytes);
        // The size option is in bytes, so 1048576 gives a one-mebibyte tmpfs.
        mounted_ = mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
        return;
    }
    // The image sits outside the mounted folder; as a member it is destroyed after the destructor
    // body has unmounted it.
    image_ = std::make_unique<temp_folder>();
    const std::string image = image_->file("disk.img");
    std::FILE* file = std::fopen(image.c_str(), "wb");
    // No blocks reserved for root, who runs these tests: the free space is all there is.
    mounted_ = file != nullptr && std::fclose(file) == 0 &&
               truncate(image.c_str(), static_cast<off_t>(bytes)) == 0 &&
               run_quietly("mkfs.ext2 -q -F -m 0 -b 1024 " + quoted(image)) &&
               run_quietly("mount -o loop " + quoted(image) + " " + quoted(folder_.path()));
}

small_disk::~small_disk() {
    if (!mounted_)
        return;
    // When a busy mount refuses, MNT_DETACH unmounts it lazily so the folder can still be removed.
    if (umount2(folder_.path().c_str(), 0) != 0)
        umount2(folder_.path().c_str(), MNT_DETACH);
}

std::size_t small_disk::block_size() const {
    struct statvfs info {};
    // Falls back to 4096 when statvfs fails.
    return statvfs(folder_.path().c_str(), &info) == 0 ? info.f_bsize : 4096;
}

void small_disk::fill(std::size_t leave) const {
    std::FILE* filler = std::fopen(file(filler_name).c_str(), "ab");
    if (filler == nullptr)
        return;
    // Unbuffered, so that every byte that fits reaches the disk before the first refusal.
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::vector<char> block(4096, 'f');
    // Whole blocks first, until one comes back short (it may already have put in part of a block),
    // then single bytes until the disk refuses, so the filler ends at the last byte that fits.
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    while (std::fwrite(block.data(), 1, 1, filler) == 1) {
    }
    // truncate gives back `leave` bytes but never goes below zero: a leave of 5000 on a 3000-byte
    // filler truncates it to 0.
    const long size = std::ftell(filler);
    std::fclose(filler);
    if (leave > 0)
        truncate(file(filler_name).c_str(),
                 static_cast<off_t>(size - std::min<long>(size, static_cast<long>(leave))));
}

void small_disk::make_room() const {
    // Removing the filler frees all the space fill took.
    std::remove(file(filler_name).c_str());
}

std::vector<std::string> small_disk::entries() const {
    std::vector<std::string> names = tree_entries(folder_.path());
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) {
                                   // Names are compared as tree_entries gives them, ext2's folder
                                   // with its trailing slash.
                                   return name == filler_name || name == "lost+found/";
                               }),
                names.end());
    return names;
}

const char* kind_name(small_disk::kind type) {
    // Any kind other than ext2 is named tmpfs.
    return type == small_disk::kind::ext2 ? "ext2" : "tmpfs";
}

}  // namespace velora_test
