#include "formats/flac_plain_metadata.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/recycled_buffer.h"

namespace flac_plain_metadata {
namespace {

constexpr std::uint32_t kStreamInfoLength = 34;
constexpr std::uint32_t kBlockHeaderLength = 4;
constexpr std::uint32_t kPictureFixedFields = 32;  // type, two lengths, four sizes, data length

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Reads the fields of a block body front to back; every take fails once the body runs out.
class field_reader {
public:
    field_reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::optional<std::uint32_t> take32(bool big_endian) {
        if (size_ - used_ < 4)
            return std::nullopt;
        const std::uint8_t* p = bytes_ + used_;
        used_ += 4;
        return big_endian ? BigEndian32(p) : LittleEndian32(p);
    }
    // The next `count` bytes, or nullptr when fewer are left.
    const std::uint8_t* take(std::uint32_t count) {
        if (size_ - used_ < count)
            return nullptr;
        const std::uint8_t* p = bytes_ + used_;
        used_ += count;
        return p;
    }
    bool at_end() const { return used_ == size_; }

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t used_ = 0;
};

// One block as read, with the storage its libFLAC-shaped form points into. The pointers are set
// only when the blocks are handed over, after the vector holding them has stopped growing.
struct read_block {
    FLAC__MetadataType type = FLAC__METADATA_TYPE_PADDING;
    bool is_last = false;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> body;  // STREAMINFO, VORBIS_COMMENT and PICTURE only

    // VORBIS_COMMENT: where the vendor text and each entry lie in the body.
    std::uint32_t vendor_offset = 0;
    std::uint32_t vendor_length = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entry_spans;  // offset, length

    // PICTURE: the fields, the texts with the terminating zero libFLAC gives them.
    FLAC__StreamMetadata_Picture picture{};
    std::string mime_type;
    std::string description;
    std::uint32_t data_offset = 0;
};

// The vendor text and the entries, filling the body exactly; libFLAC gives up on more than
// 100,000 entries, and so does this reader (the file goes to libFLAC).
bool ParseComment(read_block& block) {
    field_reader fields(block.body.data(), block.body.size());
    const auto vendor_length = fields.take32(false);
    if (!vendor_length)
        return false;
    const std::uint8_t* vendor = fields.take(*vendor_length);
    const auto count = fields.take32(false);
    if (vendor == nullptr || !count || *count > 100000)
        return false;
    block.vendor_offset = static_cast<std::uint32_t>(vendor - block.body.data());
    block.vendor_length = *vendor_length;
    block.entry_spans.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto length = fields.take32(false);
        if (!length)
            return false;
        const std::uint8_t* entry = fields.take(*length);
        if (entry == nullptr)
            return false;
        block.entry_spans.emplace_back(static_cast<std::uint32_t>(entry - block.body.data()),
                                       *length);
    }
    return fields.at_end();
}

// The picture's fields, filling the body exactly.
bool ParsePicture(read_block& block) {
    if (block.body.size() < kPictureFixedFields)
        return false;
    field_reader fields(block.body.data(), block.body.size());
    FLAC__StreamMetadata_Picture& picture = block.picture;
    // Types past the last defined one count as "other", as libFLAC's decoder reads them.
    const std::uint32_t type = *fields.take32(true);
    picture.type = type < FLAC__STREAM_METADATA_PICTURE_TYPE_UNDEFINED
                       ? static_cast<FLAC__StreamMetadata_Picture_Type>(type)
                       : FLAC__STREAM_METADATA_PICTURE_TYPE_OTHER;
    const auto mime_length = fields.take32(true);
    const std::uint8_t* mime = mime_length ? fields.take(*mime_length) : nullptr;
    if (mime == nullptr)
        return false;
    const auto description_length = fields.take32(true);
    const std::uint8_t* description =
        description_length ? fields.take(*description_length) : nullptr;
    if (description == nullptr)
        return false;
    const auto width = fields.take32(true);
    const auto height = fields.take32(true);
    const auto depth = fields.take32(true);
    const auto colors = fields.take32(true);
    const auto data_length = fields.take32(true);
    if (!width || !height || !depth || !colors || !data_length)
        return false;
    const std::uint8_t* data = fields.take(*data_length);
    if (data == nullptr || !fields.at_end())
        return false;
    block.mime_type.assign(reinterpret_cast<const char*>(mime), *mime_length);
    block.description.assign(reinterpret_cast<const char*>(description), *description_length);
    picture.width = *width;
    picture.height = *height;
    picture.depth = *depth;
    picture.colors = *colors;
    picture.data_length = *data_length;
    block.data_offset = static_cast<std::uint32_t>(data - block.body.data());
    return true;
}

FLAC__StreamMetadata_StreamInfo ParseStreamInfo(const std::uint8_t* p) {
    FLAC__StreamMetadata_StreamInfo info{};
    info.min_blocksize = (std::uint32_t{p[0]} << 8) | p[1];
    info.max_blocksize = (std::uint32_t{p[2]} << 8) | p[3];
    info.min_framesize = (std::uint32_t{p[4]} << 16) | (std::uint32_t{p[5]} << 8) | p[6];
    info.max_framesize = (std::uint32_t{p[7]} << 16) | (std::uint32_t{p[8]} << 8) | p[9];
    // 20 bits of sample rate, 3 of channels less one, 5 of bits per sample less one, 36 of
    // total samples.
    std::uint64_t packed = 0;
    for (int i = 10; i < 18; ++i) packed = (packed << 8) | p[i];
    info.sample_rate = static_cast<std::uint32_t>(packed >> 44);
    info.channels = static_cast<std::uint32_t>((packed >> 41) & 0x7) + 1;
    info.bits_per_sample = static_cast<std::uint32_t>((packed >> 36) & 0x1F) + 1;
    info.total_samples = packed & 0xFFFFFFFFFULL;
    std::memcpy(info.md5sum, p + 18, sizeof info.md5sum);
    return info;
}

// Whether a block of this type is one this reader takes on, and whether it needs its body.
bool TakesType(std::uint32_t type, std::uint32_t length, bool& needs_body) {
    switch (type) {
        case FLAC__METADATA_TYPE_STREAMINFO:
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
        case FLAC__METADATA_TYPE_PICTURE:
            needs_body = true;
            return true;
        case FLAC__METADATA_TYPE_PADDING:
        case FLAC__METADATA_TYPE_SEEKTABLE:
            needs_body = false;
            return true;
        case FLAC__METADATA_TYPE_APPLICATION:  // at least its 4-byte identifier
            needs_body = false;
            return length >= 4;
        default:  // CUESHEET (parsed field by field by libFLAC), reserved and invalid types
            return false;
    }
}

// Reads and checks every block; false as soon as one makes the file other than plain.
bool ReadBlocks(stream_io::file& file, velora_io::abort_callback& abort,
                std::vector<read_block>& blocks) {
    const stream_io::t_filesize size = file.get_size(abort);
    std::uint8_t header[kBlockHeaderLength];
    if (size < sizeof header)
        return false;
    file.seek(0, abort);
    file.read_object(header, sizeof header, abort);
    if (std::memcmp(header, "fLaC", 4) != 0)
        return false;
    stream_io::t_filesize position = sizeof header;
    for (bool last = false; !last;) {
        if (size - position < sizeof header)
            return false;
        file.seek(position, abort);
        file.read_object(header, sizeof header, abort);
        position += sizeof header;
        read_block block;
        last = (header[0] & 0x80) != 0;
        const std::uint32_t type = header[0] & 0x7F;
        block.is_last = last;
        block.length =
            (std::uint32_t{header[1]} << 16) | (std::uint32_t{header[2]} << 8) | header[3];
        block.type = static_cast<FLAC__MetadataType>(type);
        bool needs_body = false;
        if (block.length > size - position || !TakesType(type, block.length, needs_body))
            return false;
        // STREAMINFO comes first, once, with its fixed length.
        const bool is_stream_info = type == FLAC__METADATA_TYPE_STREAMINFO;
        if (is_stream_info != blocks.empty() ||
            (is_stream_info && block.length != kStreamInfoLength)) {
            return false;
        }
        if (needs_body) {
            if (type == FLAC__METADATA_TYPE_PICTURE)
                block.body = meta_data::TakeRecycledBuffer();
            block.body.resize(block.length);
            file.read_object(block.body.data(), block.length, abort);
            if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT && !ParseComment(block))
                return false;
            if (type == FLAC__METADATA_TYPE_PICTURE && !ParsePicture(block))
                return false;
        }
        position += block.length;
        blocks.push_back(std::move(block));
    }
    return true;
}

void HandOver(read_block& block, const std::function<void(const FLAC__StreamMetadata&)>& on_block) {
    FLAC__StreamMetadata metadata{};
    metadata.type = block.type;
    metadata.is_last = block.is_last;
    metadata.length = block.length;
    std::vector<FLAC__StreamMetadata_VorbisComment_Entry> entries;
    switch (block.type) {
        case FLAC__METADATA_TYPE_STREAMINFO:
            metadata.data.stream_info = ParseStreamInfo(block.body.data());
            break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT: {
            FLAC__StreamMetadata_VorbisComment& comment = metadata.data.vorbis_comment;
            comment.vendor_string.length = block.vendor_length;
            comment.vendor_string.entry = block.body.data() + block.vendor_offset;
            entries.reserve(block.entry_spans.size());
            for (const auto& [offset, length] : block.entry_spans) {
                entries.push_back({length, length == 0 ? nullptr : block.body.data() + offset});
            }
            comment.num_comments = static_cast<FLAC__uint32>(entries.size());
            comment.comments = entries.data();
            break;
        }
        case FLAC__METADATA_TYPE_PICTURE: {
            FLAC__StreamMetadata_Picture& picture = metadata.data.picture;
            picture = block.picture;
            picture.mime_type = block.mime_type.data();
            picture.description = reinterpret_cast<FLAC__byte*>(block.description.data());
            picture.data = block.body.data() + block.data_offset;
            break;
        }
        default:  // the callback uses the type and length of the others
            break;
    }
    on_block(metadata);
}

}  // namespace

bool Read(stream_io::file& file, velora_io::abort_callback& abort,
          const std::function<void(const FLAC__StreamMetadata&)>& on_block) {
    std::vector<read_block> blocks;
    if (!ReadBlocks(file, abort, blocks))
        return false;
    for (read_block& block : blocks) HandOver(block, on_block);
    // The largest picture's buffer serves the next file.
    for (read_block& block : blocks) {
        if (block.type == FLAC__METADATA_TYPE_PICTURE)
            meta_data::RecycleBuffer(std::move(block.body));
    }
    return true;
}

}  // namespace flac_plain_metadata
