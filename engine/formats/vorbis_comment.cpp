#include "formats/vorbis_comment.h"

#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "core/base64.h"
#include "core/exceptions.h"
#include "core/field_mapping.h"
#include "core/field_merge.h"
#include "core/image_size.h"
#include "core/log.h"
#include "core/recycled_buffer.h"
#include "core/stream_io.h"
#include "core/utf8.h"
#include "formats/ascii_case.h"

namespace vorbis_comment {
namespace {

// Reads the fields of a byte buffer front to back; every read is checked against what remains.
class byte_reader {
public:
    byte_reader(const void* bytes, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(bytes)), size_(bytes ? size : 0) {}

    std::size_t remaining() const { return size_ - position_; }
    std::size_t position() const { return position_; }

    void skip(std::size_t count) {
        require(count);
        position_ += count;
    }

    std::uint32_t u32_be() {
        require(4);
        const std::uint8_t* p = data_ + position_;
        position_ += 4;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
               (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    }

    std::uint32_t u32_le() {
        require(4);
        const std::uint8_t* p = data_ + position_;
        position_ += 4;
        return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
               (std::uint32_t{p[3]} << 24);
    }

    // count bytes; a count beyond what remains is refused before anything is allocated.
    std::string text(std::size_t count) {
        require(count);
        std::string out(reinterpret_cast<const char*>(data_ + position_), count);
        position_ += count;
        return out;
    }

    std::vector<std::uint8_t> bytes(std::size_t count) {
        require(count);
        std::vector<std::uint8_t> out(data_ + position_, data_ + position_ + count);
        position_ += count;
        return out;
    }

private:
    void require(std::size_t count) const {
        if (count > remaining())
            throw stream_io::exception_io_data_truncation();
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_u32_le(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 24));
}

std::uint32_t checked_u32(std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max())
        throw pfc::exception_overflow();
    return static_cast<std::uint32_t>(value);
}

void put_bytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
    // As unsigned bytes, so that the insert is one copy rather than a conversion per byte.
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
    out.insert(out.end(), first, first + bytes.size());
}

// A picture entry's value is base64 text; characters outside the alphabet are ignored. Nothing
// when the text does not decode into a whole picture block.
std::optional<TPictureBlock> decode_picture_entry(std::string_view value) {
    std::vector<std::uint8_t> block = meta_data::TakeRecycledBuffer();
    pfc::base64_decode(value, block);
    try {
        return ParsePictureBlock(std::move(block));
    } catch (const stream_io::exception_io_data_truncation&) {
        return std::nullopt;
    }
}

entry_result add_field(const std::string& name, const std::string& value,
                       meta_data::IMetaData_v2& record) {
    if (!pfc::is_valid_utf8(name.c_str()) || !pfc::is_valid_utf8(value.c_str())) {
        return entry_result::skipped;
    }
    record.MetaAdd(name.c_str(), value.c_str());
    return entry_result::field;
}

}  // namespace

namespace {

// Reads the fields before the picture data; answers the data's length (checked to be there).
std::size_t ReadPictureFields(byte_reader& reader, TPictureBlock& picture) {
    picture.type = reader.u32_be();
    picture.mime_type = reader.text(reader.u32_be());
    picture.description = reader.text(reader.u32_be());
    picture.width = reader.u32_be();
    picture.height = reader.u32_be();
    picture.depth = reader.u32_be();
    picture.colors = reader.u32_be();
    return reader.u32_be();
}

}  // namespace

TPictureBlock ParsePictureBlock(const void* bytes, std::size_t size) {
    byte_reader reader(bytes, size);
    TPictureBlock picture;
    picture.data = reader.bytes(ReadPictureFields(reader, picture));
    return picture;
}

TPictureBlock ParsePictureBlock(std::vector<std::uint8_t>&& block) {
    byte_reader reader(block.data(), block.size());
    TPictureBlock picture;
    const std::size_t length = ReadPictureFields(reader, picture);
    const std::size_t offset = reader.position();
    reader.skip(length);  // checks that the data is all there
    // The block's own buffer becomes the picture's: the fields before the data move out.
    block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(offset));
    block.resize(length);
    picture.data = std::move(block);
    return picture;
}

bool AddPictureCover(TPictureBlock&& picture, meta_data::IMetaData_v2& record,
                     meta_data::IMetaDataCoverStore& store) {
    if (picture.data.size() < kMinPictureDataSize)
        return false;
    auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
    if (!picture.mime_type.empty())
        cover->SetMimeType(picture.mime_type.c_str());
    if (!picture.description.empty())
        cover->SetDescription(picture.description.c_str());
    cover->SetType(picture.type);
    // The store copies the bytes only when it does not hold them yet; the buffer serves the
    // next picture either way.
    meta_data::AddReadCover(record, cover, picture.data.data(), picture.data.size(), store);
    meta_data::RecycleBuffer(std::move(picture.data));
    return true;
}

bool AddPictureCover(const TPictureBlock& picture, meta_data::IMetaData_v2& record,
                     meta_data::IMetaDataCoverStore& store) {
    if (picture.data.size() < kMinPictureDataSize)
        return false;
    TPictureBlock copy = picture;
    return AddPictureCover(std::move(copy), record, store);
}

namespace {

// An entry's name and value as the reader takes them; nothing for an entry without "=".
struct split_entry {
    std::string name;
    std::string value;
};

std::optional<split_entry> Split(std::string_view entry) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return split_entry{std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))};
}

// A picture entry is judged on the name up to its first zero byte, as the field it becomes when
// it does not decode is named.
bool IsPictureEntry(const split_entry& entry, container kind) {
    return kind == container::ogg &&
           EqualsIgnoringAsciiCase(std::string_view(entry.name.c_str()), kPictureEntryName);
}

}  // namespace

entry_result ReadEntry(std::string_view entry, container kind, meta_data::IMetaData_v2& record,
                       meta_data::IMetaDataCoverStore* store) {
    // A field keeps its name and its value up to their first zero bytes.
    std::optional<split_entry> split = Split(entry);
    if (!split)
        return entry_result::skipped;
    if (!IsPictureEntry(*split, kind))
        return add_field(split->name, split->value, record);

    if (store == nullptr)
        return entry_result::skipped;
    std::optional<TPictureBlock> picture = decode_picture_entry(split->value.c_str());
    if (!picture) {
        // Kept as it is rather than failing the whole tag: the field goes back into the file
        // unchanged on the next write.
        velora_log::error("Picture entry '%s' does not decode; kept as a field.",
                          split->name.c_str());
        return add_field(split->name, split->value, record);
    }
    return AddPictureCover(std::move(*picture), record, *store) ? entry_result::cover
                                                                : entry_result::skipped;
}

namespace {

// The merged entries (see MergedFieldEntries); with pictures_fixed, the old picture entries that
// decode stay as they are in their places, otherwise they are left out.
std::vector<std::string> MergeEntries(const std::vector<std::string_view>& old_entries,
                                      container kind, const meta_data::IMetaData_v2& record,
                                      bool pictures_fixed) {
    // The old entries that ReadEntry takes as fields, and the fields it makes of them.
    meta_data::SMetaData_v2 file_fields;
    std::vector<field_merge::old_entry> described;
    // What each of them is written back as: a field entry as the reader took it (its name and
    // value up to their first zero bytes: the entry itself unless it holds one, since libFLAC
    // refuses a zero byte in a name), a picture entry as it is.
    std::vector<std::string> merged;
    for (const std::string_view entry : old_entries) {
        std::optional<split_entry> split = Split(entry);
        if (!split)
            continue;
        if (IsPictureEntry(*split, kind) && decode_picture_entry(split->value.c_str())) {
            if (!pictures_fixed)
                continue;
            described.push_back({split->name, field_merge::entry_kind::fixed});
            merged.emplace_back(entry);
        } else if (add_field(split->name, split->value, file_fields) == entry_result::field) {
            described.push_back({split->name.c_str()});
            merged.push_back(std::string(split->name.c_str()) + "=" + split->value.c_str());
        }
    }
    std::vector<std::string> entries;
    entries.reserve(record.MetaGetTotalValueCount());
    for (const field_merge::step& step :
         field_merge::Merge(field_mapping_kind::vorbis_comment, described, file_fields, record)) {
        if (step.old_index != meta_data::npos) {
            entries.push_back(std::move(merged[step.old_index]));
            continue;
        }
        for (const std::string& value : step.values) entries.push_back(step.name + "=" + value);
    }
    return entries;
}

// Whether the record's covers are, in order, the pictures that the old entries give as covers:
// the same picture type, MIME type, description and data.
bool CoversAsRead(const std::vector<std::string_view>& old_entries,
                  const meta_data::IMetaData_v2& record) {
    std::size_t next = 0;
    for (const std::string_view entry : old_entries) {
        std::optional<split_entry> split = Split(entry);
        if (!split || !IsPictureEntry(*split, container::ogg))
            continue;
        const std::optional<TPictureBlock> picture = decode_picture_entry(split->value.c_str());
        if (!picture || picture->data.size() < kMinPictureDataSize)
            continue;
        if (next == record.CoverGetCount())
            return false;
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record.CoverGet(next++, cover);
        if (cover->GetType() != picture->type || picture->mime_type != cover->GetMimeType() ||
            picture->description != cover->GetDescription() ||
            meta_data::PayloadMD5(picture->data.data(), picture->data.size()) != cover->GetMD5())
            return false;
    }
    return next == record.CoverGetCount();
}

}  // namespace

std::vector<std::string> MergedFieldEntries(const std::vector<std::string_view>& old_entries,
                                            container kind, const meta_data::IMetaData_v2& record) {
    return MergeEntries(old_entries, kind, record, false);
}

bool IsValidFieldName(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7D || byte == '=')
            return false;
    }
    return true;
}

std::optional<std::string> FirstInvalidFieldName(const meta_data::IMetaData_v2& record) {
    meta_data::SMetaData_v2 written;
    written.CopyMeta(record);
    ApplyFieldMappingsOnWrite(field_mapping_kind::vorbis_comment, written);
    for (std::size_t i = 0; i < written.MetaGetCount(); ++i) {
        if (!IsValidFieldName(written.MetaEnumName(i)))
            return std::string(written.MetaEnumName(i));
    }
    return std::nullopt;
}

std::vector<std::string> FieldEntries(const meta_data::IMetaData_v2& record) {
    std::vector<std::string> entries;
    entries.reserve(record.MetaGetTotalValueCount());
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        const std::string_view name = record.MetaEnumName(i);
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
            std::string entry;
            entry.reserve(name.size() + 1 + std::strlen(record.MetaEnumValue(i, j)));
            entry.append(name).append("=").append(record.MetaEnumValue(i, j));
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

namespace {

// A cover's picture block without its data, and the payload bytes that the store holds for it
// (kept alive by `payload`).
struct cover_with_payload {
    TPictureBlock fields;
    std::shared_ptr<meta_data::IMetaDataCoverData> payload;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

// Width, height and colour depth as the picture's header gives them, for players that lay out
// covers by them; a picture that cannot be measured keeps zeros, the format's "unknown".
void MeasurePicture(const std::uint8_t* bytes, std::size_t size, TPictureBlock& fields) {
    const auto pixels = image_size::measure(bytes, size);
    if (!pixels)
        return;
    fields.width = pixels->width;
    fields.height = pixels->height;
    fields.depth = image_size::colour_depth(bytes, size);
}

cover_with_payload FindCoverPayload(const meta_data::IMetaDataCover& cover,
                                    const meta_data::IMetaDataCoverStore& store) {
    cover_with_payload found;
    found.payload = store.GetCoverData(cover.GetMD5());
    if (!found.payload)
        throw exception_cover_payload_missing();
    found.bytes = found.payload->GetData();
    const std::uint64_t size = found.payload->GetSize();
    // A payload without bytes but with a declared size only stands for data held elsewhere.
    if (found.bytes == nullptr && size != 0)
        throw exception_cover_payload_missing();
    found.size = static_cast<std::size_t>(size);
    MeasurePicture(found.bytes, found.size, found.fields);
    found.fields.type = checked_u32(cover.GetType());
    found.fields.mime_type = cover.GetMimeType();
    found.fields.description = cover.GetDescription();
    return found;
}

// The block's bytes, the picture data taken from bytes (the fields' own data is not used).
std::vector<std::uint8_t> RenderPictureBlock(const TPictureBlock& fields, const std::uint8_t* bytes,
                                             std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(32 + fields.mime_type.size() + fields.description.size() + size);
    put_u32_be(out, fields.type);
    put_u32_be(out, checked_u32(fields.mime_type.size()));
    put_bytes(out, fields.mime_type);
    put_u32_be(out, checked_u32(fields.description.size()));
    put_bytes(out, fields.description);
    put_u32_be(out, fields.width);
    put_u32_be(out, fields.height);
    put_u32_be(out, fields.depth);
    put_u32_be(out, fields.colors);
    put_u32_be(out, checked_u32(size));
    if (size != 0)
        out.insert(out.end(), bytes, bytes + size);
    return out;
}

std::string PictureEntry(const std::vector<std::uint8_t>& block) {
    std::string entry(kPictureEntryName);
    entry += '=';
    pfc::base64_encode_append(entry, block.data(), block.size());
    return entry;
}

}  // namespace

TPictureBlock CoverPicture(const meta_data::IMetaDataCover& cover,
                           const meta_data::IMetaDataCoverStore& store) {
    cover_with_payload found = FindCoverPayload(cover, store);
    if (found.size != 0)
        found.fields.data.assign(found.bytes, found.bytes + found.size);
    return std::move(found.fields);
}

std::vector<std::uint8_t> RenderPictureBlock(const TPictureBlock& picture) {
    return RenderPictureBlock(picture, picture.data.data(), picture.data.size());
}

std::string PictureEntry(const TPictureBlock& picture) {
    return PictureEntry(RenderPictureBlock(picture));
}

std::vector<std::string> OggEntries(const std::vector<std::string_view>& old_entries,
                                    const meta_data::IMetaData_v2& record,
                                    const meta_data::IMetaDataCoverStore& store) {
    // Covers the record leaves as they were stay in the file as they are, in their places.
    const bool covers_kept = CoversAsRead(old_entries, record);
    std::vector<std::string> entries =
        MergeEntries(old_entries, container::ogg, record, covers_kept);
    if (covers_kept)
        return entries;
    for (std::size_t i = 0; i < record.CoverGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record.CoverGet(i, cover);
        // Rendered straight from the pooled bytes (no copy of the picture first).
        const cover_with_payload found = FindCoverPayload(*cover, store);
        entries.push_back(PictureEntry(RenderPictureBlock(found.fields, found.bytes, found.size)));
    }
    return entries;
}

TCommentPacket ParseCommentPacket(const void* packet, std::size_t size, std::size_t magic_length) {
    byte_reader reader(packet, size);
    reader.skip(magic_length);
    TCommentPacket parsed;
    parsed.vendor = reader.text(reader.u32_le());
    const std::uint32_t count = reader.u32_le();
    // Every entry needs at least its 4-byte length: a count that cannot fit is refused at once
    // rather than trusted for an allocation.
    if (count > reader.remaining() / 4)
        throw stream_io::exception_io_data_truncation();
    parsed.entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        parsed.entries.push_back(reader.text(reader.u32_le()));
    return parsed;
}

std::vector<std::uint8_t> BuildCommentPacket(std::string_view magic, std::string_view vendor,
                                             const std::vector<std::string>& entries,
                                             bool framing) {
    std::size_t total = magic.size() + 8 + vendor.size() + (framing ? 1 : 0);
    for (const std::string& entry : entries) total += 4 + entry.size();
    std::vector<std::uint8_t> out;
    out.reserve(total);
    put_bytes(out, magic);
    put_u32_le(out, checked_u32(vendor.size()));
    put_bytes(out, vendor);
    put_u32_le(out, checked_u32(entries.size()));
    for (const std::string& entry : entries) {
        put_u32_le(out, checked_u32(entry.size()));
        put_bytes(out, entry);
    }
    if (framing)
        out.push_back(1);
    return out;
}

}  // namespace vorbis_comment
