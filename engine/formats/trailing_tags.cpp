#include "formats/trailing_tags.h"

#include <algorithm>

#include "formats/ape_tag.h"
#include "formats/id3v1.h"
#include "formats/lyrics3.h"

namespace trailing_tags {
namespace {

// The size of the tag that ends at `end`, and its kind; 0 when none does. An APE footer is the
// strongest of the three signatures, so it is tried first.
std::uint64_t BlockEndingAt(stream_io::file& file, std::uint64_t end, kind& what,
                            velora_io::abort_callback& abort) {
    if (const std::uint64_t size = ape_tag::TagSizeEndingAt(file, end, abort)) {
        what = kind::ape;
        return size;
    }
    if (ID3v1TagEndsAt(file, end, abort)) {
        what = kind::id3v1;
        return kID3v1Size;
    }
    what = kind::lyrics3v2;
    return Lyrics3v2BlockEndingAt(file, end, abort);
}

}  // namespace

bool selection::contains(kind what) const {
    switch (what) {
        case kind::id3v1:
            return id3v1;
        case kind::lyrics3v2:
            return lyrics3v2;
        case kind::ape:
            return ape;
    }
    return false;
}

std::vector<block> Find(stream_io::file& file, std::uint64_t floor,
                        velora_io::abort_callback& abort) {
    std::vector<block> blocks;
    std::uint64_t end = file.get_size_ex(abort);
    while (end > floor) {
        kind what;
        const std::uint64_t size = BlockEndingAt(file, end, what, abort);
        if (size == 0 || size > end - floor)
            break;
        end -= size;
        blocks.push_back({what, end, size});
    }
    std::reverse(blocks.begin(), blocks.end());
    return blocks;
}

std::uint64_t SizeOf(const std::vector<block>& blocks) {
    std::uint64_t size = 0;
    for (const block& b : blocks) size += b.size;
    return size;
}

void Remove(stream_io::file& file, const selection& kinds, std::uint64_t floor,
            velora_io::abort_callback& abort) {
    const std::vector<block> blocks = Find(file, floor, abort);
    const auto first = std::find_if(blocks.begin(), blocks.end(),
                                    [&](const block& b) { return kinds.contains(b.what); });
    if (first == blocks.end())
        return;
    // Everything in front of the first selected block stays where it is; the kept blocks behind
    // it move up, in their order.
    std::vector<std::uint8_t> kept;
    for (auto it = first + 1; it != blocks.end(); ++it) {
        if (kinds.contains(it->what))
            continue;
        const std::size_t at = kept.size();
        kept.resize(at + static_cast<std::size_t>(it->size));
        file.seek(it->offset, abort);
        file.read_object(kept.data() + at, static_cast<std::size_t>(it->size), abort);
    }
    file.seek(first->offset, abort);
    if (!kept.empty())
        file.write(kept.data(), kept.size(), abort);
    file.resize(first->offset + kept.size(), abort);
}

}  // namespace trailing_tags
