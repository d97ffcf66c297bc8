#include "mp4/lib4pm/ilst_writer.h"

#include <limits>

#include "formats/id3v2/txxx_names.h"
#include "mp4/lib4pm/item_list.h"
#include "mp4/lib4pm/writers.h"

namespace lib4pm {

static_assert(ilst_taken_fields.back().field == "publisher", "taken fields incomplete");
static_assert(ilst_typed_items.back().field == "publisher", "typed items incomplete");
static_assert(ilst_named_text_items.back().field == "XID", "named text items incomplete");

namespace {

// Item box (8) and "data" box header with type code and locale (16).
constexpr uint64_t kItemOverhead = 24;

void write_type(stream_writer& writer, uint32_t type) {
    writer.write(&type, 4);
}

// An item box holding one "data" box with the type code and the value bytes.
void write_data_item(stream_writer& writer, uint32_t type, uint32_t type_code, const void* value,
                     uint64_t length) {
    const uint32_t item_size = check_u32(kItemOverhead + length);
    write_u32(writer, item_size);
    write_type(writer, type);
    write_u32(writer, item_size - 8);
    write_type(writer, fourcc("data"));
    write_u32(writer, type_code);
    write_u32(writer, 0);  // locale
    if (length > 0)
        writer.write(value, static_cast<size_t>(length));
}

// A "data" box of UTF-8 text.
void write_data_box(stream_writer& writer, std::string_view value) {
    write_u32(writer, check_u32(16 + uint64_t{value.size()}));
    write_type(writer, fourcc("data"));
    write_u32(writer, data_type_utf8);
    write_u32(writer, 0);  // locale
    writer.write(value.data(), value.size());
}

void write_be_item(stream_writer& writer, uint32_t type, uint32_t type_code, uint64_t value,
                   int width) {
    uint8_t bytes[8];
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    write_data_item(writer, type, type_code, bytes, static_cast<uint64_t>(width));
}

bool is_blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

const taken_field* find_taken_field(std::string_view name) {
    for (const auto& field : ilst_taken_fields) {
        if (field.field == name)
            return &field;
    }
    return nullptr;
}

// The values taken out of the copy of the map, by field name.
class taken_values {
public:
    explicit taken_values(tag_map& map) {
        for (const auto& field : ilst_taken_fields) {
            if (auto value = tag_map_take(map, field.field, field.digits))
                values_[&field - ilst_taken_fields.data()] = std::move(*value);
        }
    }
    // The taken value; empty when the field was not taken or is empty.
    const std::string& get(std::string_view field) const {
        static const std::string none;
        const taken_field* row = find_taken_field(field);
        if (!row)
            return none;
        const auto& value = values_[row - ilst_taken_fields.data()];
        return value ? *value : none;
    }

private:
    std::array<std::optional<std::string>, ilst_taken_fields.size()> values_;
};

uint64_t number_of(const std::string& text) {
    return static_cast<uint64_t>(parse_item_number(text));
}

void write_typed_item(stream_writer& writer, const typed_item& item, const std::string& value) {
    switch (item.form) {
        case typed_form::text:
            write_text_atom(writer, item.type, value);
            return;
        case typed_form::int8:
            write_int8_atom(writer, item.type, number_of(value));
            return;
        case typed_form::int16:
            write_int16_atom(writer, item.type, number_of(value), data_type_integer);
            return;
        case typed_form::int16_clamped: {
            const int64_t number = parse_item_number(value);
            const uint64_t held = number < 0 ? 0 : number > 0xFFFF ? 0xFFFF : number;
            write_int16_atom(writer, item.type, held, data_type_integer);
            return;
        }
        case typed_form::int32:
            write_int32_atom(writer, item.type, number_of(value));
            return;
        case typed_form::int64:
            write_int64_atom(writer, item.type, number_of(value));
            return;
    }
}

void write_genre(stream_writer& writer, const std::string& genre) {
    for (uint64_t number = 1; number <= gnre_written_count; ++number) {
        if (equals_nocase(genre, gnre_genre_name(number))) {
            write_int16_atom(writer, fourcc("gnre"), number, data_type_implicit);
            return;
        }
    }
    write_text_atom(writer, fourcc("\xA9gen"), genre);
}

void write_typed_items(stream_writer& writer, const taken_values& taken) {
    std::string_view track = taken.get("track");
    if (track.empty())
        track = taken.get("tracknumber");
    if (!track.empty()) {
        write_index_atom(writer, fourcc("trkn"), number_of(std::string(track)),
                         number_of(taken.get("totaltracks")), true);
    }
    std::string_view disc = taken.get("disc");
    if (disc.empty())
        disc = taken.get("discnumber");
    if (!disc.empty()) {
        write_index_atom(writer, fourcc("disk"), number_of(std::string(disc)),
                         number_of(taken.get("totaldiscs")), false);
    }
    for (const auto& item : ilst_typed_items) {
        const std::string& value = taken.get(item.field);
        if (!value.empty())
            write_typed_item(writer, item, value);
    }
    if (const std::string& genre = taken.get("genre"); !genre.empty())
        write_genre(writer, genre);
    if (const std::string& kind = taken.get("itunesmediatype"); !kind.empty())
        write_int8_atom(writer, fourcc("stik"), media_kind_value(kind));
}

const named_text_item* find_named_text_item(std::string_view name) {
    for (const auto& item : ilst_named_text_items) {
        if (equals_nocase(name, item.field))
            return &item;
    }
    return nullptr;
}

std::string_view freeform_name(const std::string& name, const tag_entry& entry) {
    if (entry.kind == kind_technical && equals_nocase(name, "codec"))
        return "cdec";
    if (const auto description = TxxxFieldToDescription(name))
        return *description;
    return name;
}

void write_remaining_entries(stream_writer& writer, const tag_map& map) {
    for (const auto& [name, entry] : map) {
        if (entry.values.empty())
            continue;
        if (const named_text_item* item = find_named_text_item(name)) {
            write_text_atom(writer, item->type, entry.values);
            continue;
        }
        const std::string_view mean = entry.data.empty() ? itunes_mean : entry.data;
        write_freeform_atom(writer, mean, freeform_name(name, entry), entry.values);
    }
}

void write_covers(stream_writer& writer, const std::vector<cover_entry>& covers) {
    uint64_t payload = 0;
    for (const cover_entry& cover : covers) payload += 16 + uint64_t{cover.bytes.size()};
    write_u32(writer, check_u32(8 + payload));
    write_type(writer, fourcc("covr"));
    for (const cover_entry& cover : covers) {
        write_u32(writer, check_u32(16 + uint64_t{cover.bytes.size()}));
        write_type(writer, fourcc("data"));
        write_u32(writer, cover.data_type);
        write_u32(writer, 0);
        if (!cover.bytes.empty())
            writer.write(cover.bytes.data(), cover.bytes.size());
    }
}

}  // namespace

int64_t parse_item_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (saturated)
            continue;
        if (value < (kMin + digit) / 10) {
            saturated = true;
            continue;
        }
        value = value * 10 - digit;
    }
    if (saturated)
        return negative ? kMin : std::numeric_limits<int64_t>::max();
    if (negative)
        return value;
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

std::optional<std::string> tag_map_take(tag_map& map, std::string_view name, bool digits_only) {
    auto found = map.find(name);
    if (found == map.end() || found->second.values.size() != 1)
        return std::nullopt;
    const std::string& value = found->second.values.front();
    if (digits_only) {
        for (char c : value) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
    }
    std::string taken = value;
    map.erase(found);
    return taken;
}

uint8_t media_kind_value(std::string_view text) {
    for (const auto& kind : media_kind_table) {
        if (equals_nocase(text, kind.name))
            return kind.value;
    }
    if (equals_nocase(text, "itunesu"))
        return 23;
    if (text.empty() || text.size() > 3)
        return 0;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 0xFF ? static_cast<uint8_t>(value) : 0;
}

void write_text_atom(stream_writer& writer, uint32_t type, std::string_view value) {
    write_data_item(writer, type, data_type_utf8, value.data(), value.size());
}

void write_int8_atom(stream_writer& writer, uint32_t type, uint64_t value) {
    write_be_item(writer, type, data_type_integer, value, 1);
}

void write_int16_atom(stream_writer& writer, uint32_t type, uint64_t value, uint32_t type_code) {
    write_be_item(writer, type, type_code, value, 2);
}

void write_int32_atom(stream_writer& writer, uint32_t type, uint64_t value) {
    write_be_item(writer, type, data_type_integer, value, 4);
}

void write_int64_atom(stream_writer& writer, uint32_t type, uint64_t value) {
    write_be_item(writer, type, data_type_integer, value, 8);
}

void write_index_atom(stream_writer& writer, uint32_t type, uint64_t number, uint64_t total,
                      bool trailing_zero) {
    uint8_t bytes[8] = {0,
                        0,
                        static_cast<uint8_t>(number >> 8),
                        static_cast<uint8_t>(number),
                        static_cast<uint8_t>(total >> 8),
                        static_cast<uint8_t>(total),
                        0,
                        0};
    write_data_item(writer, type, data_type_implicit, bytes, trailing_zero ? 8 : 6);
}

void write_text_atom(stream_writer& writer, uint32_t type, const std::vector<std::string>& values) {
    uint64_t size = 8;
    for (const std::string& value : values) size += 16 + uint64_t{value.size()};
    write_u32(writer, check_u32(size));
    write_type(writer, type);
    for (const std::string& value : values) write_data_box(writer, value);
}

void write_freeform_atom(stream_writer& writer, std::string_view mean, std::string_view name,
                         std::string_view value) {
    write_freeform_atom(writer, mean, name, std::vector<std::string>{std::string(value)});
}

void write_freeform_atom(stream_writer& writer, std::string_view mean, std::string_view name,
                         const std::vector<std::string>& values) {
    const uint64_t mean_size = 12 + uint64_t{mean.size()};
    const uint32_t name_size = check_u32(12 + uint64_t{name.size()});
    uint64_t size = 8 + mean_size + name_size;
    for (const std::string& value : values) size += check_u32(16 + uint64_t{value.size()});
    write_u32(writer, check_u32(size));
    write_type(writer, fourcc("----"));
    write_u32(writer, check_u32(mean_size));
    write_type(writer, fourcc("mean"));
    write_u32(writer, 0);
    writer.write(mean.data(), mean.size());
    write_u32(writer, name_size);
    write_type(writer, fourcc("name"));
    write_u32(writer, 0);
    writer.write(name.data(), name.size());
    for (const std::string& value : values) write_data_box(writer, value);
}

void IlstWriter(const ilst_block& block, stream_writer& writer) {
    tag_map map = block.tags;
    const taken_values taken(map);
    write_typed_items(writer, taken);
    write_remaining_entries(writer, map);
    if (!block.covers.empty())
        write_covers(writer, block.covers);
    for (const raw_item& item : block.raw_items)
        write_box(writer, item.type, item.bytes.data(), item.bytes.size());
}

void write_meta(const ilst_block& block, stream_writer& writer) {
    membuffer items;
    IlstWriter(block, items);
    membuffer hdlr;
    write_u32(hdlr, 0);  // version and flags
    write_u32(hdlr, 0);
    write_type(hdlr, fourcc("mdir"));
    write_type(hdlr, fourcc("appl"));
    write_u32(hdlr, 0);
    write_u32(hdlr, 0);
    write_u8(hdlr, 0);  // empty name
    write_u32(writer, 0);
    write_box(writer, fourcc("hdlr"), hdlr);
    write_box(writer, fourcc("ilst"), items);
}

}  // namespace lib4pm
