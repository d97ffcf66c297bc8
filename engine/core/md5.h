// MD5 (RFC 1321). The payload store names each cover and binary payload by the digest of its
// bytes written as 32 lower-case hexadecimal characters:
//     md5_context ctx;
//     md5_init(ctx);
//     md5_update(ctx, data, size);
//     pfc::stringLite name = md5_hex(ctx);
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pfc_string.h"

struct md5_context {
    uint32_t state[4];
    uint64_t byte_count;  // bytes already folded into state
    uint8_t buffer[64];
    size_t buffered;  // bytes waiting in buffer (0 to 63)
};

// The standard initial state, count 0, empty buffer.
void md5_init(md5_context& ctx);
// Adds bytes; whole blocks are transformed directly, the rest waits in the buffer.
void md5_update(md5_context& ctx, const void* bytes, size_t length);
// The digest of everything added so far. The context is left as it was, so more bytes may still
// be added and the digest read again.
void md5_digest(const md5_context& ctx, uint8_t out[16]);
// md5_digest as 32 lower-case hexadecimal characters and a zero terminator.
void md5_hex(const md5_context& ctx, char out[33]);
pfc::stringLite md5_hex(const md5_context& ctx);
