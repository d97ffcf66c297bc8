// The tag model that the MP4 readers fill and the writers consume: named fields with their
// values, pictures, and items kept byte for byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mp4/lib4pm/text.h"

namespace lib4pm {

// Entry kinds.
inline constexpr uint8_t kind_technical = 0;  // one value, shown as an information field
inline constexpr uint8_t kind_tag = 1;        // an ordinary tag field

struct tag_entry {
    uint8_t kind = kind_tag;
    std::vector<std::string> values;
    std::string data;  // the mean of a freeform item; empty when none
    void reset() {
        kind = kind_tag;
        values.clear();
        data.clear();
    }
    bool operator==(const tag_entry&) const = default;
};

struct nocase_less {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return compare_nocase(a, b) < 0;
    }
};

// Field names compare ignoring ASCII case: TITLE and title are one field.
class tag_map : public std::map<std::string, tag_entry, nocase_less> {
public:
    // The entry of the name, inserted as a default entry when missing.
    std::pair<tag_entry*, bool> try_emplace(std::string_view name);
    tag_entry& get_or_create(std::string_view name) { return *try_emplace(name).first; }
    void set_entry(std::string_view name, uint8_t kind, std::vector<std::string> values,
                   std::string data);
    void set_single(std::string_view name, std::string value, uint8_t kind);
};

struct cover_entry {
    std::string description;  // "front cover", "back cover", "booklet" or a Nero name
    uint32_t number = 0;
    uint32_t data_type = 0;  // type code of the item list's "data" box: 13 JPEG, 14 PNG
    std::vector<uint8_t> bytes;
    bool operator==(const cover_entry&) const = default;
};

// An item the item-list reader did not recognise: its type and payload as in the file.
struct raw_item {
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};

// "tool", "codec", "cdec" or a name starting with "replaygain_", ignoring ASCII case.
bool is_technical_name(std::string_view name);

// Stores one value read from a file: technical names keep their last value, other names
// collect their values in order.
void tag_map_store(tag_map& map, std::string_view name, const std::string& value,
                   const std::string& data);
// Every source entry replaces the target entry of its name; other target entries stay.
void tag_map_assign(tag_map& target, const tag_map& source);
bool tag_values_equal(const tag_entry& a, const tag_entry& b);
const tag_entry* tag_map_find(const tag_map& map, std::string_view name);
tag_entry* tag_map_find(tag_map& map, std::string_view name);
bool tag_map_erase(tag_map& map, std::string_view name);

}  // namespace lib4pm
