// Field mappings: user rules that rename a tag field between its name inside one tag format
// (the source) and the name shown in the record (the target). Handlers apply the rules of their
// tag kind right after reading a tag and, on their own copy of the record, right before writing.
//
// The rule list is process-wide. Any number of threads may read files while another changes
// the list: each application of the rules uses one whole list, the one current when it began.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/metadata.h"

struct SFieldMapping {
    std::string tag_kind;  // "APEv2", "ID3v2", "MP4" or "VorbisComment"
    std::string source;    // the name stored in the file
    std::string target;    // the name shown in the record
};

using field_mapping_list = std::vector<std::shared_ptr<SFieldMapping>>;

// The tag kinds that handlers pass (rules match them without ASCII case).
namespace field_mapping_kind {
inline constexpr char ape[] = "APEv2";
inline constexpr char id3v2[] = "ID3v2";
inline constexpr char mp4[] = "MP4";
inline constexpr char vorbis_comment[] = "VorbisComment";
}  // namespace field_mapping_kind

// A copy of the process-wide list, empty at start.
field_mapping_list FieldMappings();
// Appends a rule as given: duplicates and unknown tag kinds stay in the list.
void AddFieldMapping(const char* tag_kind, const char* source, const char* target);
void RemoveFieldMappings();
// Puts a whole new list in place at once, so that no read sees part of it.
void ReplaceFieldMappings(field_mapping_list rules);

// After a read: the first field named like each rule's source moves its values (without values
// already moved to the same target in this pass, compared without ASCII case) to the target
// field. Rules apply in list order and chain; a rule whose source and target name the same field
// is skipped. The two-argument forms use the process-wide list.
void ApplyFieldMappingsOnRead(const char* tag_kind, meta_data::IMetaData_v2& record);
void ApplyFieldMappingsOnRead(const field_mapping_list& rules, const char* tag_kind,
                              meta_data::IMetaData_v2& record);
// Before a write: the same with source and target exchanged and without deduplication.
void ApplyFieldMappingsOnWrite(const char* tag_kind, meta_data::IMetaData_v2& record);
void ApplyFieldMappingsOnWrite(const field_mapping_list& rules, const char* tag_kind,
                               meta_data::IMetaData_v2& record);
