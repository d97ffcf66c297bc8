/*
 * Keeps named tag entries (kind, values, data) in a map and gives the rules for filling it.
 * Storing a repeated name appends its value, while the technical names (tool, codec, cdec and the
 * replaygain_ prefix, without regard to case) replace their entry with one value. Assigning copies
 * each source entry over the target's entry of the same name.
 */
#include "mp4/lib4pm/tag_map.h"

namespace lib4pm {

// Returns the entry and whether it was just made; the name is copied into a key only on insertion.
std::pair<tag_entry*, bool> tag_map::try_emplace(std::string_view name) {
    auto found = find(name);
    if (found != end())
        return {&found->second, false};
    auto inserted = emplace(std::string(name), tag_entry{});
    return {&inserted.first->second, true};
}

void tag_map::set_entry(std::string_view name, uint8_t kind, std::vector<std::string> values,
                        std::string data) {
    // Replaces kind, values and data without clearing other fields of the entry.
    tag_entry& entry = get_or_create(name);
    entry.kind = kind;
    entry.values = std::move(values);
    entry.data = std::move(data);
}

void tag_map::set_single(std::string_view name, std::string value, uint8_t kind) {
    tag_entry& entry = get_or_create(name);
    // The reset clears earlier data and values before the single value goes in.
    entry.reset();
    entry.kind = kind;
    entry.values.push_back(std::move(value));
}

bool is_technical_name(std::string_view name) {
    return equals_nocase(name, "tool") || equals_nocase(name, "codec") ||
           equals_nocase(name, "cdec") || compare_prefix_nocase(name, "replaygain_") == 0;
}

void tag_map_store(tag_map& map, std::string_view name, const std::string& value,
                   const std::string& data) {
    if (is_technical_name(name)) {
        tag_entry& entry = map.get_or_create(name);
        entry.reset();
        entry.kind = kind_technical;
        entry.values.push_back(value);
        if (!data.empty())
            entry.data = data;
        return;
    }
    auto [entry, inserted] = map.try_emplace(name);
    // A repeated name only gains a value, keeping its first data; a name already marked technical
    // takes nothing more.
    if (!inserted) {
        if (entry->kind != kind_technical)
            entry->values.push_back(value);
        return;
    }
    entry->values.push_back(value);
    if (!data.empty())
        entry->data = data;
}

void tag_map_assign(tag_map& target, const tag_map& source) {
    if (&target == &source)
        return;
    // Target entries absent from the source stay as they are.
    for (const auto& [name, entry] : source) {
        tag_entry& destination = target.get_or_create(name);
        destination.reset();
        destination.kind = entry.kind;
        destination.values = entry.values;
        destination.data = entry.data;
    }
}

bool tag_values_equal(const tag_entry& a, const tag_entry& b) {
    // Data is left out of the comparison.
    return a.kind == b.kind && a.values == b.values;
}

const tag_entry* tag_map_find(const tag_map& map, std::string_view name) {
    auto found = map.find(name);
    return found == map.end() ? nullptr : &found->second;
}

tag_entry* tag_map_find(tag_map& map, std::string_view name) {
    auto found = map.find(name);
    return found == map.end() ? nullptr : &found->second;
}

bool tag_map_erase(tag_map& map, std::string_view name) {
    auto found = map.find(name);
    if (found == map.end())
        return false;
    map.erase(found);
    return true;
}

}  // namespace lib4pm
