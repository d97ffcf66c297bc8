#include "formats/id3v2/id3v2_codec.h"

#include "core/exceptions.h"
#include "core/file_fs.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "core/log.h"
#include "core/stream_memory.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_inflate.h"
#include "formats/id3v2/stream_reader_fixsync.h"
#include "handler/audio_file_handler.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Tag header flags.
constexpr uint8_t kFlagUnsynchronisation = 0x80;
constexpr uint8_t kFlagExtendedHeader = 0x40;
constexpr uint8_t kFlagFooter = 0x10;

// Frame format flags of ID3v2.3.
constexpr uint8_t kV23FrameCompressed = 0x80;
constexpr uint8_t kV23FrameEncrypted = 0x40;
constexpr uint8_t kV23FrameGrouped = 0x20;
// Frame format flags of ID3v2.4.
constexpr uint8_t kV24FrameGrouped = 0x40;
constexpr uint8_t kV24FrameCompressed = 0x08;
constexpr uint8_t kV24FrameEncrypted = 0x04;
constexpr uint8_t kV24FrameUnsynchronised = 0x02;
constexpr uint8_t kV24FrameDataLength = 0x01;

constexpr size_t kFirstUnsyncBlock = 256;
constexpr size_t kPaddingPiece = 256;

bool IsSyncsafe(const uint8_t* bytes) {
    return std::all_of(bytes, bytes + 4, [](uint8_t b) { return b < 0x80; });
}

uint32_t Syncsafe(const uint8_t* bytes) {
    if (!IsSyncsafe(bytes))
        throw exception_id3v2();
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 7) | bytes[i];
    return value;
}

uint32_t BigEndian(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

bool IsIdentifierChar(uint8_t c) {
    return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::optional<uint32_t> V22ToV23(const uint8_t* id) {
    const std::string_view text(reinterpret_cast<const char*>(id), 3);
    for (const auto& pair : V22FrameIdTable) {
        if (pair.v22 == text)
            return ID3v2FrameId(pair.v23);
    }
    return std::nullopt;
}

// The reader the frames come from, with an upper bound of the bytes it can still deliver, so
// that no length read from the tag is trusted beyond the data that is there.
class FrameSource {
public:
    FrameSource(stream_io::stream_reader_memblock_ref& body, stream_reader_fixsync* fixsync)
        : body_(body), fixsync_(fixsync) {}

    stream_io::stream_reader& reader() {
        return fixsync_ != nullptr ? static_cast<stream_io::stream_reader&>(*fixsync_) : body_;
    }
    stream_io::stream_reader_memblock_ref& raw() { return body_; }
    bool unsynchronised() const { return fixsync_ != nullptr; }

    uint64_t remaining_bound() const {
        return body_.get_remaining() + (fixsync_ != nullptr && fixsync_->has_pending() ? 1 : 0);
    }

    // Throws the truncation error before anything is allocated for a length that cannot be
    // satisfied.
    void require(uint64_t count) const {
        if (count > remaining_bound())
            throw stream_io::exception_io_data_truncation();
    }

private:
    stream_io::stream_reader_memblock_ref& body_;
    stream_reader_fixsync* fixsync_;
};

void ReadUnsynchronisedPayload(FrameSource& source, uint32_t size, std::vector<uint8_t>& payload,
                               velora_io::abort_callback& abort) {
    source.require(size);
    stream_io::stream_reader_limited_ref limited(source.raw(), size);
    stream_reader_fixsync fixsync(limited);
    size_t block = kFirstUnsyncBlock;
    size_t filled = 0;
    for (;;) {
        payload.resize(filled + block);
        const auto got = fixsync.read(payload.data() + filled, block, abort);
        filled += got;
        if (got < block)
            break;
        block *= 2;
    }
    payload.resize(filled);
}

// Whether `size` bytes of frame data starting at `data` (with `remaining` bytes left in the tag)
// end where something begins: the tag's end, the padding, or the identifier of a next frame.
bool EndsOnBoundary(const uint8_t* data, size_t remaining, uint64_t size) {
    if (size > remaining)
        return false;
    if (size == remaining)
        return true;
    const uint8_t* next = data + size;
    if (next[0] == 0)
        return true;
    return remaining - size >= 4 && std::all_of(next, next + 4, IsIdentifierChar);
}

// The size of an ID3v2.4 frame whose data starts at the body's current position. The format
// asks for a syncsafe number, but some players and taggers write a plain 32-bit one as in
// ID3v2.3. As TagLib and mutagen do, the plain reading is taken when the syncsafe one is invalid
// or does not end on a boundary while the plain one does; otherwise the syncsafe reading stands
// (an invalid one is a parse error).
uint32_t V24FrameSize(const uint8_t* size_bytes, stream_io::stream_reader_memblock_ref& body) {
    const uint8_t* data = body.current();
    const size_t remaining = body.get_remaining();
    const uint32_t plain = BigEndian(size_bytes, 4);
    if (!IsSyncsafe(size_bytes)) {
        if (EndsOnBoundary(data, remaining, plain))
            return plain;
        throw exception_id3v2();
    }
    const uint32_t syncsafe = Syncsafe(size_bytes);
    if (syncsafe != plain && !EndsOnBoundary(data, remaining, syncsafe) &&
        EndsOnBoundary(data, remaining, plain))
        return plain;
    return syncsafe;
}

// What the format flags of a 2.3 or 2.4 frame announce.
struct FrameFormat {
    bool compressed = false;
    bool encrypted = false;
    bool grouped = false;         // one group byte leads the data
    bool unsynchronised = false;  // 2.4: the frame's own unsynchronisation
    bool data_length = false;     // 2.4: a data length indicator leads the data
};

// `tag_unsynchronised` is the tag header's unsynchronisation flag. Some writers set only that
// flag in an ID3v2.4 tag and unsynchronise every frame's data without the frame's own flag;
// TagLib and mutagen decode such data, and so is it read here (once, when both flags are set).
FrameFormat FormatOf(int version, uint8_t flags, bool tag_unsynchronised) {
    FrameFormat format;
    if (version == 3) {
        format.compressed = (flags & kV23FrameCompressed) != 0;
        format.encrypted = (flags & kV23FrameEncrypted) != 0;
        format.grouped = (flags & kV23FrameGrouped) != 0;
    } else if (version == 4) {
        format.compressed = (flags & kV24FrameCompressed) != 0;
        format.encrypted = (flags & kV24FrameEncrypted) != 0;
        format.grouped = (flags & kV24FrameGrouped) != 0;
        format.unsynchronised = (flags & kV24FrameUnsynchronised) != 0 || tag_unsynchronised;
        // Compressed data always comes with its inflated size; peers read the four bytes even
        // when a writer forgot the flag.
        format.data_length = (flags & kV24FrameDataLength) != 0 || format.compressed;
    }
    return format;
}

// Reads `size` bytes of frame data through the tag's reader into the payload.
void ReadPlainPayload(FrameSource& source, uint32_t size, std::vector<uint8_t>& payload,
                      velora_io::abort_callback& abort) {
    source.require(size);
    if (!source.unsynchronised()) {
        // Straight from the tag's bytes into the payload, without zero-filling it first.
        const unsigned char* bytes = source.raw().current();
        payload.assign(bytes, bytes + size);
        source.raw().skip_object(size, abort);
    } else {
        payload.resize(size);
        source.reader().read_object(payload.data(), size, abort);
    }
}

// Replaces compressed data by what it inflates to; false when it does not inflate.
bool InflateInPlace(std::vector<uint8_t>& payload, size_t skip, size_t declared_size) {
    auto inflated =
        InflateID3v2Payload(payload.data() + skip, payload.size() - skip, declared_size);
    if (!inflated)
        return false;
    payload = std::move(*inflated);
    return true;
}

// ID3v2.3: the frame's bytes are read whole; the inflated size (4 bytes, plain) and the group
// byte lead the data, in this order. False when the frame is to be dropped.
bool ReadV23Payload(FrameSource& source, const FrameFormat& format, uint32_t size,
                    std::vector<uint8_t>& payload, velora_io::abort_callback& abort) {
    ReadPlainPayload(source, size, payload, abort);
    const size_t extra = (format.compressed ? 4 : 0) + (format.grouped ? 1 : 0);
    if (payload.size() < extra)
        return false;
    if (format.compressed)
        return InflateInPlace(payload, extra, BigEndian(payload.data(), 4));
    payload.erase(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(extra));
    return true;
}

// ID3v2.4: the group byte and the data length indicator lead the data, outside the frame's
// unsynchronisation (the indicator is syncsafe, so unsynchronisation never touches it); what
// follows is unsynchronised first and compressed second, so it is read back in the other
// order. False when the frame is to be dropped.
bool ReadV24Payload(FrameSource& source, const FrameFormat& format, uint32_t size,
                    std::vector<uint8_t>& payload, velora_io::abort_callback& abort) {
    stream_io::stream_reader_memblock_ref& body = source.raw();
    if (format.grouped) {
        body.skip_object(1, abort);
        --size;
    }
    uint32_t declared_size = 0;
    if (format.data_length) {
        if (size < 4)
            throw exception_id3v2();
        uint8_t indicator[4];
        body.read_object(indicator, 4, abort);
        declared_size = IsSyncsafe(indicator) ? Syncsafe(indicator) : BigEndian(indicator, 4);
        size -= 4;
    }
    if (format.unsynchronised) {
        ReadUnsynchronisedPayload(source, size, payload, abort);
    } else {
        ReadPlainPayload(source, size, payload, abort);
    }
    return !format.compressed || InflateInPlace(payload, 0, declared_size);
}

// How a frame that is kept as found stands in its header. A 2.4 frame of a tag whose header
// alone announces unsynchronisation gets the frame's own flag, so that its data, kept
// unsynchronised, is announced as such wherever the frame goes.
TID3v2StoredForm StoredFormOf(int version, const uint8_t (&flags)[2], bool tag_unsynchronised) {
    TID3v2StoredForm form;
    form.version = static_cast<uint8_t>(version);
    form.status_flags = flags[0];
    form.format_flags = flags[1];
    if (version == 4 && tag_unsynchronised)
        form.format_flags |= kV24FrameUnsynchronised;
    return form;
}

// Reads one frame's payload; false when the engine cannot decode it, the payload then holding
// the frame's bytes as stored (encrypted data, or compressed data that does not inflate).
bool ReadPayload(int version, FrameSource& source, const FrameFormat& format, uint32_t size,
                 std::vector<uint8_t>& payload, velora_io::abort_callback& abort) {
    if (version == 2) {
        ReadPlainPayload(source, size, payload, abort);
        return true;
    }
    if (format.encrypted) {
        ReadPlainPayload(source, size, payload, abort);
        return false;
    }
    if (version == 3) {
        // The payload is left as read when it does not inflate.
        return ReadV23Payload(source, format, size, payload, abort);
    }
    // A 2.4 tag is never read through the whole-tag unsynchronisation remover, so the frame's
    // bytes as stored lie at the raw body's position.
    const uint8_t* stored = source.raw().current();
    if (ReadV24Payload(source, format, size, payload, abort))
        return true;
    payload.assign(stored, stored + size);
    return false;
}

void ReadFrames(TID3v2Tag& tag, FrameSource& source, bool tag_unsynchronised,
                velora_io::abort_callback& abort) {
    const int version = tag.major_version;
    const size_t id_length = version == 2 ? 3 : 4;
    const size_t size_length = version == 2 ? 3 : 4;
    stream_io::stream_reader& reader = source.reader();
    for (;;) {
        uint8_t id[4];
        if (reader.read(id, id_length, abort) < id_length || id[0] == 0)
            return;
        for (size_t i = 0; i < id_length; ++i) {
            if (!IsIdentifierChar(id[i]))
                throw exception_id3v2();
        }
        uint8_t size_bytes[4];
        reader.read_object(size_bytes, size_length, abort);
        uint8_t flags[2] = {0, 0};
        if (version > 2)
            reader.read_object(flags, 2, abort);
        // A 2.4 tag is never read through the whole-tag unsynchronisation remover, so the raw
        // body stands at the frame's data.
        const uint32_t size = version == 4 ? V24FrameSize(size_bytes, source.raw())
                                           : BigEndian(size_bytes, 3 + (version > 2));
        if (version > 2 && size >= kID3v2MaxFrameSize)
            throw exception_id3v2();
        source.require(size);

        const FrameFormat format = FormatOf(version, flags[1], tag_unsynchronised);
        uint32_t identifier = BigEndian(id, 4);
        bool keep = size != 0;
        if (version == 2 && keep) {
            const auto converted = V22ToV23(id);
            keep = converted.has_value();
            if (keep)
                identifier = *converted;
        }
        if (!keep) {
            reader.skip_object(size, abort);
            continue;
        }

        TID3v2Frame& frame = AppendID3v2Frame(tag);
        frame.identifier = identifier;
        try {
            if (!ReadPayload(version, source, format, size, frame.payload, abort))
                frame.stored = StoredFormOf(version, flags, tag_unsynchronised);
        } catch (...) {
            tag.frames.pop_back();
            throw;
        }
    }
}

void SkipExtendedHeader(int version, FrameSource& source, velora_io::abort_callback& abort) {
    stream_io::stream_reader& reader = source.reader();
    uint8_t size_bytes[4];
    reader.read_object(size_bytes, 4, abort);
    if (version == 3) {
        const uint32_t size = BigEndian(size_bytes, 4);
        source.require(size);
        reader.skip_object(size, abort);
    } else {
        const uint32_t size = Syncsafe(size_bytes);
        if (size < 6)
            throw exception_id3v2();
        source.require(size - 4);
        reader.skip_object(size - 4, abort);
    }
}

void PutSyncsafe(uint8_t* out, uint64_t value) {
    if (value >= kID3v2SyncsafeLimit)
        throw pfc::exception_overflow();
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    }
}

void PutBigEndian32(uint8_t* out, uint64_t value) {
    if (value > 0xFFFFFFFFu)
        throw pfc::exception_overflow();
    for (int i = 3; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
}

// Status flags of each version, in the same order: tag alter preservation, file alter
// preservation, read only.
constexpr uint8_t kV23StatusFlags[] = {0x80, 0x40, 0x20};
constexpr uint8_t kV24StatusFlags[] = {0x40, 0x20, 0x10};

// The status flags in the other version's form; nothing for a flag that has none there.
std::optional<uint8_t> ConvertStatusFlags(uint8_t flags, const uint8_t (&from)[3],
                                          const uint8_t (&to)[3]) {
    uint8_t converted = 0;
    for (size_t i = 0; i < 3; ++i) {
        if ((flags & from[i]) != 0) {
            converted |= to[i];
            flags &= static_cast<uint8_t>(~from[i]);
        }
    }
    if (flags != 0)
        return std::nullopt;
    return converted;
}

// What the format flags of a kept frame add in front of its data, taken apart. The data bytes
// themselves are never touched.
struct StoredParts {
    std::optional<uint32_t> inflated_size;
    std::optional<uint8_t> method;
    std::optional<uint8_t> group;
    std::vector<uint8_t> data;
};

// An ID3v2.3 frame: inflated size, method byte and group byte, in this order.
std::optional<StoredParts> PartsOfV23(const TID3v2Frame& frame) {
    const uint8_t flags = frame.stored->format_flags;
    if ((flags & ~(kV23FrameCompressed | kV23FrameEncrypted | kV23FrameGrouped)) != 0)
        return std::nullopt;
    const std::vector<uint8_t>& bytes = frame.payload;
    const size_t extra = ((flags & kV23FrameCompressed) != 0 ? 4 : 0) +
                         ((flags & kV23FrameEncrypted) != 0 ? 1 : 0) +
                         ((flags & kV23FrameGrouped) != 0 ? 1 : 0);
    if (bytes.size() < extra)
        return std::nullopt;
    StoredParts parts;
    size_t at = 0;
    if ((flags & kV23FrameCompressed) != 0) {
        parts.inflated_size = BigEndian(bytes.data(), 4);
        at += 4;
    }
    if ((flags & kV23FrameEncrypted) != 0)
        parts.method = bytes[at++];
    if ((flags & kV23FrameGrouped) != 0)
        parts.group = bytes[at++];
    parts.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return parts;
}

// An ID3v2.4 frame: group byte, method byte and data length indicator, in this order. ID3v2.3
// has no frame unsynchronisation, and a data length indicator only with compression.
std::optional<StoredParts> PartsOfV24(const TID3v2Frame& frame) {
    const uint8_t flags = frame.stored->format_flags;
    const FrameFormat format = FormatOf(4, flags, false);
    const uint8_t known =
        kV24FrameGrouped | kV24FrameCompressed | kV24FrameEncrypted | kV24FrameDataLength;
    if ((flags & ~known) != 0 || (format.data_length && !format.compressed))
        return std::nullopt;
    const std::vector<uint8_t>& bytes = frame.payload;
    const size_t extra =
        (format.grouped ? 1 : 0) + (format.encrypted ? 1 : 0) + (format.data_length ? 4 : 0);
    if (bytes.size() < extra)
        return std::nullopt;
    StoredParts parts;
    size_t at = 0;
    if (format.grouped)
        parts.group = bytes[at++];
    if (format.encrypted)
        parts.method = bytes[at++];
    if (format.data_length) {
        const uint8_t* indicator = bytes.data() + at;
        parts.inflated_size = IsSyncsafe(indicator) ? Syncsafe(indicator) : BigEndian(indicator, 4);
        at += 4;
    }
    parts.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    return parts;
}

struct RenderedForm {
    uint8_t status_flags = 0;
    uint8_t format_flags = 0;
    std::vector<uint8_t> payload;
};

RenderedForm AsV24(const StoredParts& parts, uint8_t status_flags) {
    RenderedForm form{status_flags, 0, {}};
    if (parts.group) {
        form.format_flags |= kV24FrameGrouped;
        form.payload.push_back(*parts.group);
    }
    if (parts.method) {
        form.format_flags |= kV24FrameEncrypted;
        form.payload.push_back(*parts.method);
    }
    if (parts.inflated_size) {
        form.format_flags |= kV24FrameCompressed | kV24FrameDataLength;
        uint8_t indicator[4];
        PutSyncsafe(indicator, *parts.inflated_size);
        form.payload.insert(form.payload.end(), indicator, indicator + 4);
    }
    form.payload.insert(form.payload.end(), parts.data.begin(), parts.data.end());
    return form;
}

RenderedForm AsV23(const StoredParts& parts, uint8_t status_flags) {
    RenderedForm form{status_flags, 0, {}};
    if (parts.inflated_size) {
        form.format_flags |= kV23FrameCompressed;
        uint8_t size[4];
        PutBigEndian32(size, *parts.inflated_size);
        form.payload.insert(form.payload.end(), size, size + 4);
    }
    if (parts.method) {
        form.format_flags |= kV23FrameEncrypted;
        form.payload.push_back(*parts.method);
    }
    if (parts.group) {
        form.format_flags |= kV23FrameGrouped;
        form.payload.push_back(*parts.group);
    }
    form.payload.insert(form.payload.end(), parts.data.begin(), parts.data.end());
    return form;
}

// A kept frame in the header form of the version written: as found in its own version; in the
// other version with its flags, method byte, group byte and inflated size moved into that
// version's form. Nothing when a flag has no form there.
std::optional<RenderedForm> KeptFrameAs(const TID3v2Frame& frame, bool version24) {
    const TID3v2StoredForm& stored = *frame.stored;
    if ((stored.version == 4) == version24)
        return RenderedForm{stored.status_flags, stored.format_flags, frame.payload};
    if (version24) {
        const auto status =
            ConvertStatusFlags(stored.status_flags, kV23StatusFlags, kV24StatusFlags);
        const auto parts = PartsOfV23(frame);
        if (!status || !parts ||
            (parts->inflated_size && *parts->inflated_size >= kID3v2SyncsafeLimit))
            return std::nullopt;
        return AsV24(*parts, *status);
    }
    const auto status = ConvertStatusFlags(stored.status_flags, kV24StatusFlags, kV23StatusFlags);
    const auto parts = PartsOfV24(frame);
    if (!status || !parts)
        return std::nullopt;
    return AsV23(*parts, *status);
}

void RenderFrame(uint32_t identifier, uint8_t status_flags, uint8_t format_flags,
                 const std::vector<uint8_t>& payload, bool version24, std::vector<uint8_t>& out) {
    uint8_t header[10] = {};
    PutBigEndian32(header, identifier);
    if (version24) {
        PutSyncsafe(header + 4, payload.size());
    } else {
        PutBigEndian32(header + 4, payload.size());
    }
    header[8] = status_flags;
    header[9] = format_flags;
    out.insert(out.end(), header, header + sizeof header);
    out.insert(out.end(), payload.begin(), payload.end());
}

// Frames built or decoded by the engine are written without flags; only kept frames carry any.
void RenderFrames(const TID3v2Tag& tag, bool version24, std::vector<uint8_t>& out) {
    for (const TID3v2Frame& frame : tag.frames) {
        if (!frame.stored) {
            RenderFrame(frame.identifier, 0, 0, frame.payload, version24, out);
            continue;
        }
        const auto form = KeptFrameAs(frame, version24);
        if (!form) {
            velora_log::error(
                "ID3v2 frame %s left out: its flags have no form in ID3v2.%d (status %02X, "
                "format %02X).",
                ID3v2FrameIdText(frame.identifier).c_str(), version24 ? 4 : 3,
                frame.stored->status_flags, frame.stored->format_flags);
            continue;
        }
        RenderFrame(frame.identifier, form->status_flags, form->format_flags, form->payload,
                    version24, out);
    }
}

id3v2_codec_testing::file_wrapper& FileWrapper() {
    static id3v2_codec_testing::file_wrapper wrapper;
    return wrapper;
}

// The file as the copy sees it: itself, or what a test wraps around it.
std::shared_ptr<stream_io::file> Wrapped(stream_io::file& file, bool is_temporary) {
    std::shared_ptr<stream_io::file> plain(&file, [](stream_io::file*) {});
    return FileWrapper() ? FileWrapper()(plain, is_temporary) : plain;
}

// Copies count bytes of `source`, from offset `from`, to the writer.
void CopyRange(stream_io::file& source, stream_io::t_filesize from, stream_io::t_filesize count,
               stream_io::stream_writer& destination, velora_io::abort_callback& abort) {
    source.seek(from, abort);
    stream_io::file::g_transfer_object(source, destination, count, abort);
}

}  // namespace

void ParseID3v2Tag(TID3v2Tag& tag, const void* data, size_t size,
                   velora_io::abort_callback& abort) {
    RemoveAllID3v2Frames(tag);
    stream_io::stream_reader_memblock_ref header_reader(data, size);
    uint8_t header[kID3v2HeaderSize];
    header_reader.read_object(header, 3, abort);
    if (std::memcmp(header, "ID3", 3) != 0)
        throw exception_id3v2();
    header_reader.read_object(header + 3, kID3v2HeaderSize - 3, abort);
    tag.major_version = header[3];
    const uint8_t flags = header[5];
    const uint32_t body_size = Syncsafe(header + 6);

    const int version = tag.major_version;
    bool unsynchronised = false;
    switch (version) {
        case 2:
            if ((flags & ~kFlagUnsynchronisation) != 0)
                throw exception_id3v2();
            unsynchronised = (flags & kFlagUnsynchronisation) != 0;
            break;
        case 3:
            if ((flags & 0x1F) != 0)
                throw exception_id3v2();
            unsynchronised = (flags & kFlagUnsynchronisation) != 0;
            break;
        case 4:
            if ((flags & 0x0F) != 0)
                throw exception_id3v2();
            break;
        default:
            throw exception_id3v2();
    }

    // Only the bytes the size field announces hold frames; a footer after them is never read.
    const size_t available = size - kID3v2HeaderSize;
    stream_io::stream_reader_memblock_ref body(static_cast<const uint8_t*>(data) + kID3v2HeaderSize,
                                               std::min<size_t>(body_size, available));
    std::optional<stream_reader_fixsync> fixsync;
    if (unsynchronised)
        fixsync.emplace(body);
    FrameSource source(body, fixsync ? &*fixsync : nullptr);

    if (version > 2 && (flags & kFlagExtendedHeader) != 0) {
        SkipExtendedHeader(version, source, abort);
    }
    ReadFrames(tag, source, version == 4 && (flags & kFlagUnsynchronisation) != 0, abort);
}

namespace {

// The total size a leading tag header announces, or 0 when the bytes are no plausible header.
stream_io::t_filesize SizeFromHeader(const uint8_t (&header)[kID3v2HeaderSize]) {
    if (std::memcmp(header, "ID3", 3) != 0 || (header[5] & 0x0F) != 0)
        return 0;
    for (int i = 6; i < 10; ++i) {
        if (header[i] >= 0x80)
            return 0;
    }
    stream_io::t_filesize size =
        static_cast<stream_io::t_filesize>(Syncsafe(header + 6)) + kID3v2HeaderSize;
    if ((header[5] & kFlagFooter) != 0)
        size += kID3v2FooterSize;
    return size;
}

}  // namespace

void LeadingId3v2Size(stream_io::file& file, stream_io::t_filesize& size,
                      velora_io::abort_callback& abort) {
    size = 0;
    file.seek(0, abort);
    uint8_t header[kID3v2HeaderSize];
    const auto got = file.read(header, sizeof header, abort);
    if (got < sizeof header)
        return;
    file.seek(0, abort);
    size = SizeFromHeader(header);
}

int ReadID3v2Tag(TID3v2Tag& tag, stream_io::t_filesize& size, stream_io::file& file,
                 velora_io::abort_callback& abort) {
    stream_io::t_filesize tag_size = 0;
    LeadingId3v2Size(file, tag_size, abort);
    if (tag_size == 0)
        return 0;
    // The header's size is checked against the file before the tag is read into memory.
    const stream_io::t_filesize file_size = file.get_size(abort);
    if (file_size != stream_io::filesize_invalid && tag_size > file_size) {
        throw stream_io::exception_io_data_truncation();
    }
    file.seek(0, abort);
    // Not zero-filled: every byte is read over at once.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[tag_size]);
    file.read_object(bytes.get(), tag_size, abort);
    ParseID3v2Tag(tag, bytes.get(), tag_size, abort);
    size = tag_size;
    return 1;
}

int ReadID3v2TagInMemory(TID3v2Tag& tag, stream_io::t_filesize& size, const uint8_t* data,
                         size_t length, velora_io::abort_callback& abort) {
    if (length < kID3v2HeaderSize)
        return 0;
    uint8_t header[kID3v2HeaderSize];
    std::memcpy(header, data, sizeof header);
    const stream_io::t_filesize tag_size = SizeFromHeader(header);
    if (tag_size == 0)
        return 0;
    if (tag_size > length)
        throw stream_io::exception_io_data_truncation();
    ParseID3v2Tag(tag, data, tag_size, abort);
    size = tag_size;
    return 1;
}

uint64_t ID3v2Padding(uint64_t total, uint64_t old_size, uint64_t requested_padding) {
    const uint64_t capped = std::min(requested_padding, kID3v2GrowthPadding);
    if (total > old_size)
        return capped;
    const uint64_t leftover = old_size - total;
    return leftover <= requested_padding ? leftover : capped;
}

void WriteID3v2Tag(const TID3v2Tag& tag, stream_io::stream_writer& writer,
                   stream_io::t_filesize old_size, stream_io::t_filesize requested_padding,
                   velora_io::abort_callback& abort) {
    WriteID3v2TagVersion(tag, GetID3v2Type() == 3 ? 4 : 3, writer, old_size, requested_padding,
                         abort);
}

void WriteID3v2TagVersion(const TID3v2Tag& tag, int major_version, stream_io::stream_writer& writer,
                          stream_io::t_filesize old_size, stream_io::t_filesize requested_padding,
                          velora_io::abort_callback& abort) {
    const bool version24 = major_version == 4;
    std::vector<uint8_t> frames;
    RenderFrames(tag, version24, frames);

    const uint64_t total = kID3v2HeaderSize + static_cast<uint64_t>(frames.size());
    if (total > 0xFFFFFFFFu)
        throw pfc::exception_overflow();
    const uint64_t padding = ID3v2Padding(total, old_size, requested_padding);

    uint8_t header[kID3v2HeaderSize] = {'I', 'D', '3', static_cast<uint8_t>(version24 ? 4 : 3),
                                        0,   0};
    PutSyncsafe(header + 6, total + padding - kID3v2HeaderSize);
    writer.write(header, sizeof header, abort);
    writer.write(frames.data(), frames.size(), abort);
    static constexpr uint8_t kZeros[kPaddingPiece] = {};
    for (uint64_t left = padding; left > 0;) {
        const uint64_t piece = std::min<uint64_t>(left, kPaddingPiece);
        writer.write(kZeros, piece, abort);
        left -= piece;
    }
}

void ReplaceLeadingId3v2Tag(stream_io::file_fs& file, const void* tag_bytes, size_t tag_size,
                            velora_io::abort_callback& abort) {
    file.ensure_seekable();
    const std::string path = file.get_path();
    stream_io::t_filesize old_tag = 0;
    LeadingId3v2Size(file, old_tag, abort);
    const stream_io::t_filesize file_size = file.get_size_ex(abort);
    if (old_tag > file_size)
        throw stream_io::exception_io_data_truncation();

    auto temporary = stream_io::filetemp::g_create(path, abort);
    {
        const auto source = Wrapped(file, false);
        const auto destination = Wrapped(*temporary, true);
        if (tag_size > 0)
            destination->write(tag_bytes, tag_size, abort);
        CopyRange(*source, old_tag, file_size - old_tag, *destination, abort);
    }
    temporary->close();

    file.close();
    const bool committed = CommitTemporaryFile(*temporary, path);
    // Past the swap there is nothing left to cancel: the file is opened again whatever the
    // caller's callback says, so a late abort cannot report a finished change as failed.
    velora_io::abort_callback_impl no_abort;
    file.open(path.c_str(), stream_io::file_fs::open_mode_write_existing, no_abort);
    if (!committed)
        throw stream_io::exception_io();
}

void RemoveLeadingId3v2Tag(stream_io::file_fs& file, velora_io::abort_callback& abort) {
    file.ensure_seekable();
    const stream_io::t_filesize file_size = file.get_size(abort);
    if (file_size == 0)
        throw stream_io::exception_io_no_length();
    file.seek(0, abort);
    stream_io::t_filesize tag_size = 0;
    LeadingId3v2Size(file, tag_size, abort);
    if (tag_size == 0 || tag_size > file_size)
        return;
    if (tag_size == file_size) {
        file.resize(0, abort);
        return;
    }
    ReplaceLeadingId3v2Tag(file, nullptr, 0, abort);
}

id3v2_codec_testing::file_wrapper id3v2_codec_testing::set_file_wrapper(file_wrapper wrapper) {
    file_wrapper previous = std::move(FileWrapper());
    FileWrapper() = std::move(wrapper);
    return previous;
}
