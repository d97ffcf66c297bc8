// Box (atom) headers and the walk over the child boxes of a payload.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <string>

#include "mp4/lib4pm/readers.h"

namespace lib4pm {

// A box type: the four type bytes in file order, as they lie in memory.
constexpr uint32_t fourcc(const char (&t)[5]) {
    const uint32_t b0 = static_cast<uint8_t>(t[0]), b1 = static_cast<uint8_t>(t[1]),
                   b2 = static_cast<uint8_t>(t[2]), b3 = static_cast<uint8_t>(t[3]);
    if constexpr (std::endian::native == std::endian::little)
        return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
    else
        return (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
}

// The type from four bytes as read from a file.
uint32_t fourcc_from_bytes(const uint8_t* bytes);
// The four type bytes as text (for messages).
std::string fourcc_to_string(uint32_t type);

struct box_header {
    uint64_t payload_size = 0;
    uint32_t header_size = 0;
    uint32_t type = 0;
};

// Flags of the header readers.
namespace header_flag {
inline constexpr unsigned trailing_tag_guard = 1;  // "TAG" of an ID3v1 tag ends the walk
inline constexpr unsigned any_type = 2;            // type bytes below 0x20 are accepted
}  // namespace header_flag

// Reads a header; false when the bytes are not one (nothing is raised for that).
bool BoxHeaderTryRead(stream_reader& reader, unsigned flags, box_header& header);
// Reads a header whose box ends within `limit` bytes (a payload claiming more is cut to the
// limit); raises "invalid box/atom header" when there is none.
box_header BoxHeaderRead(stream_reader& reader, uint64_t limit, unsigned flags);

// Run for each child box, with a reader bounded to the child's payload.
class parser {
public:
    virtual ~parser() = default;
    virtual void run(stream_reader& reader, uint32_t type, uint64_t size) = 0;
};

using parser_function = std::function<void(stream_reader&, uint32_t, uint64_t)>;

class parser_lambda : public parser {
public:
    explicit parser_lambda(parser_function function) : function_(std::move(function)) {}
    void run(stream_reader& reader, uint32_t type, uint64_t size) override {
        function_(reader, type, size);
    }

private:
    parser_function function_;
};

// Runs the parser over every child box of a payload of `size` bytes.
void parse_children(parser& p, stream_reader& reader, uint64_t size);
void parse_children(const parser_function& function, stream_reader& reader, uint64_t size);

// Skips what is left unread of a bounded reader.
void skip_rest(stream_reader_atom& reader);

}  // namespace lib4pm
