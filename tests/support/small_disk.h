// A small tmpfs mounted on a private folder, for full-disk tests. Mounting needs root (or the
// right capability): tests skip themselves when mounted() is false.
#pragma once

#include "support/temp_folder.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velora_test {

class small_disk {
public:
    explicit small_disk(std::size_t bytes);
    ~small_disk();
    small_disk(const small_disk&) = delete;
    small_disk& operator=(const small_disk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return folder_.path(); }
    std::string file(std::string_view name) const { return folder_.file(name); }

    // Fills the free space with a file of its own, to the last byte that fits.
    void fill() const;
    // Removes that file again.
    void make_room() const;
    // Everything in the folder but the filler, as tree_entries lists it.
    std::vector<std::string> entries() const;

    static constexpr const char* filler_name = ".filler";

private:
    temp_folder folder_;
    bool mounted_ = false;
};

}  // namespace velora_test
