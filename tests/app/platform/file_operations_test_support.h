// Small helpers of the file-operation and file-command tests.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <functional>
#include <string>

#include "platform/vl_file_operations.h"

namespace vlfileopstest {

inline QString q(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// Runs the operation, expects a VLFileOperationError of that kind and answers it.
inline VLFileOperationError expectThrowsKind(VLFileOperationError::Kind kind,
                                             const std::function<void()>& operation) {
    try {
        operation();
    } catch (const VLFileOperationError& error) {
        EXPECT_EQ(int(error.kind), int(kind)) << error.text().toStdString();
        return error;
    }
    ADD_FAILURE() << "no VLFileOperationError thrown";
    return VLFileOperationError(VLFileOperationError::Kind::Other, 0, {},
                                VLFileOperationError::Operation::Move);
}

// Makes a folder refuse new, removed and renamed entries for this process: the immutable flag
// for root (whom permissions do not stop), else the permission bits. Undone by the destructor.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
        if (geteuid() == 0) {
            immutable_ = setImmutable(true);
            ok_ = immutable_;
        } else {
            ok_ = ::chmod(path_.c_str(), 0555) == 0;
        }
    }
    ~ReadOnlyFolder() {
        if (immutable_)
            setImmutable(false);
        else if (ok_)
            ::chmod(path_.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ok() const { return ok_; }

private:
    bool setImmutable(bool on) const {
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

}  // namespace vlfileopstest
