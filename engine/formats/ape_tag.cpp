#include "formats/ape_tag.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/exceptions.h"
#include "core/field_mapping.h"
#include "core/field_merge.h"
#include "core/file_memory.h"
#include "core/utf8.h"
#include "formats/id3v1.h"
#include "formats/image_type.h"
#include "formats/lyrics3.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The smallest possible item: value size, flags and the key's terminating NUL.
constexpr uint32_t kMinItemSize = 9;
// Images shorter than this are not kept as covers.
constexpr size_t kMinCoverSize = 11;

constexpr std::array<std::string_view, 4> kReservedKeys = {"ID3", "TAG", "OggS", "MP+"};

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

uint32_t LittleEndian32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void AppendLittleEndian32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A header or footer as it stands in the file.
struct ape_footer {
    uint32_t version = 0;
    uint32_t size = 0;  // items and footer, without the header
    uint32_t items = 0;
    uint32_t flags = 0;
};

bool ParseFooter(const uint8_t* bytes, ape_footer& footer) {
    if (std::memcmp(bytes, "APETAGEX", 8) != 0)
        return false;
    footer.version = LittleEndian32(bytes + 8);
    footer.size = LittleEndian32(bytes + 12);
    footer.items = LittleEndian32(bytes + 16);
    footer.flags = LittleEndian32(bytes + 20);
    return true;
}

// Reads up to count bytes, however many reads that takes; answers the bytes read.
size_t ReadUpTo(stream_io::file& file, void* buffer, size_t count,
                velora_io::abort_callback& abort) {
    size_t done = 0;
    while (done < count) {
        const size_t got = file.read(static_cast<uint8_t*>(buffer) + done, count - done, abort);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Reads the 32 bytes that end `from_end` bytes before the end of the file; false when the file
// is too short or fewer bytes arrive.
bool ReadBlockBeforeEnd(stream_io::file& file, uint64_t file_size, uint64_t from_end,
                        uint8_t (&block)[ape_tag::kHeaderSize], velora_io::abort_callback& abort) {
    if (from_end > file_size || from_end < ape_tag::kHeaderSize)
        return false;
    file.seek(file_size - from_end, abort);
    return ReadUpTo(file, block, sizeof block, abort) == sizeof block;
}

// The footer of a tag ending `trailing` bytes before the end, when it has a known version and a
// size that covers at least the footer and fits into the file.
bool ReadFittingFooter(stream_io::file& file, uint64_t file_size, uint64_t trailing,
                       ape_footer& footer, velora_io::abort_callback& abort) {
    uint8_t block[ape_tag::kHeaderSize];
    if (!ReadBlockBeforeEnd(file, file_size, trailing + ape_tag::kHeaderSize, block, abort))
        return false;
    if (!ParseFooter(block, footer))
        return false;
    if (footer.version != ape_tag::kVersion2 && footer.version != ape_tag::kVersion1)
        return false;
    return footer.size >= ape_tag::kHeaderSize && footer.size <= file_size - trailing;
}

// The same, with an item count that the item area can hold. Checked before anything is allocated
// for the items.
bool ReadUsableFooter(stream_io::file& file, uint64_t file_size, uint64_t trailing,
                      ape_footer& footer, velora_io::abort_callback& abort) {
    return ReadFittingFooter(file, file_size, trailing, footer, abort) &&
           footer.items <= (footer.size - ape_tag::kHeaderSize) / kMinItemSize;
}

// The header that precedes a tag whose footer does not announce one.
bool HasUnannouncedHeader(stream_io::file& file, uint64_t file_size, uint64_t trailing,
                          const ape_footer& footer, velora_io::abort_callback& abort) {
    uint8_t block[ape_tag::kHeaderSize];
    ape_footer header;
    return ReadBlockBeforeEnd(file, file_size, trailing + footer.size + ape_tag::kHeaderSize, block,
                              abort) &&
           ParseFooter(block, header) && header.version == ape_tag::kVersion2 &&
           (header.flags & ape_tag::kFlagIsHeader) != 0;
}

// The bytes the whole tag occupies, header included.
uint64_t WholeTagSize(stream_io::file& file, uint64_t file_size, uint64_t trailing,
                      const ape_footer& footer, velora_io::abort_callback& abort) {
    uint64_t size = footer.size;
    if (footer.flags & ape_tag::kFlagHasHeader) {
        size += ape_tag::kHeaderSize;
    } else if (footer.version == ape_tag::kVersion2 &&
               HasUnannouncedHeader(file, file_size, trailing, footer, abort)) {
        size += ape_tag::kHeaderSize;
    }
    return size;
}

// The items of the tag whose footer ends `trailing` bytes before the end; false when fewer bytes
// arrive.
bool ReadItemArea(stream_io::file& file, uint64_t file_size, uint64_t trailing,
                  const ape_footer& footer, Bytes& items, velora_io::abort_callback& abort) {
    items.resize(footer.size - ape_tag::kHeaderSize);
    file.seek(file_size - trailing - footer.size, abort);
    return ReadUpTo(file, items.data(), items.size(), abort) == items.size();
}

const ape_tag::cover_key* FindCoverKey(std::string_view key) {
    for (const ape_tag::cover_key& entry : ape_tag::kCoverKeys) {
        // Over the table key's length only: "Cover Art (Front) 1" is a front cover too.
        if (key.size() >= entry.key.size() &&
            EqualsIgnoringCase(key.substr(0, entry.key.size()), entry.key))
            return &entry;
    }
    return nullptr;
}

void AddBinaryItem(meta_data::IMetaData_v2& meta, std::string_view key, const uint8_t* value,
                   size_t size, meta_data::IMetaDataStore& store) {
    auto item = std::make_shared<meta_data::SMetaDataBinary_v2>();
    item->SetDescription(std::string(key).c_str());
    auto data = std::make_shared<meta_data::SMetaDataBinaryData>();
    data->SetData(value, size);
    meta.BinaryAdd(item, data, store);
}

// A picture item: file name, NUL, image bytes. An item without the NUL, or whose bytes are no
// known image, is kept as a binary item with its whole value.
void AddPictureItem(meta_data::IMetaData_v2& meta, const ape_tag::cover_key& entry,
                    std::string_view key, const uint8_t* value, size_t size,
                    meta_data::IMetaDataStore* store) {
    const void* nul = std::memchr(value, 0, size);
    if (!nul) {
        if (store)
            AddBinaryItem(meta, key, value, size, *store);
        return;
    }
    const size_t name_length = static_cast<const uint8_t*>(nul) - value;
    const uint8_t* image = value + name_length + 1;
    const size_t image_size = size - name_length - 1;
    const int kind = ImageTypeSniff(image, image_size);
    if (!store)
        return;
    if (kind == image_type::kUnknown) {
        AddBinaryItem(meta, key, value, size, *store);
        return;
    }
    if (image_size < kMinCoverSize)
        return;
    auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
    cover->SetDescription(std::string(reinterpret_cast<const char*>(value), name_length).c_str());
    cover->SetType(entry.type);
    cover->SetMimeType(ImageTypeToMimeType(kind));
    meta_data::AddReadCover(meta, cover, image, image_size, *store);
}

// The NUL-separated values of an APEv2 text item: the first must be well-formed UTF-8 (else the
// whole item is skipped), later ones that are not are skipped; a NUL at the very end adds
// nothing. False when the item is skipped.
bool AddTextValues(meta_data::IMetaData_v2& meta, const std::string& key, const char* value,
                   size_t size) {
    const char* end = value + size;
    const char* part = value;
    bool first = true;
    while (true) {
        const char* nul = static_cast<const char*>(std::memchr(part, 0, end - part));
        const char* part_end = nul ? nul : end;
        const std::string text(part, part_end);
        const bool valid = pfc::is_valid_utf8(text.c_str(), text.size());
        if (first && (!valid || !pfc::is_valid_utf8(key.c_str(), key.size())))
            return false;
        if (valid)
            meta.MetaAdd(key.c_str(), text.c_str());
        first = false;
        if (!nul || nul + 1 == end)
            return true;
        part = nul + 1;
    }
}

// Walks the item area, handing each item with a key and a value to on_item(key, flags, value,
// size); false when the area is damaged.
template <typename OnItem>
bool WalkItems(const Bytes& items, uint32_t count, OnItem on_item) {
    size_t pos = 0;
    uint32_t remaining = count;
    while (remaining > 0 && items.size() - pos >= 8) {
        --remaining;
        const uint32_t value_size = LittleEndian32(items.data() + pos);
        const uint32_t flags = LittleEndian32(items.data() + pos + 4);
        const size_t key_start = pos + 8;
        const void* nul = std::memchr(items.data() + key_start, 0, items.size() - key_start);
        if (!nul || value_size > ape_tag::kMaxValueSize)
            return false;
        const size_t key_length = static_cast<const uint8_t*>(nul) - (items.data() + key_start);
        if (key_length + 1 + uint64_t{value_size} > items.size() - key_start)
            return false;
        const std::string key(reinterpret_cast<const char*>(items.data() + key_start), key_length);
        const uint8_t* value = items.data() + key_start + key_length + 1;
        pos = key_start + key_length + 1 + value_size;
        if (!key.empty() && value_size != 0)
            on_item(key, flags, value, value_size);
    }
    return true;
}

uint32_t ItemType(uint32_t flags) {
    return (flags >> 1) & 3;
}

// An APEv1 value is text up to its first NUL.
std::string Version1Text(const uint8_t* value, uint32_t size) {
    const char* text = reinterpret_cast<const char*>(value);
    return std::string(text, strnlen(text, size));
}

// Reads the item area into the record; false when it is damaged.
bool ReadItems(meta_data::IMetaData_v2& meta, const Bytes& items, const ape_footer& footer,
               meta_data::IMetaDataStore* store) {
    return WalkItems(
        items, footer.items,
        [&](const std::string& key, uint32_t flags, const uint8_t* value, uint32_t value_size) {
            if (footer.version == ape_tag::kVersion1) {
                meta.MetaAdd(key.c_str(), Version1Text(value, value_size).c_str());
                return;
            }
            const uint32_t type = ItemType(flags);
            if (type == ape_tag::kItemText) {
                AddTextValues(meta, key, reinterpret_cast<const char*>(value), value_size);
            } else if (type == ape_tag::kItemBinary) {
                if (const ape_tag::cover_key* entry = FindCoverKey(key)) {
                    AddPictureItem(meta, *entry, key, value, value_size, store);
                } else if (store) {
                    AddBinaryItem(meta, key, value, value_size, *store);
                }
            }
            // External references (types 2 and 3) are no fields: the writer keeps them.
        });
}

bool TagListContains(const meta_data::IMetaData_v2& meta, const char* name) {
    return std::strstr(meta.InfoGet("tag"), name) != nullptr;
}

// ---- Writing ----

void AppendItem(Bytes& out, std::string_view key, uint32_t flags, const uint8_t* value,
                uint64_t size) {
    if (!ape_tag::IsValidKey(key))
        throw exception_ape_item();
    if (size > 0xFFFFFFFFu)
        throw pfc::exception_overflow();
    AppendLittleEndian32(out, static_cast<uint32_t>(size));
    AppendLittleEndian32(out, flags);
    out.insert(out.end(), key.begin(), key.end());
    out.push_back(0);
    if (size)
        out.insert(out.end(), value, value + size);
}

// The record's fields merged into the tag's old text and external-reference items (see
// field_merge::Merge): one text item per field name, since readers keep one item per key; an
// item left as it was is written back with its own key, flags and value.
uint32_t AppendTextItems(Bytes& out, const meta_data::IMetaData_v2& meta,
                         const std::vector<ape_tag::item>& old_items) {
    meta_data::SMetaData_v2 file_fields;
    std::vector<field_merge::old_entry> described;
    std::vector<const ape_tag::item*> merged;
    for (const ape_tag::item& item : old_items) {
        const bool field = ItemType(item.flags) == ape_tag::kItemText;
        if (field &&
            !AddTextValues(file_fields, item.key, reinterpret_cast<const char*>(item.value.data()),
                           item.value.size()))
            continue;  // skipped by the reader: not written again
        described.push_back({item.key, field ? field_merge::entry_kind::field
                                             : field_merge::entry_kind::reference});
        merged.push_back(&item);
    }
    uint32_t count = 0;
    for (const field_merge::step& step :
         field_merge::Merge(field_mapping_kind::ape, described, file_fields, meta)) {
        if (step.old_index != meta_data::npos) {
            const ape_tag::item& kept = *merged[step.old_index];
            AppendItem(out, kept.key, kept.flags, kept.value.data(), kept.value.size());
        } else {
            std::string value;
            for (const std::string& part : step.values) {
                if (&part != &step.values.front())
                    value.push_back('\0');
                value += part;
            }
            AppendItem(out, step.name, 0, reinterpret_cast<const uint8_t*>(value.data()),
                       value.size());
        }
        ++count;
    }
    return count;
}

uint32_t AppendBinaryItems(Bytes& out, const meta_data::IMetaData_v2& meta,
                           meta_data::IMetaDataStore& store) {
    uint32_t count = 0;
    for (size_t i = 0; i < meta.BinaryGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataBinary> item;
        meta.BinaryGet(i, item);
        // Items with a type of their own (taken from other formats) are not APE items.
        if (item->GetType() != 0)
            continue;
        const auto data = store.GetBinaryData(item->GetMD5());
        if (!data || (data->GetSize() && !data->GetData()))
            throw exception_ape_item();
        AppendItem(out, item->GetDescription(), ape_tag::kItemBinary << 1, data->GetData(),
                   data->GetSize());
        ++count;
    }
    return count;
}

// The first key of the cover's picture type, made unique among the covers with " 1", " 2"...
// A type without a key of its own is written as "Cover Art (Other)", numbered like the rest so
// that no key appears twice.
std::string CoverKey(uint64_t type, std::vector<std::string>& used) {
    std::string base = "Cover Art (Other)";
    for (const ape_tag::cover_key& entry : ape_tag::kCoverKeys) {
        if (entry.type == type) {
            base = std::string(entry.key);
            break;
        }
    }
    std::string key = base;
    for (int n = 1; std::find(used.begin(), used.end(), key) != used.end(); ++n) {
        key = base + " " + std::to_string(n);
    }
    used.push_back(key);
    return key;
}

std::string CoverFileName(const meta_data::IMetaDataCover& cover, const std::string& key) {
    if (*cover.GetDescription())
        return cover.GetDescription();
    const std::string_view mime = cover.GetMimeType();
    if (mime.find("png") != std::string_view::npos)
        return key + ".png";
    if (mime.find("jpeg") != std::string_view::npos)
        return key + ".jpg";
    return key;
}

uint32_t AppendCoverItems(Bytes& out, const meta_data::IMetaData_v2& meta,
                          meta_data::IMetaDataStore& store) {
    std::vector<std::string> used;
    for (size_t i = 0; i < meta.CoverGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        meta.CoverGet(i, cover);
        const std::string key = CoverKey(cover->GetType(), used);
        const auto data = store.GetCoverData(cover->GetMD5());
        if (!data || (data->GetSize() && !data->GetData()))
            throw exception_ape_item();
        Bytes value;
        const std::string name = CoverFileName(*cover, key);
        value.insert(value.end(), name.begin(), name.end());
        value.push_back(0);
        value.insert(value.end(), data->GetData(), data->GetData() + data->GetSize());
        AppendItem(out, key, ape_tag::kItemBinary << 1, value.data(), value.size());
    }
    return static_cast<uint32_t>(meta.CoverGetCount());
}

void AppendHeaderBlock(Bytes& out, uint32_t tag_size, uint32_t items, uint32_t flags) {
    out.insert(out.end(), {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'});
    AppendLittleEndian32(out, ape_tag::kVersion2);
    AppendLittleEndian32(out, tag_size);
    AppendLittleEndian32(out, items);
    AppendLittleEndian32(out, flags);
    out.insert(out.end(), 8, 0);
}

// The trailing ID3v1 and Lyrics3v2 bytes, measured on a scratch record.
uint64_t MeasureTrailing(stream_io::file& file, meta_data::IMetaData_v2& scratch,
                         velora_io::abort_callback& abort) {
    uint64_t trailing = 0;
    ReadID3v1(file, scratch, trailing, 0, abort);
    ReadLyrics3v2Size(file, scratch, trailing, 0, abort);
    return trailing;
}

// Replaces the last `old_length` bytes of the file by `tail`. When the tail grows, the bytes
// beyond the old end are written first, so that a full disk fails before anything that was
// there is overwritten.
void ReplaceTail(stream_io::file& file, uint64_t file_size, uint64_t old_length, const Bytes& tail,
                 velora_io::abort_callback& abort) {
    const uint64_t start = file_size - old_length;
    if (tail.size() > old_length) {
        file.seek(file_size, abort);
        file.write(tail.data() + old_length, tail.size() - old_length, abort);
        file.seek(start, abort);
        if (old_length)
            file.write(tail.data(), old_length, abort);
        return;
    }
    file.seek(start, abort);
    if (!tail.empty())
        file.write(tail.data(), tail.size(), abort);
    file.truncate(start + tail.size(), abort);
}

}  // namespace

namespace ape_tag {

bool IsValidKey(std::string_view key) {
    if (key.size() < 2 || key.size() > 255)
        return false;
    for (char c : key) {
        if (c < 0x20 || c > 0x7E)
            return false;
    }
    for (std::string_view reserved : kReservedKeys) {
        if (EqualsIgnoringCase(key, reserved))
            return false;
    }
    return true;
}

uint64_t TagSizeEndingAt(stream_io::file& file, uint64_t end, velora_io::abort_callback& abort) {
    const uint64_t file_size = file.get_size(abort);
    if (end > file_size)
        return 0;
    const uint64_t trailing = file_size - end;
    ape_footer footer;
    if (!ReadFittingFooter(file, file_size, trailing, footer, abort))
        return 0;
    uint8_t block[kHeaderSize];
    ape_footer header;
    const bool header_there =
        ReadBlockBeforeEnd(file, file_size, trailing + footer.size + kHeaderSize, block, abort) &&
        ParseFooter(block, header);
    if (footer.flags & kFlagHasHeader)
        return footer.size + (header_there ? kHeaderSize : 0);
    if (footer.version != kVersion2 || !header_there)
        return footer.size;
    // A header of another version in front means the footer is not what it seems.
    if (header.version != kVersion2)
        return 0;
    return footer.size + ((header.flags & kFlagIsHeader) ? kHeaderSize : 0);
}

}  // namespace ape_tag

void ReadAPETag(stream_io::file& file, meta_data::IMetaData_v2& meta, uint64_t& trailing,
                int64_t mask, meta_data::IMetaDataStore* store, velora_io::abort_callback& abort) {
    const uint64_t file_size = file.get_size(abort);
    ape_footer footer;
    if (!ReadUsableFooter(file, file_size, trailing, footer, abort))
        return;
    const bool version2 = footer.version == ape_tag::kVersion2;

    if (mask & 40) {
        Bytes items;
        if (!ReadItemArea(file, file_size, trailing, footer, items, abort))
            return;
        meta.MetaRemoveAll();
        meta.BinaryRemoveAll();
        meta.CoverRemoveAll();
        if (!ReadItems(meta, items, footer, store)) {
            meta.InfoSet("tag", "!BAD APE2");
            return;
        }
        meta.InfoSet("tag_read", version2 ? "APEv2" : "APEv1");
        ApplyFieldMappingsOnRead(field_mapping_kind::ape, meta);
    }

    const char* name = version2 ? "APEv2" : "APEv1";
    if (!TagListContains(meta, name))
        meta.InfoAppend("tag", name, " ");
    trailing += WholeTagSize(file, file_size, trailing, footer, abort);
    meta.InfoSetInt("tag_size_appended", static_cast<int64_t>(trailing));
}

std::vector<ape_tag::item> ape_tag::ReadKeptItems(stream_io::file& file,
                                                  velora_io::abort_callback& abort) {
    meta_data::SMetaData_v2 scratch;
    const uint64_t trailing = MeasureTrailing(file, scratch, abort);
    const uint64_t file_size = file.get_size(abort);
    ape_footer footer;
    Bytes area;
    if (!ReadUsableFooter(file, file_size, trailing, footer, abort) ||
        !ReadItemArea(file, file_size, trailing, footer, area, abort))
        return {};
    std::vector<ape_tag::item> kept;
    const bool whole = WalkItems(
        area, footer.items,
        [&](const std::string& key, uint32_t flags, const uint8_t* value, uint32_t size) {
            if (footer.version == ape_tag::kVersion1) {
                const std::string text = Version1Text(value, size);
                kept.push_back({key, ape_tag::kItemText, Bytes(text.begin(), text.end())});
            } else if (ItemType(flags) != ape_tag::kItemBinary) {
                kept.push_back({key, flags, Bytes(value, value + size)});
            }
        });
    return whole ? kept : std::vector<ape_tag::item>();
}

std::vector<uint8_t> RenderAPEv2(const meta_data::IMetaData_v2& meta,
                                 meta_data::IMetaDataStore& store,
                                 const std::vector<ape_tag::item>& old_items) {
    Bytes items;
    uint32_t count = AppendTextItems(items, meta, old_items);
    count += AppendBinaryItems(items, meta, store);
    count += AppendCoverItems(items, meta, store);
    if (items.size() > 0xFFFFFFFFu - ape_tag::kHeaderSize)
        throw pfc::exception_overflow();
    const uint32_t tag_size = static_cast<uint32_t>(items.size() + ape_tag::kHeaderSize);

    Bytes tag;
    tag.reserve(items.size() + 2 * ape_tag::kHeaderSize);
    AppendHeaderBlock(tag, tag_size, count, ape_tag::kFlagHasHeader | ape_tag::kFlagIsHeader);
    tag.insert(tag.end(), items.begin(), items.end());
    AppendHeaderBlock(tag, tag_size, count, ape_tag::kFlagHasHeader);
    return tag;
}

void PlaceAPEv2(stream_io::file& file, const std::vector<uint8_t>& tag,
                velora_io::abort_callback& abort) {
    meta_data::SMetaData_v2 scratch;
    const uint64_t trailing = MeasureTrailing(file, scratch, abort);
    uint64_t with_ape = trailing;
    ReadAPETag(file, scratch, with_ape, 0, nullptr, abort);

    const uint64_t file_size = file.get_size(abort);
    Bytes tail(tag);
    tail.resize(tag.size() + trailing);
    if (trailing) {
        file.seek(file_size - trailing, abort);
        file.read_object(tail.data() + tag.size(), trailing, abort);
    }
    ReplaceTail(file, file_size, with_ape, tail, abort);
}

void WriteAPEv2(stream_io::file& file, const meta_data::IMetaData_v2& meta,
                meta_data::IMetaDataStore& store, velora_io::abort_callback& abort) {
    PlaceAPEv2(file, RenderAPEv2(meta, store, ape_tag::ReadKeptItems(file, abort)), abort);
}

void RemoveAPETag(stream_io::file& file, bool preserve_id3v1, velora_io::abort_callback& abort) {
    meta_data::SMetaData_v2 id3v1_values, scratch;
    uint64_t trailing = 0;
    ReadID3v1(file, id3v1_values, trailing, 3, abort);
    const bool had_id3v1 = trailing != 0;
    ReadLyrics3v2Size(file, scratch, trailing, 0, abort);

    const uint64_t file_size = file.get_size(abort);
    const uint64_t tag_size = ape_tag::TagSizeEndingAt(file, file_size - trailing, abort);
    if (tag_size == 0)
        return;

    // The ID3v1 tag is rendered again from its values; one that was not there is not added.
    Bytes tail;
    if (preserve_id3v1 && had_id3v1) {
        stream_io::filetempmem_v2 rendered;
        WriteID3v1(rendered, id3v1_values, abort);
        tail.assign(rendered.data(), rendered.data() + rendered.size());
    }
    ReplaceTail(file, file_size, trailing + tag_size, tail, abort);
}
