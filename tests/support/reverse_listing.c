// Preloaded (LD_PRELOAD) into the test programs so that every folder lists its entries in reverse
// order of their names, by bytes ("b.mp3" before "a.mp3"), on every machine. Without it the order
// is the file system's own: a hash of each name on ext4, newest first on a tmpfs. A test that
// takes a folder's order for the order it made its files in, or for the order of their names,
// then fails everywhere, not only where the temporary folder happens to be a tmpfs.
//
// Covers the ways a folder is listed here: readdir and readdir64 (the C library's streams, Qt's
// QDir and QDirIterator, std::filesystem, Python's os.listdir) and the walks of fts_open and
// fts64_open, which read the folder inside the C library: a walk opened without a comparison
// gets one that sorts each folder's entries the same way; the roots stay in the given order.
// readdir_r, telldir and getdents are passed through unchanged. VELORA_LISTING_ORDER=native in
// the environment turns the reversal off, to see a test under the file system's own order.
//
// A stream's entries are read in full at its first readdir, sorted, and handed out one by one;
// rewinddir, seekdir and closedir drop them. The functions found next in the lookup order (the
// sanitizer's interceptors, then the C library) do the work. A process built with
// AddressSanitizer needs ASAN_OPTIONS=verify_asan_link_order=0 to accept a library loaded ahead
// of the sanitizer.
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fts.h>
#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

// The sorted entries of one stream; `wide` tells readdir64's from readdir's, which may differ in
// layout.
struct listing {
    DIR* dir;
    int wide;
    void** entries;
    size_t count;
    size_t next;
    int error;  // errno of a read that failed part-way, reported at the end of the entries
    struct listing* older;
};

static struct listing* listings;
static pthread_mutex_t listings_lock = PTHREAD_MUTEX_INITIALIZER;

static struct listing* find_listing(DIR* dir, int wide) {
    for (struct listing* l = listings; l; l = l->older)
        if (l->dir == dir && l->wide == wide)
            return l;
    return NULL;
}

static void drop_listings(DIR* dir) {
    pthread_mutex_lock(&listings_lock);
    for (struct listing** link = &listings; *link;) {
        struct listing* l = *link;
        if (l->dir != dir) {
            link = &l->older;
            continue;
        }
        *link = l->older;
        for (size_t i = 0; i < l->count; ++i) free(l->entries[i]);
        free(l->entries);
        free(l);
    }
    pthread_mutex_unlock(&listings_lock);
}

static int reversing(void) {
    static int answer = -1;
    if (answer < 0) {
        const char* order = getenv("VELORA_LISTING_ORDER");
        answer = !(order && strcmp(order, "native") == 0);
    }
    return answer;
}

// Answers whether this process lists folders reversed: the test programs look it up to say so
// when a case fails.
int velora_listing_reversed(void) {
    return reversing();
}

static int later_name_first(const char* a, const char* b) {
    return strcmp(b, a);
}

// Reads the rest of the stream into a new listing, sorted. Called with the lock held.
#define DEFINE_FILL(fill, compare, entry_type, read_next)                                         \
    static int compare(const void* a, const void* b) {                                            \
        return later_name_first((*(const struct entry_type* const*)a)->d_name,                    \
                                (*(const struct entry_type* const*)b)->d_name);                   \
    }                                                                                             \
    static struct listing* fill(DIR* dir, int wide) {                                             \
        struct listing* l = calloc(1, sizeof *l);                                                 \
        if (!l)                                                                                   \
            return NULL;                                                                          \
        l->dir = dir;                                                                             \
        l->wide = wide;                                                                           \
        size_t capacity = 0;                                                                      \
        for (;;) {                                                                                \
            errno = 0;                                                                            \
            const struct entry_type* entry = read_next(dir);                                      \
            if (!entry) {                                                                         \
                l->error = errno;                                                                 \
                break;                                                                            \
            }                                                                                     \
            if (l->count == capacity) {                                                           \
                capacity = capacity ? capacity * 2 : 64;                                          \
                void** grown = realloc(l->entries, capacity * sizeof *grown);                     \
                if (!grown) {                                                                     \
                    l->error = ENOMEM;                                                            \
                    break;                                                                        \
                }                                                                                 \
                l->entries = grown;                                                               \
            }                                                                                     \
            /* Only the name's own bytes are valid past d_name: the rest stays zero. */           \
            struct entry_type* copy = calloc(1, sizeof *copy);                                    \
            if (!copy) {                                                                          \
                l->error = ENOMEM;                                                                \
                break;                                                                            \
            }                                                                                     \
            memcpy(copy, entry, offsetof(struct entry_type, d_name) + strlen(entry->d_name) + 1); \
            l->entries[l->count++] = copy;                                                        \
        }                                                                                         \
        qsort(l->entries, l->count, sizeof *l->entries, compare);                                 \
        l->older = listings;                                                                      \
        listings = l;                                                                             \
        return l;                                                                                 \
    }

static struct dirent* next_readdir(DIR* dir) {
    static __typeof__(&readdir) real;
    if (!real)
        real = NEXT(readdir);
    return real(dir);
}

static struct dirent64* next_readdir64(DIR* dir) {
    static __typeof__(&readdir64) real;
    if (!real)
        real = NEXT(readdir64);
    return real(dir);
}

DEFINE_FILL(fill_narrow, compare_narrow, dirent, next_readdir)
DEFINE_FILL(fill_wide, compare_wide, dirent64, next_readdir64)

// The next sorted entry of the stream; NULL at the end, with errno set if the read had failed.
static void* next_entry(DIR* dir, int wide) {
    pthread_mutex_lock(&listings_lock);
    struct listing* l = find_listing(dir, wide);
    if (!l)
        l = wide ? fill_wide(dir, wide) : fill_narrow(dir, wide);
    void* entry = NULL;
    if (!l) {
        errno = ENOMEM;
    } else if (l->next < l->count) {
        entry = l->entries[l->next++];
    } else if (l->error) {
        errno = l->error;
    }
    pthread_mutex_unlock(&listings_lock);
    return entry;
}

struct dirent* readdir(DIR* dir) {
    return reversing() ? next_entry(dir, 0) : next_readdir(dir);
}

struct dirent64* readdir64(DIR* dir) {
    return reversing() ? next_entry(dir, 1) : next_readdir64(dir);
}

void rewinddir(DIR* dir) {
    drop_listings(dir);
    NEXT(rewinddir)(dir);
}

void seekdir(DIR* dir, long position) {
    drop_listings(dir);
    NEXT(seekdir)(dir, position);
}

int closedir(DIR* dir) {
    drop_listings(dir);
    return NEXT(closedir)(dir);
}

static int compare_fts(const void* a, const void* b) {
    return later_name_first((*(const FTSENT* const*)a)->fts_name,
                            (*(const FTSENT* const*)b)->fts_name);
}

static int compare_fts64(const void* a, const void* b) {
    return later_name_first((*(const FTSENT64* const*)a)->fts_name,
                            (*(const FTSENT64* const*)b)->fts_name);
}

// The walk opens without a comparison, so the roots keep the given order; each folder's entries
// are then sorted as the walk reads them.
FTS* fts_open(char* const* roots, int options, int (*compare)(const FTSENT**, const FTSENT**)) {
    FTS* walk = NEXT(fts_open)(roots, options, compare);
    if (walk && !compare && reversing())
        walk->fts_compar = compare_fts;
    return walk;
}

FTS64* fts64_open(char* const* roots, int options,
                  int (*compare)(const FTSENT64**, const FTSENT64**)) {
    FTS64* walk = NEXT(fts64_open)(roots, options, compare);
    if (walk && !compare && reversing())
        walk->fts_compar = compare_fts64;
    return walk;
}
