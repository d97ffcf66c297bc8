// Preloaded (LD_PRELOAD) into a child process that writes a file, to kill it part-way at a
// reproducible point. Counts the calls that change what is on disk (writes to regular files,
// resizes, allocations, renames, removals, creations of files and folders) and sends SIGKILL
// to the process right before the call numbered VELORA_KILL_AT (from 1; unset or 0 never
// kills). When VELORA_KILL_COUNT_FILE names a file, the number of such calls made is written
// there as the process exits normally, so that a first run can tell how many points there are.
// When VELORA_KILL_LINKED_ROOM is set, a file with more than one name may not grow past that
// many bytes, as on a full disk: a pwrite across that end puts in what fits, and one beyond it
// fails with ENOSPC.
//
// The functions found next in the lookup order (the sanitizer's interceptors, then the C
// library) do the work. A process built with AddressSanitizer needs
// ASAN_OPTIONS=verify_asan_link_order=0 to accept a library loaded ahead of the sanitizer.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static unsigned long long calls;
static long long kill_at = -1;

static void before_change(void) {
    if (kill_at < 0) {
        const char* text = getenv("VELORA_KILL_AT");
        kill_at = text ? strtoll(text, NULL, 10) : 0;
    }
    const unsigned long long n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
    if (kill_at > 0 && n == (unsigned long long)kill_at)
        kill(getpid(), SIGKILL);
}

// Writes to pipes and terminals (the program's output and log) change no file.
static int is_regular_file(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static void before_write(int fd) {
    if (is_regular_file(fd))
        before_change();
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// How many of `count` bytes at `offset` a write into the file may put in (see
// VELORA_KILL_LINKED_ROOM).
static size_t room_for(int fd, off_t offset, size_t count) {
    const char* text = getenv("VELORA_KILL_LINKED_ROOM");
    struct stat st;
    if (text == NULL || *text == '\0' || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink < 2)
        return count;
    const long long end = strtoll(text, NULL, 10);
    if (offset >= end)
        return 0;
    return (long long)count > end - offset ? (size_t)(end - offset) : count;
}

static ssize_t refused_for_room(void) {
    errno = ENOSPC;
    return -1;
}

ssize_t write(int fd, const void* buffer, size_t count) {
    before_write(fd);
    return NEXT(write)(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    before_write(fd);
    const size_t room = room_for(fd, offset, count);
    return room == 0 && count > 0 ? refused_for_room() : NEXT(pwrite)(fd, buffer, room, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    before_write(fd);
    const size_t room = room_for(fd, offset, count);
    return room == 0 && count > 0 ? refused_for_room() : NEXT(pwrite64)(fd, buffer, room, offset);
}

ssize_t writev(int fd, const struct iovec* vector, int count) {
    before_write(fd);
    return NEXT(writev)(fd, vector, count);
}

ssize_t pwritev(int fd, const struct iovec* vector, int count, off_t offset) {
    before_write(fd);
    return NEXT(pwritev)(fd, vector, count, offset);
}

ssize_t pwritev64(int fd, const struct iovec* vector, int count, off64_t offset) {
    before_write(fd);
    return NEXT(pwritev64)(fd, vector, count, offset);
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t count,
                        unsigned int flags) {
    before_change();
    return NEXT(copy_file_range)(in, in_offset, out, out_offset, count, flags);
}

int ftruncate(int fd, off_t length) {
    before_change();
    return NEXT(ftruncate)(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    before_change();
    return NEXT(ftruncate64)(fd, length);
}

int truncate(const char* path, off_t length) {
    before_change();
    return NEXT(truncate)(path, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    before_change();
    return NEXT(fallocate)(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    before_change();
    return NEXT(fallocate64)(fd, mode, offset, length);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
    before_change();
    return NEXT(posix_fallocate)(fd, offset, length);
}

int posix_fallocate64(int fd, off64_t offset, off64_t length) {
    before_change();
    return NEXT(posix_fallocate64)(fd, offset, length);
}

int rename(const char* from, const char* to) {
    before_change();
    return NEXT(rename)(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    before_change();
    return NEXT(renameat)(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    before_change();
    return NEXT(renameat2)(from_dir, from, to_dir, to, flags);
}

int unlink(const char* path) {
    before_change();
    return NEXT(unlink)(path);
}

int unlinkat(int dir, const char* path, int flags) {
    before_change();
    return NEXT(unlinkat)(dir, path, flags);
}

int remove(const char* path) {
    before_change();
    return NEXT(remove)(path);
}

int rmdir(const char* path) {
    before_change();
    return NEXT(rmdir)(path);
}

char* mkdtemp(char* pattern) {
    before_change();
    return NEXT(mkdtemp)(pattern);
}

int mkostemps(char* pattern, int suffix_length, int flags) {
    before_change();
    return NEXT(mkostemps)(pattern, suffix_length, flags);
}

int mkstemps(char* pattern, int suffix_length) {
    before_change();
    return NEXT(mkstemps)(pattern, suffix_length);
}

__attribute__((destructor)) static void report_count(void) {
    const char* path = getenv("VELORA_KILL_COUNT_FILE");
    if (path == NULL || *path == '\0')
        return;
    FILE* out = fopen(path, "w");
    if (out == NULL)
        return;
    fprintf(out, "%llu\n", __atomic_load_n(&calls, __ATOMIC_SEQ_CST));
    fclose(out);
}
