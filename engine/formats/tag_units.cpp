/*
 * Cuts a file's tag bytes (every byte outside the audio data) into named units and joins units
 * back into tag bytes and a layout. For the between_tags and FLAC families, the bytes ahead of the
 * single audio range form one unit, and each trailing block that trailing_tags::Find reports in
 * the bytes after it forms another. For WAV, SplitRiff walks the RIFF header and each chunk in
 * file order, and tag_bytes_at maps each file position into the tag bytes by subtracting the audio
 * lengths before it. Join concatenates the units, rebuilds the audio ranges and rewrites the RIFF
 * size. ReplayRiffInfo parses three INFO list units and carries changes, identifier by identifier,
 * from one onto another.
 */
#include "formats/tag_units.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/stream_memory.h"
#include "formats/riff_info.h"
#include "formats/trailing_tags.h"

namespace tag_units {
namespace {

using stream_io::t_filesize;
using stream_io::t_size;

// Bytes in memory read as a file.
class view_file final : public stream_io::file {
public:
    // Only a reference is kept, so the string must outlive the view; write and resize always
    // throw.
    explicit view_file(const std::string& bytes) : bytes_(bytes) {}

    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override {
        abort.check();
        // The count is clamped to what is left, so a read at the end returns 0. For example, with
        // 10 bytes, position 7 and a request for 8, it returns 3.
        count =
            std::min<t_size>(count, bytes_.size() - std::min<t_filesize>(position_, bytes_.size()));
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return count;
    }
    void write(const void*, t_size, velora_io::abort_callback&) override {
        throw stream_io::exception_io_denied();
    }
    t_filesize get_size(velora_io::abort_callback&) override { return bytes_.size(); }
    t_filesize get_position(velora_io::abort_callback&) override { return position_; }
    void resize(t_filesize, velora_io::abort_callback&) override {
        throw stream_io::exception_io_denied();
    }
    void seek(t_filesize position, velora_io::abort_callback&) override {
        if (position > bytes_.size())
            throw stream_io::exception_io_seek_out_of_range();
        position_ = position;
    }
    bool can_seek() override { return true; }
    void reopen(velora_io::abort_callback&) override { position_ = 0; }
    void close() override {}
    const char* get_path() override { return "memory://"; }

private:
    const std::string& bytes_;
    t_filesize position_ = 0;
};

// A kind outside the three cases gives an empty name.
const char* BlockName(trailing_tags::kind what) {
    switch (what) {
        case trailing_tags::kind::ape:
            return kApe;
        case trailing_tags::kind::lyrics3v2:
            return kLyrics3v2;
        case trailing_tags::kind::id3v1:
            return kId3v1;
    }
    return "";
}

// "#2", "#3"... after the names that come again.
void NumberRepeats(std::vector<unit>& units) {
    // Counts per name: the first keeps its name and later ones get their count, so APE, APE, ID3v1
    // becomes APE, APE#2, ID3v1.
    std::map<std::string, int> seen;
    for (unit& u : units) {
        const int count = ++seen[u.name];
        if (count > 1)
            u.name += "#" + std::to_string(count);
    }
}

// MPEG audio, WavPack, Musepack and FLAC: what lies in front of the audio data is one unit, the
// trailing tags one unit each.
std::optional<std::vector<unit>> SplitAroundAudio(family what, const audio_layout::layout& layout,
                                                  const std::string& tag_bytes) {
    // Only a layout with exactly one audio range splits here.
    if (layout.audio.size() != 1)
        return std::nullopt;
    const audio_layout::range& audio = layout.audio.front();
    // The bytes after the audio. For example, size 1000, offset 100 and length 800 leave 100, so
    // the tag bytes must be exactly 200.
    const std::uint64_t trailing = layout.size - audio.offset - audio.length;
    if (audio.offset + trailing != tag_bytes.size())
        return std::nullopt;
    std::vector<unit> units;
    if (audio.offset > 0) {
        const std::string head = tag_bytes.substr(0, audio.offset);
        // A between_tags head must begin with "ID3"; a FLAC head is taken as it is.
        if (what == family::between_tags && head.compare(0, 3, "ID3") != 0)
            return std::nullopt;
        units.push_back({what == family::flac ? kFlac : kId3v2, head, 0, false, {}});
    }
    // The audio unit carries no bytes, only the audio length.
    units.push_back({kAudio, {}, audio.length, true, {}});
    const std::string end = tag_bytes.substr(audio.offset);
    try {
        view_file file(end);
        velora_io::abort_callback_impl abort;
        // The found blocks must cover the end bytes exactly, and any exception while finding them
        // also gives nothing.
        const std::vector<trailing_tags::block> blocks = trailing_tags::Find(file, 0, abort);
        if (trailing_tags::SizeOf(blocks) != end.size())
            return std::nullopt;
        for (const trailing_tags::block& block : blocks)
            units.push_back(
                {BlockName(block.what), end.substr(block.offset, block.size), 0, false, {}});
    } catch (const std::exception&) {
        return std::nullopt;
    }
    NumberRepeats(units);
    return units;
}

// Little-endian, so the bytes 10 01 00 00 read as 0x0110 (272).
std::uint32_t GetLE32(const char* p) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(p);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
           std::uint32_t(b[3]) << 24;
}

// Stores the low byte first, the inverse of GetLE32.
void PutLE32(char* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = char(value >> (8 * i));
}

// The tag bytes of a file whose audio data lies in the layout's ranges, by file position.
class tag_bytes_at {
public:
    tag_bytes_at(const audio_layout::layout& layout, const std::string& bytes)
        : layout_(layout), bytes_(bytes) {}

    // The bytes at [position, position + count) when none of them is audio data.
    std::optional<std::string> get(std::uint64_t position, std::uint64_t count) const {
        // Sums the ranges that end at or before the position. The early break relies on the ranges
        // being in offset order, and a range that overlaps the requested bytes gives nothing. For
        // example, with audio at 44 of length 1000, position 1044 maps to tag byte 44.
        std::uint64_t audio_before = 0;
        for (const audio_layout::range& range : layout_.audio) {
            if (range.offset + range.length <= position) {
                audio_before += range.length;
                continue;
            }
            if (range.offset < position + count)
                return std::nullopt;
            break;
        }
        const std::uint64_t at = position - audio_before;
        // The bounds are checked by subtraction, so at + count cannot overflow.
        if (at > bytes_.size() || count > bytes_.size() - at)
            return std::nullopt;
        return bytes_.substr(at, count);
    }

private:
    const audio_layout::layout& layout_;
    const std::string& bytes_;
};

std::optional<std::vector<unit>> SplitRiff(const audio_layout::layout& layout,
                                           const std::string& tag_bytes) {
    const tag_bytes_at at(layout, tag_bytes);
    // The 12 header bytes: "RIFF", the size and "WAVE".
    const std::optional<std::string> header = at.get(0, 12);
    if (!header || header->compare(0, 4, "RIFF") != 0 || header->compare(8, 4, "WAVE") != 0)
        return std::nullopt;
    std::vector<unit> units{{kRiff, *header, 0, false, {}}};
    std::size_t audio_used = 0;
    std::uint64_t position = 12;
    while (position < layout.size) {
        // Fewer than 8 bytes left cannot hold a chunk header, so the rest becomes a "trailer"
        // unit.
        if (layout.size - position < 8) {
            const auto rest = at.get(position, layout.size - position);
            if (!rest)
                return std::nullopt;
            units.push_back({"trailer", *rest, 0, false, {}});
            break;
        }
        const std::optional<std::string> chunk_header = at.get(position, 8);
        if (!chunk_header)
            return std::nullopt;
        const std::string id = chunk_header->substr(0, 4);
        const std::uint64_t length = GetLE32(chunk_header->data() + 4);
        const std::uint64_t data = position + 8;
        // Compared against the remaining size so that data + length cannot overflow.
        if (length > layout.size - data)
            return std::nullopt;
        unit u;
        // Audio ranges are claimed in order. A chunk whose data starts at the next unclaimed range
        // must have exactly that range's length, and its unit holds only the 8-byte header.
        if (audio_used < layout.audio.size() && layout.audio[audio_used].offset == data) {
            if (layout.audio[audio_used].length != length)
                return std::nullopt;
            ++audio_used;
            u = {"chunk:" + id, *chunk_header, length, true, {}};
        } else {
            const std::optional<std::string> payload = at.get(data, length);
            if (!payload)
                return std::nullopt;
            std::string name = "chunk:" + id;
            if (id == "LIST" && payload->size() >= 4)
                name = "LIST:" + payload->substr(0, 4);
            else if (id == "id3 " || id == "ID3 ")
                name = kRiffId3;
            u = {name, *chunk_header + *payload, 0, false, {}};
        }
        std::uint64_t end = data + length;
        // After odd-length data, a following byte is taken as padding only when it is zero. For an
        // audio chunk the pad goes to the tail because it lies behind the audio; otherwise the
        // next chunk starts straight after the data.
        if (length % 2 != 0 && end < layout.size) {
            const std::optional<std::string> pad = at.get(end, 1);
            if (pad && (*pad)[0] == '\0') {
                (u.holds_audio ? u.tail : u.bytes) += *pad;
                ++end;
            }
        }
        units.push_back(std::move(u));
        position = end;
    }
    // Every audio range must belong to some chunk, or the split fails.
    if (audio_used != layout.audio.size())
        return std::nullopt;
    NumberRepeats(units);
    return units;
}

// The sub-chunks of an INFO list unit; empty for an empty string.
TRiffInfoList ParseInfoList(const std::string& bytes) {
    TRiffInfoList list;
    if (bytes.empty())
        return list;
    // The unit must start with "LIST", a size and "INFO". The size counts "INFO", so it must be at
    // least 4, and bytes beyond it, such as a pad byte, are ignored.
    if (bytes.size() < 12 || bytes.compare(0, 4, "LIST") != 0 || bytes.compare(8, 4, "INFO") != 0)
        throw stream_io::exception_io_data();
    const std::uint64_t length = GetLE32(bytes.data() + 4);
    if (length < 4 || length > bytes.size() - 8)
        throw stream_io::exception_io_data();
    stream_io::stream_reader_memblock_ref reader(bytes.data() + 12, t_size(length - 4));
    velora_io::abort_callback_impl abort;
    // Can throw on malformed sub-chunks; callers catch this.
    ReadRiffInfoSubchunks(reader, list, abort);
    return list;
}

// Returns the data of every sub-chunk with the identifier in list order, so comparing two results
// compares count, order and contents together.
std::vector<std::vector<std::uint8_t>> DataOf(const TRiffInfoList& list, std::uint32_t id) {
    std::vector<std::vector<std::uint8_t>> data;
    for (const auto& subchunk : list)
        if (subchunk->identifier == id)
            data.push_back(subchunk->data);
    return data;
}

}  // namespace

std::string KindOf(const std::string& name) {
    // With no '#', find gives npos and the whole name is returned; "APE#2" gives "APE".
    return name.substr(0, name.find('#'));
}

std::optional<std::vector<unit>> Split(family what, const audio_layout::layout& layout,
                                       const std::string& tag_bytes) {
    return what == family::riff ? SplitRiff(layout, tag_bytes)
                                : SplitAroundAudio(what, layout, tag_bytes);
}

joined Join(family what, const std::vector<unit>& units) {
    joined result;
    std::vector<audio_layout::range> audio;
    std::uint64_t size = 0;
    // The size counts file bytes, audio included. Each audio range starts where its unit's bytes
    // end, and zero-length audio adds no range.
    for (const unit& u : units) {
        result.tag_bytes += u.bytes;
        size += u.bytes.size();
        if (u.holds_audio) {
            if (u.audio > 0)
                audio.push_back({size, u.audio, 0});
            size += u.audio;
        }
        result.tag_bytes += u.tail;
        size += u.tail.size();
    }
    // The RIFF size excludes the 8 bytes of "RIFF" and the size field itself. For example, a total
    // of 1056 stores 1048.
    if (what == family::riff && result.tag_bytes.size() >= 8 &&
        result.tag_bytes.compare(0, 4, "RIFF") == 0)
        PutLE32(result.tag_bytes.data() + 4, std::uint32_t(size - 8));
    result.layout = audio_layout::PlainLayout(size, std::move(audio));
    return result;
}

std::optional<std::string> ReplayRiffInfo(const std::string& base, const std::string& from,
                                          const std::string& to) {
    // A failure to parse any of the three lists gives nothing.
    TRiffInfoList result, before, after;
    try {
        result = ParseInfoList(base);
        before = ParseInfoList(from);
        after = ParseInfoList(to);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> ids;
    // Identifiers come from `to` first and then `from`, so one that `to` drops is still visited.
    for (const TRiffInfoList* list : {&after, &before})
        for (const auto& subchunk : *list)
            if (std::find(ids.begin(), ids.end(), subchunk->identifier) == ids.end())
                ids.push_back(subchunk->identifier);
    bool changed = false;
    for (const std::uint32_t id : ids) {
        // Unchanged identifiers keep base's sub-chunks untouched.
        if (DataOf(before, id) == DataOf(after, id))
            continue;
        changed = true;
        auto place = std::find_if(result.begin(), result.end(),
                                  [&](const auto& subchunk) { return subchunk->identifier == id; });
        // Only sub-chunks with this identifier are erased, and the first of them sits at `at`, so
        // the index still marks its place. When base has none, `at` is the end.
        std::size_t at = std::size_t(place - result.begin());
        std::erase_if(result, [&](const auto& subchunk) { return subchunk->identifier == id; });
        at = std::min(at, result.size());
        // The sub-chunks of `to` go in, in their order; an identifier that `to` lacks simply
        // disappears.
        for (const auto& subchunk : after) {
            if (subchunk->identifier != id)
                continue;
            result.insert(result.begin() + std::ptrdiff_t(at++),
                          std::make_shared<TRiffInfoSubchunk>(*subchunk));
        }
    }
    if (!changed)
        return base;
    if (result.empty())
        return std::string();
    std::vector<std::uint8_t> payload;
    stream_io::stream_writer_vector_append_ref_t<std::vector<std::uint8_t>> writer(payload);
    velora_io::abort_callback_impl abort;
    WriteRiffInfoList(result, writer, abort);
    // The four spaces are a placeholder that PutLE32 overwrites with the payload size. A pad byte
    // after an odd payload is not counted in that size.
    std::string bytes = "LIST    ";
    PutLE32(bytes.data() + 4, std::uint32_t(payload.size()));
    bytes.append(payload.begin(), payload.end());
    if (payload.size() % 2 != 0)
        bytes.push_back('\0');
    return bytes;
}

}  // namespace tag_units
