/*
 * Reads and writes the Nero tag block in "udta"/"tags": its fields in a "meta" child, its covers
 * in "cvrx" or the older "covr", and per-chapter fields in "tseg" boxes that name their chapter in
 * a "tshd" child. read_nero_tags fills mp4file::nero through parse_children and the helper
 * readers, and any exception raised inside drops the whole block. read_index_map fills the model's
 * index map from "indx". write_nero_tags emits the same children in the layouts the readers take,
 * and write_nero_fields caps counts and lengths below the readers' limits.
 */
#include "mp4/lib4pm/nero.h"

#include <algorithm>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/writers.h"

namespace lib4pm {

namespace {

// Field counts at or above kMaxFieldCount and value lengths at or above kMaxValueLength are
// refused; chapter indices and index-map counts may be at most 1000; kNoIndex marks a "tseg" whose
// "tshd" has not been seen yet.
constexpr uint32_t kMaxFieldCount = 65536;
constexpr uint32_t kMaxValueLength = 0x100000;
constexpr uint32_t kMaxChapterIndex = 1000;
constexpr uint32_t kMaxIndexCount = 1000;
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

// The size is checked against the cover limit and against the data available before the buffer is
// allocated.
std::vector<uint8_t> read_picture(stream_reader& reader, uint64_t size) {
    if (size > max_nero_cover_size)
        throw exception("cover art too big");
    reader.ensure_available(size);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    reader.read_object(bytes.data(), bytes.size());
    return bytes;
}

void read_cvrx(nero_block& block, stream_reader& reader) {
    block.covers.clear();
    // Only a leading word of 0 is understood; any other leaves the cover list empty. Each entry is
    // a 16-bit description length and the description, a 16-bit number, then a 32-bit picture size
    // and the picture.
    if (read_u32(reader) != 0)
        return;
    const uint32_t count = read_u32(reader);
    for (uint32_t i = 0; i < count; ++i) {
        cover_entry cover;
        cover.description = read_string(reader, read_u16(reader));
        cover.number = read_u16(reader);
        cover.bytes = read_picture(reader, read_u32(reader));
        block.covers.push_back(std::move(cover));
    }
}

// The older "covr": one bare picture, or flags, a count and sized pictures.
void read_old_covr(nero_block& block, stream_reader& reader, uint64_t size) {
    const uint32_t first = read_u32(reader);
    // A first word of 0x10000 or more is taken as the first four bytes of a bare picture that
    // fills the whole payload: they are put back in big-endian order, and the remaining size minus
    // 4 bytes are read after them.
    if (first >= 0x10000) {
        if (size > max_nero_cover_size)
            throw exception("cover art too big");
        cover_entry cover;
        cover.description = "front cover";
        cover.bytes.resize(static_cast<size_t>(size));
        for (int i = 0; i < 4; ++i) cover.bytes[i] = static_cast<uint8_t>(first >> (24 - 8 * i));
        reader.read_object(cover.bytes.data() + 4, cover.bytes.size() - 4);
        block.covers.push_back(std::move(cover));
        return;
    }
    // With bit 2 the first picture is the front cover, with bit 4 the next one is the back cover,
    // and the rest are booklet pages numbered from 0; flags 6 with count 4 give front, back,
    // booklet 0, booklet 1.
    const uint32_t flags = first;
    const uint32_t count = read_u32(reader);
    for (uint32_t i = 0; i < count; ++i) {
        cover_entry cover;
        uint32_t k = i;
        bool named = false;
        if (flags & 2) {
            if (k == 0) {
                cover.description = "front cover";
                named = true;
            } else {
                --k;
            }
        }
        if (!named && (flags & 4)) {
            if (k == 0) {
                cover.description = "back cover";
                named = true;
            } else {
                --k;
            }
        }
        if (!named) {
            cover.description = "booklet";
            cover.number = k;
        }
        cover.bytes = read_picture(reader, read_u32(reader));
        block.covers.push_back(std::move(cover));
    }
}

// A "tseg" needs exactly one "tshd" with a 4-byte index no greater than kMaxChapterIndex. Its
// "meta" fields are stored under that index, and a later "tseg" with the same index replaces them.
// A missing "tshd" raises, which drops the whole block in read_nero_tags.
void read_tseg(nero_block& block, stream_reader& reader, uint64_t size) {
    uint32_t index = kNoIndex;
    tag_map fields;
    parse_children(
        [&](stream_reader& r, uint32_t type, uint64_t s) {
            if (type == fourcc("tshd")) {
                if (index != kNoIndex)
                    throw exception("duplicated tshd atom");
                if (s != 4)
                    throw exception("invalid tshd atom");
                index = read_u32(r);
                if (index > kMaxChapterIndex)
                    throw exception("invalid chapter number in tshd");
            } else if (type == fourcc("meta")) {
                read_nero_fields(fields, r, s);
            }
        },
        reader, size);
    if (index == kNoIndex)
        throw exception("tseg didn't specify chapter index");
    block.chapters[index] = std::move(fields);
}

void drop_block(nero_block& block) {
    block.fields.clear();
    block.chapters.clear();
    block.present = false;
}

}  // namespace

void read_nero_tags(mp4file& model, stream_reader& reader, uint64_t size) {
    const uint32_t flags = model.open_flags;
    // Nothing is read unless tags or covers were asked for; each child is then read only under its
    // own flag.
    if (!(flags & (open_flag::tags | open_flag::covers)))
        return;
    nero_block& block = model.nero;
    if (block.present) {
        // "duplicate ND tagging info found": two blocks cannot both be right.
        drop_block(block);
        return;
    }
    // The block is marked present before parsing so that a second "tags" box is recognised; a
    // failure anywhere inside clears the mark again.
    drop_block(block);
    block.present = true;
    try {
        parse_children(
            [&](stream_reader& r, uint32_t type, uint64_t s) {
                if (type == fourcc("meta")) {
                    if (flags & open_flag::tags)
                        read_nero_fields(block.fields, r, s);
                } else if (type == fourcc("covr")) {
                    if (flags & open_flag::covers)
                        read_old_covr(block, r, s);
                } else if (type == fourcc("cvrx")) {
                    if (flags & open_flag::covers)
                        read_cvrx(block, r);
                } else if (type == fourcc("tseg")) {
                    if (flags & open_flag::tags)
                        read_tseg(block, r, s);
                } else if (type == fourcc("tshd")) {
                    // A "tshd" is only valid inside a "tseg".
                    throw exception("tshd atom not expected here");
                }
            },
            reader, size);
    } catch (const exception&) {
        drop_block(block);
    }
}

void read_nero_fields(tag_map& target, stream_reader& reader, uint64_t size) {
    // Each field is a type byte, a second byte, a name-length byte and the name, a 16-bit value
    // count, and for each value a 32-bit length and its bytes. A zero count is accepted only when
    // the payload is just the count.
    const uint32_t count = read_u32(reader);
    if (count >= kMaxFieldCount)
        throw exception("suspiciously big field count (exploit attempt?)");
    if (count == 0 && size != 4)
        throw exception("false null meta atom");
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t type = read_u8(reader);
        const uint8_t second = read_u8(reader);
        const uint8_t name_length = read_u8(reader);
        // A field with a non-zero second byte, or with a type other than 0, 1 or 0x80, is skipped
        // but still consumed so the reader stays aligned. Type 1 gives kind_tag; 0x80 and 0 give
        // kind 1 and 0 through the division by 128.
        const bool skipped = second != 0 || (type != 1 && (type & 0x7F) != 0);
        const uint8_t kind = type == 1 ? kind_tag : static_cast<uint8_t>(type / 128);
        std::string name;
        if (skipped)
            reader.skip_object(name_length);
        else
            name = read_string(reader, name_length);
        const uint16_t value_count = read_u16(reader);
        std::vector<std::string> values;
        for (uint16_t v = 0; v < value_count; ++v) {
            const uint32_t length = read_u32(reader);
            if (length >= kMaxValueLength)
                throw exception("suspiciously long value (exploit attempt?)");
            if (skipped)
                reader.skip_object(length);
            else
                values.push_back(read_string(reader, length));
        }
        // A field without values is not stored.
        if (!skipped && !values.empty())
            target.set_entry(name, kind, std::move(values), {});
    }
}

void read_index_map(mp4file& model, stream_reader& reader, uint64_t) {
    if (!(model.open_flags & open_flag::tags))
        return;
    // A count of entries, or of values in one entry, above kMaxIndexCount fails the read; the map
    // is cleared before it is refilled, so an earlier "indx" is replaced.
    const uint32_t count = read_u32(reader);
    if (count > kMaxIndexCount)
        throw exception("invalid index map");
    model.index_map.clear();
    model.index_map.resize(count);
    for (index_entry& entry : model.index_map) {
        entry.key = read_u64(reader);
        const uint32_t values = read_u32(reader);
        if (values > kMaxIndexCount)
            throw exception("invalid index map");
        read_u64_array(reader, entry.values, values);
    }
}

void write_nero_fields(const tag_map& map, stream_writer& writer) {
    // An empty map writes no "meta" box at all, so the "tseg" of a chapter without fields holds
    // only its "tshd".
    if (map.empty())
        return;
    membuffer payload;
    // The caps keep the output inside the reader's limits: at most 65535 fields (below
    // kMaxFieldCount), names of at most 255 bytes for the length byte, 65535 values for the 16-bit
    // count, and values shorter than kMaxValueLength. Fields past the cap are dropped in map
    // order.
    const size_t field_count = std::min<size_t>(map.size(), 65535);
    write_u32(payload, field_count);
    size_t fields_written = 0;
    for (const auto& [name, entry] : map) {
        if (fields_written == field_count)
            break;
        // Every kind except kind_technical is written as type 0x80 and kind_technical as 0; the
        // second byte is always 0, which the reader requires.
        write_u8(payload, entry.kind != kind_technical ? 0x80 : 0x00);
        write_u8(payload, 0);
        const size_t name_length = std::min<size_t>(name.size(), 255);
        write_u8(payload, name_length);
        payload.write(name.data(), name_length);
        const size_t value_count = std::min<size_t>(entry.values.size(), 65535);
        write_u16(payload, value_count);
        size_t values_written = 0;
        for (const std::string& value : entry.values) {
            if (values_written == value_count)
                break;
            const size_t length = std::min<size_t>(value.size(), kMaxValueLength - 1);
            write_u32(payload, length);
            payload.write(value.data(), length);
            ++values_written;
        }
        assert_true(values_written == value_count);
        ++fields_written;
    }
    assert_true(fields_written == field_count);
    write_box(writer, fourcc("meta"), payload);
}

void write_nero_tags(const nero_block& block, stream_writer& writer) {
    write_nero_fields(block.fields, writer);
    if (!block.covers.empty()) {
        membuffer cvrx;
        // The leading 0 is the only value read_cvrx accepts; the entries that follow use its
        // layout.
        write_u32(cvrx, 0);
        write_u32(cvrx, check_u32(block.covers.size()));
        for (const cover_entry& cover : block.covers) {
            write_u16(cvrx, check_u16(cover.description.size()));
            cvrx.write(cover.description.data(), cover.description.size());
            write_u16(cvrx, check_u16(cover.number));
            write_u32(cvrx, check_u32(cover.bytes.size()));
            cvrx.write(cover.bytes.data(), cover.bytes.size());
        }
        write_box(writer, fourcc("cvrx"), cvrx);
    }
    for (const auto& [index, fields] : block.chapters) {
        membuffer tseg;
        // The "tshd" child is written by hand: a size of 12 (8-byte header plus the 4-byte index),
        // its type and the chapter index, followed by the chapter's "meta". The map yields
        // chapters in ascending index.
        write_u32(tseg, 12);
        const uint32_t tshd = fourcc("tshd");
        tseg.write(&tshd, 4);
        write_u32_checked(tseg, index);
        write_nero_fields(fields, tseg);
        write_box(writer, fourcc("tseg"), tseg);
    }
}

}  // namespace lib4pm
