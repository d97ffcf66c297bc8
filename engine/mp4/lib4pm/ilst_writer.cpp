#include "mp4/lib4pm/ilst_writer.h"

#include <algorithm>
#include <limits>
#include <set>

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

// A decimal number as parse_item_number reads it; `exact` when the text's number lies within the
// signed 64-bit range, so that `value` is that number and not the range's end.
struct item_number {
    int64_t value;
    bool exact;
};

item_number read_item_number(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulated as a negative number, whose range reaches one further than the positive one.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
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
        return {negative ? kMin : kMax, false};
    if (negative)
        return {value, true};
    return value == kMin ? item_number{kMax, false} : item_number{-value, true};
}

uint64_t number_of(const std::string& text) {
    return static_cast<uint64_t>(parse_item_number(text));
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The numbers an integer item holds, as the reader gives them back.
struct number_range {
    int64_t least;
    uint64_t most;
};

// "trkn" and "disk" hold a number and a total of 0 to 65535 each, "stik" a kind of 0 to 255.
constexpr number_range kIndexRange = {0, 0xFFFF};
constexpr number_range kMediaKindRange = {0, 0xFF};

// The range of a typed item's form; none for text. The reader reads every integer item unsigned
// but "plID", which it reads as a signed 64-bit number.
std::optional<number_range> range_of(typed_form form) {
    switch (form) {
        case typed_form::text:
            return std::nullopt;
        case typed_form::int8:
            return number_range{0, 0xFF};
        case typed_form::int16:
            return number_range{0, 0xFFFF};
        case typed_form::int32:
            return number_range{0, 0xFFFFFFFF};
        case typed_form::id:
            return number_range{0, std::numeric_limits<uint64_t>::max()};
        case typed_form::int64:
            break;
    }
    return number_range{std::numeric_limits<int64_t>::min(),
                        static_cast<uint64_t>(std::numeric_limits<int64_t>::max())};
}

// A number going into an integer item: the map's name of it, its text and the item's range.
struct written_number {
    std::string_view field;
    std::string_view value;
    number_range range;
};

// A number of digits only, when it lies within the unsigned 64-bit range.
std::optional<uint64_t> read_unsigned_number(std::string_view text) {
    if (!all_digits(text))
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The number as its item refuses it, or none when the item holds it. A text that does not begin
// with a number is no number: it is written as 0, as it always was. An item that holds numbers
// past the signed 64-bit range (an id) takes digits only, read as an unsigned number.
std::optional<unwritable_number> refusal_of(const written_number& number) {
    const auto refused = [&number](bool below) {
        return unwritable_number{number.field, std::string(number.value), number.range.least,
                                 number.range.most, below};
    };
    if (number.range.most > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
        all_digits(number.value)) {
        if (read_unsigned_number(number.value))
            return std::nullopt;
        return refused(false);
    }
    const item_number read = read_item_number(number.value);
    const bool below = read.value < number.range.least;
    if (read.exact && !below &&
        (read.value < 0 || static_cast<uint64_t>(read.value) <= number.range.most))
        return std::nullopt;
    return refused(below);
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
        case typed_form::int32:
            write_int32_atom(writer, item.type, number_of(value));
            return;
        case typed_form::id:
            write_id_atom(writer, item.type, read_unsigned_number(value).value_or(0));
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

// A "trkn" or "disk" item as the taken values give it: the number from "track" (or
// "tracknumber" when "track" is absent or empty), the total from "totaltracks"; none without a
// number. The names are those of the number and the total in the map.
struct index_item {
    uint32_t type;
    std::string_view number_name;
    std::string number;
    std::string_view total_name;
    std::string total;
    bool trailing_zero;
};

std::vector<index_item> index_items(const taken_values& taken) {
    const auto item = [&](uint32_t type, std::string_view number, std::string_view other_number,
                          std::string_view total, bool trailing_zero) {
        const std::string& first = taken.get(number);
        return index_item{type,  number,           first.empty() ? taken.get(other_number) : first,
                          total, taken.get(total), trailing_zero};
    };
    std::vector<index_item> items;
    for (index_item found : {item(fourcc("trkn"), "track", "tracknumber", "totaltracks", true),
                             item(fourcc("disk"), "disc", "discnumber", "totaldiscs", false)}) {
        if (!found.number.empty())
            items.push_back(std::move(found));
    }
    return items;
}

// Every number that the integer items built from the taken values hold, in the writer's order:
// the track and disc numbers and totals, the typed integer items, and a media kind given as a
// number (of digits only; a name, or other text, is no number).
std::vector<written_number> written_numbers(const std::vector<index_item>& indexes,
                                            const taken_values& taken) {
    std::vector<written_number> numbers;
    for (const index_item& item : indexes) {
        numbers.push_back({item.number_name, item.number, kIndexRange});
        if (!item.total.empty())
            numbers.push_back({item.total_name, item.total, kIndexRange});
    }
    for (const auto& item : ilst_typed_items) {
        const std::string& value = taken.get(item.field);
        if (const std::optional<number_range> range = range_of(item.form); range && !value.empty())
            numbers.push_back({item.field, value, *range});
    }
    if (const std::string& kind = taken.get("itunesmediatype"); all_digits(kind))
        numbers.push_back({"itunesmediatype", kind, kMediaKindRange});
    return numbers;
}

void write_typed_items(stream_writer& writer, const taken_values& taken) {
    const std::vector<index_item> indexes = index_items(taken);
    // Cut to the item's width, 70000 would be written as 4464: such a number is refused, never
    // changed.
    for (const written_number& number : written_numbers(indexes, taken)) {
        if (std::optional<unwritable_number> refused = refusal_of(number))
            throw exception_number_out_of_range(std::move(*refused));
    }
    for (const index_item& item : indexes) {
        write_index_atom(writer, item.type, number_of(item.number), number_of(item.total),
                         item.trailing_zero);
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

// The items of the map's fields, in the writer's order.
void write_items(stream_writer& writer, tag_map map) {
    const taken_values taken(map);
    write_typed_items(writer, taken);
    write_remaining_entries(writer, map);
}

// The map names that the writer turns into items of this type.
std::vector<std::string_view> written_names(uint32_t type) {
    if (type == fourcc("trkn"))
        return {"track", "tracknumber", "totaltracks"};
    if (type == fourcc("disk"))
        return {"disc", "discnumber", "totaldiscs"};
    if (type == fourcc("gnre") || type == fourcc("\xA9gen"))
        return {"genre"};
    if (type == fourcc("stik"))
        return {"itunesmediatype"};
    for (const auto& item : ilst_typed_items) {
        if (item.type == type)
            return {item.field};
    }
    for (const auto& item : ilst_named_text_items) {
        if (item.type == type)
            return {item.field};
    }
    return {};
}

// The fields an item of the file stands for: those it gives and those the writer would make an
// item of its type from. None for the covers and for unknown items.
std::vector<std::string> item_names(const ilst_item& item) {
    std::vector<std::string> names;
    if (!item.recognised || item.type == fourcc("covr"))
        return names;
    auto add = [&names](std::string_view name) {
        for (const std::string& known : names) {
            if (equals_nocase(known, name))
                return;
        }
        names.emplace_back(name);
    };
    for (const auto& field : item.fields) add(field.first);
    for (std::string_view name : written_names(item.type)) add(name);
    return names;
}

bool same_values(const tag_entry* a, const tag_entry* b) {
    const bool a_empty = !a || a->values.empty();
    const bool b_empty = !b || b->values.empty();
    if (a_empty || b_empty)
        return a_empty && b_empty;
    return tag_values_equal(*a, *b);
}

// How the writer treats one item of the file: copied as it is, or built anew. An item built anew
// takes its fields from the map, except those in `own`: fields whose values the map holds as the
// file does, that the item itself held and that an item copied as it is holds as well; it writes
// those with its own values. So a number typed into "trkn" leaves the total beside it, and a
// freeform item of the total's name that another tagger wrote beside "trkn" stays as it was
// instead of being written twice.
struct item_plan {
    bool kept = true;
    std::set<std::string, nocase_less> own;
};

bool holds_values(const ilst_item& item, const std::string& name) {
    const tag_entry* entry = tag_map_find(item.fields, name);
    return entry && !entry->values.empty();
}

// Which items of the file are copied as they are: those that stand for no field the map holds
// otherwise than all items together give it (in file order). An item built anew that takes a
// field from the map takes every item that stands for that field along, so that no field is
// written twice or in part.
std::vector<item_plan> plan_items(const std::vector<ilst_item>& layout,
                                  const std::vector<std::vector<std::string>>& names,
                                  const tag_map& map) {
    tag_map read;
    for (const ilst_item& item : layout) {
        if (!item.recognised)
            continue;
        for (const auto& [name, entry] : item.fields) {
            tag_entry& joined = read.get_or_create(name);
            joined.kind = entry.kind;
            joined.values.insert(joined.values.end(), entry.values.begin(), entry.values.end());
        }
    }
    // The fields written from the map: at first those it changes.
    std::set<std::string, nocase_less> from_map;
    for (const auto& item_names : names) {
        for (const std::string& name : item_names) {
            if (!same_values(tag_map_find(read, name), tag_map_find(map, name)))
                from_map.insert(name);
        }
    }
    std::vector<item_plan> plans(layout.size());
    const auto kept_elsewhere = [&](size_t item, const std::string& name) {
        for (size_t j = 0; j < layout.size(); ++j) {
            if (j != item && plans[j].kept &&
                std::any_of(names[j].begin(), names[j].end(),
                            [&](const std::string& other) { return equals_nocase(other, name); }))
                return true;
        }
        return false;
    };
    for (bool spread = true; spread;) {
        spread = false;
        for (size_t i = 0; i < layout.size(); ++i) {
            item_plan& plan = plans[i];
            const auto& item_names = names[i];
            if (plan.kept &&
                std::none_of(item_names.begin(), item_names.end(),
                             [&](const std::string& name) { return from_map.count(name) > 0; }))
                continue;
            spread = plan.kept || spread;
            plan.kept = false;
            plan.own.clear();
            for (const std::string& name : item_names) {
                if (from_map.count(name) == 0 && holds_values(layout[i], name) &&
                    kept_elsewhere(i, name))
                    plan.own.insert(name);
                else
                    spread = from_map.insert(name).second || spread;
            }
        }
    }
    return plans;
}

// Whether the pictures of a "covr" item of the file are those to write.
bool same_pictures(const ilst_item& item, const std::vector<cover_entry>& covers) {
    std::vector<cover_entry> pictures;
    try {
        stream_reader_mem reader(item.box.data(), item.box.size());
        const box_header header = BoxHeaderRead(reader, item.box.size(), 0);
        mp4file::read_covr(reader, header.payload_size, pictures);
    } catch (const exception&) {
        return false;
    }
    return std::equal(
        pictures.begin(), pictures.end(), covers.begin(), covers.end(),
        [](const cover_entry& a, const cover_entry& b) { return a.bytes == b.bytes; });
}

// The entries of the names, taken out of the map.
tag_map take_entries(tag_map& map, const std::vector<std::string>& names) {
    tag_map taken;
    for (const std::string& name : names) {
        auto found = map.find(name);
        if (found != map.end())
            taken.insert(map.extract(found));
    }
    return taken;
}

// A freeform item of the file whose name is not UTF-8, built anew for a new value, keeps its
// name's bytes while the field is still named as it was read; a renamed field takes its new name.
void spell_name_as_in_file(tag_map& fields, const ilst_item& item) {
    if (item.name_bytes.empty() || item.fields.size() != 1)
        return;
    auto found = fields.find(item.fields.begin()->first);
    if (found == fields.end() || found->first != item.fields.begin()->first)
        return;
    auto node = fields.extract(found);
    node.key() = item.name_bytes;
    fields.insert(std::move(node));
}

// The file's items in their order: each kept one as it is, each changed one built anew in its
// place (or left out when its fields are gone), the covers where the file had them; then the
// fields that no item of the file gave, and the covers when the file had none.
void write_layout(const ilst_block& block, stream_writer& writer) {
    std::vector<std::vector<std::string>> names;
    for (const ilst_item& item : block.layout) names.push_back(item_names(item));
    const std::vector<item_plan> plans = plan_items(block.layout, names, block.tags);
    tag_map map = block.tags;
    bool covers_written = false;
    for (size_t i = 0; i < block.layout.size(); ++i) {
        const ilst_item& item = block.layout[i];
        if (item.type == fourcc("covr")) {
            // A second "covr" item goes: the reader takes the pictures of only one.
            if (covers_written)
                continue;
            covers_written = true;
            if (same_pictures(item, block.covers))
                writer.write(item.box.data(), item.box.size());
            else if (!block.covers.empty())
                write_covers(writer, block.covers);
            continue;
        }
        tag_map fields = take_entries(map, names[i]);
        if (plans[i].kept) {
            writer.write(item.box.data(), item.box.size());
            continue;
        }
        for (const std::string& name : plans[i].own) {
            fields.erase(name);
            fields.insert(*item.fields.find(name));
        }
        spell_name_as_in_file(fields, item);
        write_items(writer, std::move(fields));
    }
    write_items(writer, std::move(map));
    if (!covers_written && !block.covers.empty())
        write_covers(writer, block.covers);
}

}  // namespace

int64_t parse_item_number(std::string_view text) {
    return read_item_number(text).value;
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
    if (!all_digits(text))
        return 0;
    const item_number number = read_item_number(text);
    return number.exact && static_cast<uint64_t>(number.value) <= kMediaKindRange.most
               ? static_cast<uint8_t>(number.value)
               : 0;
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

void write_id_atom(stream_writer& writer, uint32_t type, uint64_t value) {
    // Readers take a 4-byte id as a signed number: one past its highest goes in 8 bytes, so it
    // is not read back as a negative id.
    constexpr uint64_t kFourBytesMost = std::numeric_limits<int32_t>::max();
    write_be_item(writer, type, data_type_integer, value, value > kFourBytesMost ? 8 : 4);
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

std::optional<unwritable_number> ilst_unwritable_number(const ilst_block& block) {
    // The writer itself, its items thrown away: so the answer is the writer's, item for item.
    class discarding_writer : public stream_writer {
    public:
        void write(const void*, size_t) override {}
    } discarded;
    try {
        IlstWriter(block, discarded);
    } catch (const exception_number_out_of_range& refused) {
        return refused.number;
    }
    return std::nullopt;
}

void IlstWriter(const ilst_block& block, stream_writer& writer) {
    if (!block.layout.empty()) {
        write_layout(block, writer);
        return;
    }
    write_items(writer, block.tags);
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
