// One spare byte buffer per thread for cover bytes that are decoded only to be dropped.
//
// The tracks of an album share their cover, so most pictures a reader decodes turn out to be in
// the payload store already and are freed at once. A freed block of tens of kilobytes at the top
// of the heap makes the C library give the memory back to the system, and the next file faults
// it in again, which costs more than the decoding itself. Readers decode into the spare buffer
// and hand it back when the store did not keep it.
#pragma once

#include <cstdint>
#include <vector>

namespace meta_data {

// The spare buffer (empty; its capacity is whatever an earlier picture left), or a new one.
std::vector<std::uint8_t> TakeRecycledBuffer();

// Keeps buffer as the spare when it holds more room than the current spare (up to a limit, so a
// huge picture is not kept for the life of the thread).
void RecycleBuffer(std::vector<std::uint8_t>&& buffer);

}  // namespace meta_data
