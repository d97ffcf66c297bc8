// Writing a record over the entries that a tag already holds, so that a save changes what the
// record changes and nothing else: an entry whose field the record leaves as it is stays with
// its name (letter case included), value and place; a changed field takes the place and name
// spelling of its first entry, and its other entries go; a field the record no longer has goes;
// a new field goes at the end, in record order.
//
// The formats that store one entry per field value or per field (Vorbis comments, APE items)
// describe their old entries and render the steps that come back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/metadata.h"

namespace field_merge {

// What an old entry is to the merge.
enum class entry_kind {
    // Carries values of the field of its name (compared without ASCII case).
    field,
    // No field (an APE external reference): stays where it is until the record writes a field of
    // its name, whose new values then take its place.
    reference,
    // No field, and stays where it is whatever the record holds (an Ogg picture entry whose
    // cover the record leaves as it is).
    fixed,
};

// One entry of the tag as the file holds it.
struct old_entry {
    std::string name;
    entry_kind kind = entry_kind::field;
};

// One step of the new entry list: the old entry at old_index written again as it is, or
// (old_index == npos) the field's values under that name.
struct step {
    std::size_t old_index = meta_data::npos;
    std::string name;
    std::vector<std::string> values;
};

// The steps that turn the old entries into the record's. `file_fields` is the record that the
// reader makes of the old entries before field mappings; `record` the record to write with the
// write mappings of tag_kind applied. A field counts as unchanged when the record holds for it
// the values that file_fields gives once mapped for reading and back for writing, so that
// mappings which move or rename fields leave untouched entries alone.
std::vector<step> Merge(const char* tag_kind, const std::vector<old_entry>& old_entries,
                        const meta_data::IMetaData_v2& file_fields,
                        const meta_data::IMetaData_v2& record);

}  // namespace field_merge
