// The parsed form of an ID3v2 tag: its major version and its raw frames, in order.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The header flags of a frame kept as it was found, in the form of the version it came from.
struct TID3v2StoredForm {
    uint8_t version = 0;  // 3 or 4
    uint8_t status_flags = 0;
    uint8_t format_flags = 0;
};

// One frame: its identifier and the bytes after its header (unsynchronisation already removed,
// a group byte and a data length indicator already skipped, compressed data inflated).
struct TID3v2Frame {
    // The four identifier characters, the first in the most significant byte.
    uint32_t identifier = 0;
    std::vector<uint8_t> payload;
    // Set for a frame the engine cannot decode (encrypted, or compressed data that does not
    // inflate). Its payload then holds every byte after the header as stored (the inflated size,
    // method, group byte and data length indicator included), so that the frame can be written
    // back unchanged; it is never read as a value.
    std::optional<TID3v2StoredForm> stored;
};

// Frames are written in list order; elements keep their place while others are removed.
using TID3v2FrameList = std::list<TID3v2Frame>;

struct TID3v2Tag {
    // 2, 3 or 4 after a successful parse.
    uint8_t major_version = 0;
    TID3v2FrameList frames;
};

// Packs a four-character identifier such as "TIT2".
constexpr uint32_t ID3v2FrameId(std::string_view id) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = (value << 8) | (i < id.size() ? static_cast<uint8_t>(id[i]) : 0u);
    }
    return value;
}

// The identifier's four characters.
std::string ID3v2FrameIdText(uint32_t identifier);

// Adds a frame with identifier 0 and an empty payload at the end and returns it.
TID3v2Frame& AppendID3v2Frame(TID3v2Tag& tag);

// Unlinks one frame; answers the frame after it.
TID3v2FrameList::iterator RemoveID3v2Frame(TID3v2Tag& tag, TID3v2FrameList::iterator frame);

void RemoveAllID3v2Frames(TID3v2Tag& tag);

// A copy of every frame, in the same order. On failure nothing of the copy survives.
TID3v2FrameList CopyID3v2Frames(const TID3v2Tag& tag);
