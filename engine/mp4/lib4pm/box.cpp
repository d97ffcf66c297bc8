/*
 * Reads MP4 box headers and walks the child boxes of a payload. BoxHeaderTryRead decodes one 8- or
 * 16-byte header and answers false on bytes that are not one. BoxHeaderRead turns that into an
 * exception and clips the payload to what the parent still has. parse_children repeats this over a
 * payload, gives each child a reader bounded to its payload, and skips whatever the parser left
 * unread.
 */
#include "mp4/lib4pm/box.h"

#include <cstring>

namespace lib4pm {

// The bytes are copied as they lie, so the value equals fourcc() of the same four characters on
// either byte order.
uint32_t fourcc_from_bytes(const uint8_t* bytes) {
    uint32_t type;
    std::memcpy(&type, bytes, 4);
    return type;
}

std::string fourcc_to_string(uint32_t type) {
    char text[4];
    std::memcpy(text, &type, 4);
    return std::string(text, 4);
}

bool BoxHeaderTryRead(stream_reader& reader, unsigned flags, box_header& header) {
    uint8_t bytes[8];
    if (reader.read(bytes, 8) != 8)
        return false;
    // With the guard, a first word beginning "TAG" counts as a box only when the stream really
    // holds the size it claims; a truncation from ensure_available means the bytes are no header.
    if ((flags & header_flag::trailing_tag_guard) && std::memcmp(bytes, "TAG", 3) == 0) {
        // An ID3v1 tag at the end of the file reads as a box of some 1.4 GB.
        const uint64_t size = load_be32(bytes);
        try {
            reader.ensure_available(size - 8);
        } catch (const exception_truncation&) {
            return false;
        }
    }
    if (!(flags & header_flag::any_type)) {
        for (int i = 4; i < 8; ++i) {
            if (bytes[i] < 0x20)
                return false;
        }
    }
    uint32_t header_size = 8;
    uint64_t box_size = load_be32(bytes);
    // A 32-bit size of 1 means a 64-bit size follows, giving a 16-byte header; a size too small to
    // cover its own header, 0 included, is refused below.
    if (box_size == 1) {
        header_size = 16;
        try {
            box_size = read_u64(reader);
        } catch (const exception_truncation&) {
            return false;
        }
    }
    if (box_size < header_size)
        return false;
    header.header_size = header_size;
    header.payload_size = box_size - header_size;
    header.type = fourcc_from_bytes(bytes + 4);
    return true;
}

box_header BoxHeaderRead(stream_reader& reader, uint64_t limit, unsigned flags) {
    box_header header;
    if (!BoxHeaderTryRead(reader, flags, header) || header.header_size > limit)
        throw exception("invalid box/atom header");
    // Header plus payload stays within limit: with limit 100 and an 8-byte header claiming 200
    // bytes, the payload becomes 92.
    if (header.payload_size > limit - header.header_size)
        header.payload_size = limit - header.header_size;
    return header;
}

void parse_children(parser& p, stream_reader& reader, uint64_t size) {
    uint64_t consumed = 0;
    // Every header is at least 8 bytes and BoxHeaderRead keeps each child within size - consumed,
    // so the loop always advances and ends exactly at size.
    while (consumed < size) {
        const box_header header = BoxHeaderRead(reader, size - consumed, 0);
        stream_reader_atom child(reader, header.payload_size);
        reader.ensure_available(header.payload_size);
        p.run(child, header.type, header.payload_size);
        // The parser may read only part of its child; skipping the rest leaves the outer reader at
        // the next sibling's header.
        skip_rest(child);
        consumed += header.header_size + header.payload_size;
    }
}

void parse_children(const parser_function& function, stream_reader& reader, uint64_t size) {
    parser_lambda p(function);
    parse_children(p, reader, size);
}

void skip_rest(stream_reader_atom& reader) {
    if (reader.remaining() > 0)
        reader.skip_object(reader.remaining());
}

}  // namespace lib4pm
