// Decompresses the payload of a compressed ID3v2.3 or 2.4 frame (zlib, as the format defines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// A compressed frame may announce at most this many bytes; one that announces more is skipped.
inline constexpr size_t kID3v2MaxInflatedSize = size_t{16} << 20;

// The bytes the zlib stream holds, or nothing when it does not inflate: damaged or cut short, or
// more output than `declared_size` (the size the frame announces, at most
// kID3v2MaxInflatedSize). A stream that ends with fewer bytes than announced is taken as it is.
// Throws std::bad_alloc when zlib runs out of memory.
std::optional<std::vector<uint8_t>> InflateID3v2Payload(const uint8_t* data, size_t size,
                                                        size_t declared_size);
