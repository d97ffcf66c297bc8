// Another process that holds the exclusive lock (flock) on a file or folder, as a second
// writer would, until released or until the object goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace velora_test {

class lock_holder {
public:
    explicit lock_holder(const std::string& path);
    ~lock_holder() { release(); }
    lock_holder(const lock_holder&) = delete;
    lock_holder& operator=(const lock_holder&) = delete;

    // Whether the other process got the lock.
    bool holds() const { return holds_; }
    // Ends the other process, which lets the lock go.
    void release();

private:
    pid_t child_ = -1;
    int release_fd_ = -1;
    bool holds_ = false;
};

}  // namespace velora_test
