#include "support/lock_holder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

namespace velora_test {

lock_holder::lock_holder(const std::string& path) {
    int ready[2], release[2];
    if (pipe(ready) != 0)
        return;
    if (pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        // Only the two ends this side uses stay open, so that the write ends of other holders'
        // release pipes, inherited at fork, do not keep those holders alive.
        for (int fd = 3; fd < 4096; ++fd) {
            if (fd != ready[1] && fd != release[0])
                ::close(fd);
        }
        // A folder cannot be opened for writing; its lock is taken all the same.
        int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0 && errno == EISDIR)
            fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        const char state = (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'L' : 'E';
        if (::write(ready[1], &state, 1) != 1)
            _exit(2);
        char byte;
        while (::read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    if (child_ < 0) {
        ::close(ready[0]);
        ::close(release[1]);
        return;
    }
    release_fd_ = release[1];
    char state = 0;
    holds_ = ::read(ready[0], &state, 1) == 1 && state == 'L';
    ::close(ready[0]);
}

void lock_holder::release() {
    if (release_fd_ < 0)
        return;
    ::close(release_fd_);
    release_fd_ = -1;
    int status = 0;
    waitpid(child_, &status, 0);
    holds_ = false;
}

}  // namespace velora_test
