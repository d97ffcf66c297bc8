// What a handler's ReadTag opened, kept for the ReadHeader that follows it.
//
// A read through the facade makes one handler object and calls its ReadTag and then its
// ReadHeader on the same path. A handler whose two halves need the same open file (or the same
// decoder) keeps it here after ReadTag, and ReadHeader takes it instead of opening and parsing
// the file a second time. Only the next ReadHeader on the same path finds it, and only while
// the file is still the one that was read (same file, size and modification time); it is
// dropped with the handler, so nothing outlives the facade call.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

template <typename Opened>
class kept_for_header {
public:
    void keep(const char* path, std::unique_ptr<Opened> opened) {
        identity_ = identity_of(path);
        path_ = path;
        opened_ = identity_ ? std::move(opened) : nullptr;
    }

    // The kept object when it was kept for this path and the file has not changed since, else
    // nullptr; either way nothing stays kept.
    std::unique_ptr<Opened> take(const char* path) {
        std::unique_ptr<Opened> opened = std::move(opened_);
        const bool same = opened && path_ == path && identity_of(path) == identity_;
        path_.clear();
        identity_.reset();
        return same ? std::move(opened) : nullptr;
    }

    void drop() {
        opened_.reset();
        path_.clear();
        identity_.reset();
    }

private:
    struct file_identity {
        dev_t device;
        ino_t inode;
        off_t size;
        long long modified_seconds;
        long modified_nanoseconds;
        bool operator==(const file_identity&) const = default;
    };

    static std::optional<file_identity> identity_of(const char* path) {
        struct stat info;
        if (::stat(path, &info) != 0)
            return std::nullopt;
        return file_identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                             info.st_mtim.tv_nsec};
    }

    std::string path_;
    std::optional<file_identity> identity_;
    std::unique_ptr<Opened> opened_;
};
