// Preloaded (LD_PRELOAD) into the program by the tests that quit it while a step runs, to hold
// the step part-way at a point of the test's choosing. While the file VELORA_PAUSE_GATE exists,
// it counts the calls that begin to change an entry under the folder VELORA_PAUSE_UNDER: an
// open for writing (a save in place), a private folder made (a save's new version), a rename (a
// new version put in place, a file renamed). From the call numbered VELORA_PAUSE_AFTER + 1 on,
// the calling thread waits before the call, after making the file VELORA_PAUSE_GATE ".reached"
// (once), until the gate is removed. Each save and rename of a file begins with such a call, so
// the step is held between two files, each whole. Without the gate nothing is counted or held.
//
// A process built with AddressSanitizer needs ASAN_OPTIONS=verify_asan_link_order=0 to accept a
// library loaded ahead of the sanitizer.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static unsigned long long calls;

static int is_under(const char* path) {
    const char* folder = getenv("VELORA_PAUSE_UNDER");
    if (folder == NULL || *folder == '\0' || path == NULL)
        return 0;
    const size_t length = strlen(folder);
    return strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static void before_change(const char* path) {
    const char* gate = getenv("VELORA_PAUSE_GATE");
    if (gate == NULL || !is_under(path) || access(gate, F_OK) != 0)
        return;
    const unsigned long long n = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
    const char* after = getenv("VELORA_PAUSE_AFTER");
    if (n <= (after ? strtoull(after, NULL, 10) : 0))
        return;
    char reached[4096];
    snprintf(reached, sizeof reached, "%s.reached", gate);
    const int fd = NEXT(open)(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    while (access(gate, F_OK) == 0) usleep(10000);
}

static int writes(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) != 0;
}

static mode_t mode_of(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (writes(flags))
        before_change(path);
    return NEXT(open)(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (writes(flags))
        before_change(path);
    return NEXT(open64)(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (writes(flags))
        before_change(path);
    return NEXT(openat)(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    if (writes(flags))
        before_change(path);
    return NEXT(openat64)(dir, path, flags, mode);
}

char* mkdtemp(char* pattern) {
    before_change(pattern);
    return NEXT(mkdtemp)(pattern);
}

int rename(const char* from, const char* to) {
    before_change(to);
    return NEXT(rename)(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    before_change(to);
    return NEXT(renameat)(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned int flags) {
    before_change(to);
    return NEXT(renameat2)(from_dir, from, to_dir, to, flags);
}
