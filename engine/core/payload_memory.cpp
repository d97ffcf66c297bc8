#include "core/payload_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/md5.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace meta_data {

namespace {

// Runs from this size on go into regions; smaller ones are cheap on the heap.
constexpr std::size_t kRegionRunMinimum = 64 * 1024;
// The size of a shared region, and the alignment that lets the system back it by huge pages.
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kRegionSize = 16 * kHugePage;
// Emptied regions kept for later pictures (256 MiB), their pages free for the system to take.
constexpr std::size_t kKeptRegions = 8;
// A run larger than this gets a region of its own.
constexpr std::size_t kLargestSharedRun = kRegionSize / 4;
constexpr std::size_t kRunAlignment = 64;
// The piece copied and digested at a time: well inside the first-level cache.
constexpr std::size_t kDigestPiece = 16 * 1024;

std::size_t round_up(std::size_t value, std::size_t unit) {
    return (value + unit - 1) / unit * unit;
}

struct region {
    void* mapping = nullptr;  // what munmap takes back
    std::size_t mapping_size = 0;
    std::uint8_t* base = nullptr;  // aligned to a huge page
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::size_t live = 0;  // runs not yet freed
};

// A new region of at least `capacity` bytes, or nullptr when the system refuses the memory.
region* map_region(std::size_t capacity) {
    capacity = round_up(capacity, kHugePage);
    const std::size_t mapping_size = capacity + kHugePage;
    void* mapping = mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto* base = reinterpret_cast<std::uint8_t*>(
        round_up(reinterpret_cast<std::uintptr_t>(mapping), kHugePage));
    // Advice only: without huge pages the region works the same, with more faults.
    madvise(base, capacity, MADV_HUGEPAGE);
    auto* r = new (std::nothrow) region;
    if (r == nullptr) {
        munmap(mapping, mapping_size);
        return nullptr;
    }
    r->mapping = mapping;
    r->mapping_size = mapping_size;
    r->base = base;
    r->capacity = capacity;
    return r;
}

void unmap_region(region* r) {
    munmap(r->mapping, r->mapping_size);
    delete r;
}

std::atomic<bool> g_populate_works{true};

// Faults the pages of a run in with one call instead of one trap per page.
void populate(std::uint8_t* first, std::size_t size) {
    if (!g_populate_works.load(std::memory_order_relaxed))
        return;
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(first) / page * page;
    const auto end = round_up(reinterpret_cast<std::uintptr_t>(first) + size, page);
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) != 0 &&
        errno == EINVAL) {
        g_populate_works.store(false, std::memory_order_relaxed);  // an older kernel
    }
}

// The regions of the process. Never destroyed: payloads in static stores are freed after the
// other static objects are gone.
class region_pool {
public:
    static region_pool& instance() {
        static region_pool* const pool = new region_pool;
        return *pool;
    }

    // A run of `size` bytes and its region, or a null pointer when no memory is left.
    std::pair<std::uint8_t*, region*> take(std::size_t size) {
        if (size > kLargestSharedRun) {
            region* own = map_region(size);
            if (own == nullptr)
                return {nullptr, nullptr};
            own->used = size;
            own->live = 1;
            std::lock_guard guard(lock_);
            ++mapped_;
            return {own->base, own};
        }
        const std::size_t rounded = round_up(size, kRunAlignment);
        std::lock_guard guard(lock_);
        if (current_ == nullptr || current_->capacity - current_->used < rounded) {
            if (!replace_current())
                return {nullptr, nullptr};
        }
        std::uint8_t* first = current_->base + current_->used;
        current_->used += rounded;
        ++current_->live;
        return {first, current_};
    }

    void give_back(std::uint8_t* first, std::size_t size, region* r) {
        region* unmap = nullptr;
        {
            std::lock_guard guard(lock_);
            --r->live;
            if (r == current_) {
                // The last run taken is given back at once when the store did not keep it.
                const std::size_t rounded = round_up(size, kRunAlignment);
                if (r->live == 0)
                    r->used = 0;
                else if (first + rounded == r->base + r->used)
                    r->used -= rounded;
            } else if (r->live == 0) {
                unmap = retire(r);
            }
        }
        if (unmap != nullptr)
            unmap_region(unmap);
    }

    std::size_t mapped() {
        std::lock_guard guard(lock_);
        return mapped_;
    }

private:
    // Room for every kept region up front: giving a run back never allocates.
    region_pool() { spares_.reserve(kKeptRegions); }

    // Puts a kept or a new region in place of the current one; false when none can be had.
    bool replace_current() {
        region* next = nullptr;
        if (!spares_.empty()) {
            next = spares_.back();
            spares_.pop_back();
        }
        if (next == nullptr) {
            next = map_region(kRegionSize);
            if (next == nullptr)
                return false;
            ++mapped_;
        }
        region* old = current_;
        current_ = next;
        if (old != nullptr && old->live == 0) {
            region* unmap = retire(old);
            if (unmap != nullptr)
                unmap_region(unmap);  // rare: enough regions are kept already
        }
        return true;
    }

    // A region with no runs left. A shared one is kept for the next pictures while fewer than
    // kKeptRegions are: its pages are handed back lazily (MADV_FREE), so that the system takes
    // them only when it needs memory, and otherwise the next pictures find them in place
    // instead of faulting in new ones. Any other is answered for unmapping (outside the lock).
    region* retire(region* r) {
        if (spares_.size() < kKeptRegions && r->capacity == kRegionSize) {
            madvise(r->base, r->capacity, MADV_FREE);
            r->used = 0;
            spares_.push_back(r);
            return nullptr;
        }
        --mapped_;
        return r;
    }

    std::mutex lock_;
    region* current_ = nullptr;
    std::vector<region*> spares_;
    std::size_t mapped_ = 0;
};

}  // namespace

payload_bytes::payload_bytes(std::size_t size) : size_(size) {
    if (size == 0)
        return;
    if (size >= kRegionRunMinimum) {
        auto [first, r] = region_pool::instance().take(size);
        if (first != nullptr) {
            data_ = first;
            region_ = r;
            populate(first, size);
            return;
        }
    }
    data_ = new std::uint8_t[size];
}

payload_bytes::~payload_bytes() {
    release();
}

payload_bytes::payload_bytes(payload_bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      region_(std::exchange(other.region_, nullptr)) {}

payload_bytes& payload_bytes::operator=(payload_bytes&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        region_ = std::exchange(other.region_, nullptr);
    }
    return *this;
}

void payload_bytes::release() noexcept {
    if (data_ == nullptr)
        return;
    if (region_ != nullptr)
        region_pool::instance().give_back(data_, size_, static_cast<region*>(region_));
    else
        delete[] data_;
    data_ = nullptr;
    size_ = 0;
    region_ = nullptr;
}

payload_bytes CopyAndDigest(const std::uint8_t* bytes, std::size_t size, char (&md5)[33]) {
    payload_bytes copy(size);
    md5_context ctx;
    md5_init(ctx);
    for (std::size_t done = 0; done < size;) {
        const std::size_t piece = std::min(kDigestPiece, size - done);
        std::memcpy(copy.data() + done, bytes + done, piece);
        md5_update(ctx, copy.data() + done, piece);
        done += piece;
    }
    md5_hex(ctx, md5);
    return copy;
}

namespace payload_memory_testing {

std::size_t MappedRegionCount() {
    return region_pool::instance().mapped();
}

std::size_t RegionRunMinimum() {
    return kRegionRunMinimum;
}

}  // namespace payload_memory_testing

}  // namespace meta_data
