/*
 * Walks the top-level box headers from offset 0, counting each type, and stops at the first
 * problem with one message for it. The counts then yield messages for a missing or repeated
 * "moov", a missing "mdat" and a missing "ftyp". The repair runs the same check and cuts the file
 * at the start of an ID3v1 tag found at its very end.
 */
#include "mp4/lib4pm/structure_check.h"

#include <cstring>
#include <map>

#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/text.h"

namespace lib4pm {

namespace {

constexpr char kGarbageAtEnd[] = "File is corrupted, garbage found at the end.";

std::string invalid_header_message(uint64_t position) {
    return "Invalid box header found at " + int_to_decimal(static_cast<int64_t>(position)) +
           " bytes, giving up.";
}

// Walks the boxes; returns the count of headers per type that passed the checks.
std::map<uint32_t, uint64_t> walk_boxes(file_reader& file, uint64_t& trailing_tag_start,
                                        std::vector<std::string>& messages) {
    std::map<uint32_t, uint64_t> counts;
    file.seek(0);
    const uint64_t size = file.get_size();
    for (;;) {
        const uint64_t position = file.get_position();
        uint8_t bytes[8];
        const size_t got = file.read(bytes, sizeof bytes);
        // Nothing left to read ends the walk without a message.
        if (got == 0)
            break;
        if (got < sizeof bytes) {
            messages.push_back(kGarbageAtEnd);
            break;
        }
        // Seen only when "TAG" starts exactly id3v1_tag_size bytes before the end.
        if (std::memcmp(bytes, "TAG", 3) == 0 && position + id3v1_tag_size == size) {
            messages.push_back("File is corrupted, apparent ID3 tag found at the end.");
            trailing_tag_start = position;
            break;
        }
        bool printable = true;
        // All four type bytes must be at least 0x20, else the header is refused.
        for (int i = 4; i < 8; ++i) printable = printable && bytes[i] >= 0x20;
        if (!printable) {
            messages.push_back(invalid_header_message(position));
            break;
        }
        uint64_t box_size = load_be32(bytes);
        uint64_t header_size = 8;
        // A size of 1 means a 64-bit size follows, making the header 16 bytes.
        if (box_size == 1) {
            header_size = 16;
            try {
                box_size = read_u64(file);
            } catch (const exception_truncation&) {
                messages.push_back(kGarbageAtEnd);
                break;
            }
        }
        // A size of 0, a size below the header, or an end past 2^64 is an invalid header.
        if (box_size < header_size || position + box_size < position) {
            messages.push_back(invalid_header_message(position));
            break;
        }
        const uint32_t type = fourcc_from_bytes(bytes + 4);
        // Counted before the truncation test, so a truncated box still counts toward the checks
        // that follow.
        ++counts[type];
        if (position + box_size <= size) {
            file.skip_object(box_size - header_size);
            continue;
        }
        messages.push_back("Object \"" + fourcc_to_string(type) + "\" at " +
                           int_to_decimal(static_cast<int64_t>(position)) + " bytes is truncated.");
        if (type == fourcc("mdat"))
            messages.push_back("Media data is truncated, the file may not be playable completely.");
        break;
    }
    return counts;
}

}  // namespace

void Mp4StructureCheck(file_reader& file, uint64_t& trailing_tag_start,
                       std::vector<std::string>& messages) {
    std::map<uint32_t, uint64_t> counts = walk_boxes(file, trailing_tag_start, messages);
    const uint64_t moov = counts[fourcc("moov")];
    if (moov == 0)
        messages.push_back("No MOOV boxes found, the file is unplayable.");
    else if (moov > 1)
        messages.push_back("Invalid file, multiple MOOV boxes found.");
    if (counts[fourcc("mdat")] == 0)
        messages.push_back(
            "No MDAT box found, the file does not contain valid media data to play.");
    if (counts[fourcc("ftyp")] == 0)
        messages.push_back("No FTYP atom found, the file is invalid.");
}

void Mp4RepairTrailingTag(file_reader_writer& file, std::vector<std::string>& messages) {
    // Stays at no_trailing_tag unless the walk found the tag.
    uint64_t start = no_trailing_tag;
    Mp4StructureCheck(file, start, messages);
    if (start == no_trailing_tag)
        return;
    const uint64_t size = file.get_size();
    // Example: a 10,128-byte file with the tag at 10,000 is cut to 10,000, reporting 128 bytes
    // removed.
    file.set_size(start);
    messages.push_back("Removed " + int_to_decimal(static_cast<int64_t>(size - start)) +
                       " bytes of trailing garbage.");
}

}  // namespace lib4pm
