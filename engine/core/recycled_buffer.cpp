/*
 * One spare vector per thread: taking it empties the slot, and recycling refills the slot with a
 * roomier buffer.
 */
#include "core/recycled_buffer.h"

#include <utility>

namespace meta_data {
namespace {

constexpr std::size_t kMaxRecycledCapacity = 4 * 1024 * 1024;

thread_local std::vector<std::uint8_t> spare;

}  // namespace

std::vector<std::uint8_t> TakeRecycledBuffer() {
    return std::exchange(spare, {});
}

void RecycleBuffer(std::vector<std::uint8_t>&& buffer) {
    // After a take the slot holds no room, so a buffer with 1 byte to 4 MiB of room is kept.
    if (buffer.capacity() <= spare.capacity() || buffer.capacity() > kMaxRecycledCapacity)
        return;
    buffer.clear();
    spare = std::move(buffer);
}

}  // namespace meta_data
