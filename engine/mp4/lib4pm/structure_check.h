// The check of an MP4 file's top-level layout that runs before a tag write, and its one repair:
// an ID3v1 tag appended to the file is cut off, so that the write does not carry it along.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mp4/lib4pm/readers.h"

namespace lib4pm {

inline constexpr uint64_t no_trailing_tag = ~uint64_t{0};
// The size of an ID3v1 tag.
inline constexpr uint64_t id3v1_tag_size = 128;

// Walks the top-level boxes once and appends one message per problem found. Sets
// trailing_tag_start only when an ID3v1 tag ends the file. The position is left where the walk
// ended.
void Mp4StructureCheck(file_reader& file, uint64_t& trailing_tag_start,
                       std::vector<std::string>& messages);

// Runs the check and cuts off a trailing ID3v1 tag it found, with a message saying so.
void Mp4RepairTrailingTag(file_reader_writer& file, std::vector<std::string>& messages);

}  // namespace lib4pm
