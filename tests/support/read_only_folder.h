// Makes a folder refuse new, removed and renamed entries for this process: the immutable flag
// for root (whom permissions do not stop), else the permission bits. Undone by the destructor.
// ok() is false where the file system allows neither (the test then skips).
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace velora_test {

class read_only_folder {
public:
    explicit read_only_folder(std::string path) : path_(std::move(path)) {
        if (geteuid() == 0) {
            immutable_ = set_immutable(true);
            ok_ = immutable_;
        } else {
            ok_ = ::chmod(path_.c_str(), 0555) == 0;
        }
    }
    ~read_only_folder() {
        if (immutable_)
            set_immutable(false);
        else if (ok_)
            ::chmod(path_.c_str(), 0755);
    }
    read_only_folder(const read_only_folder&) = delete;
    read_only_folder& operator=(const read_only_folder&) = delete;

    bool ok() const { return ok_; }

private:
    bool set_immutable(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = false;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    bool ok_ = false;
    bool immutable_ = false;
};

}  // namespace velora_test
