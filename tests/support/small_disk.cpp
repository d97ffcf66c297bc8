#include "support/small_disk.h"

#include "support/fault_sweep.h"

#include <sys/mount.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>

namespace velora_test {

small_disk::small_disk(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

small_disk::~small_disk() {
    if (mounted_)
        umount2(folder_.path().c_str(), MNT_DETACH);
}

void small_disk::fill() const {
    std::FILE* filler = std::fopen(file(filler_name).c_str(), "ab");
    if (filler == nullptr)
        return;
    // Unbuffered, so that every byte that fits reaches the disk before the first refusal.
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::vector<char> block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    while (std::fwrite(block.data(), 1, 1, filler) == 1) {
    }
    std::fclose(filler);
}

void small_disk::make_room() const {
    std::remove(file(filler_name).c_str());
}

std::vector<std::string> small_disk::entries() const {
    std::vector<std::string> names = tree_entries(folder_.path());
    names.erase(std::remove(names.begin(), names.end(), std::string(filler_name)), names.end());
    return names;
}

}  // namespace velora_test
