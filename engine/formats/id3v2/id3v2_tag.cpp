/*
 * Small helpers over a tag's frame list: turning a packed identifier back into text, and
 * appending, removing and copying frames.
 */
#include "formats/id3v2/id3v2_tag.h"

std::string ID3v2FrameIdText(uint32_t identifier) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        // Shifts of 24, 16, 8 and 0 take the bytes from most to least significant, the inverse of
        // ID3v2FrameId.
        text[static_cast<size_t>(i)] = static_cast<char>((identifier >> (24 - 8 * i)) & 0xFF);
    }
    return text;
}

TID3v2Frame& AppendID3v2Frame(TID3v2Tag& tag) {
    return tag.frames.emplace_back();
}

TID3v2FrameList::iterator RemoveID3v2Frame(TID3v2Tag& tag, TID3v2FrameList::iterator frame) {
    return tag.frames.erase(frame);
}

void RemoveAllID3v2Frames(TID3v2Tag& tag) {
    while (!tag.frames.empty()) tag.frames.pop_front();
}

TID3v2FrameList CopyID3v2Frames(const TID3v2Tag& tag) {
    // std::list's copy frees what it built when an element fails to copy.
    return TID3v2FrameList(tag.frames);
}
