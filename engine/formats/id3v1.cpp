#include "formats/id3v1.h"

#include "core/cp1252.h"
#include "core/metadata_helpers.h"
#include "formats/genres.h"
#include "formats/lyrics3.h"
#include "formats/trailing_tags.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr char kTagName[] = "ID3v1";
// An APE tag header ends with "APETAGEX" + version... whose preamble's "TAG" could pose as ID3v1.
constexpr size_t kApeCheckOffset = 131;

std::string_view FieldBytes(const uint8_t* tag, size_t offset, size_t width) {
    const char* start = reinterpret_cast<const char*>(tag + offset);
    size_t length = 0;
    while (length < width && start[length] != 0) ++length;
    while (length > 0 && start[length - 1] == ' ') --length;
    return std::string_view(start, length);
}

void PutText(std::array<uint8_t, kID3v1Size>& tag, size_t offset, size_t width, const char* utf8) {
    const std::string bytes = pfc::stringcvt::cp1252_from_utf8(utf8);
    std::memcpy(tag.data() + offset, bytes.data(), std::min(bytes.size(), width));
}

void ReadFields(const uint8_t* tag, meta_data::IMetaData_v2& record) {
    for (const ID3v1Field& field : ID3v1TextFields) {
        const std::string_view bytes = FieldBytes(tag, field.offset, field.width);
        if (bytes.empty())
            continue;
        const pfc::stringLite text = pfc::stringcvt::utf8_from_cp1252(bytes.data(), bytes.size());
        record.MetaSet(field.record_field, text.get_ptr());
    }
    if (tag[kID3v1TrackMarker] == 0 && tag[kID3v1Track] != 0) {
        record.MetaSet("Track", std::to_string(tag[kID3v1Track]).c_str());
    }
    const std::string genre(ID3v1GenreName(tag[kID3v1Genre]));
    if (!genre.empty())
        record.MetaSet("Genre", genre.c_str());
}

}  // namespace

bool ID3v1TagEndsAt(stream_io::file& file, uint64_t end, velora_io::abort_callback& abort,
                    uint8_t* tag) {
    if (end < kID3v1Size)
        return false;
    uint8_t bytes[kID3v1Size];
    file.seek(end - kID3v1Size, abort);
    if (file.read(bytes, sizeof bytes, abort) != sizeof bytes || std::memcmp(bytes, "TAG", 3) != 0)
        return false;
    // An APE header or footer just in front claims the "TAG" bytes as part of its "APETAGEX".
    // A file too short to hold one there has none to check.
    if (end >= kApeCheckOffset) {
        file.seek(end - kApeCheckOffset, abort);
        char preamble[8];
        if (file.read(preamble, sizeof preamble, abort) == sizeof preamble &&
            std::memcmp(preamble, "APETAGEX", 8) == 0)
            return false;
    }
    if (tag)
        std::memcpy(tag, bytes, sizeof bytes);
    return true;
}

namespace {

// Whether the file ends with an APE footer or a Lyrics3v2 block: the only tags that can stand
// behind an ID3v1 tag. Most files end with neither, and their read looks no further.
bool EndsWithApeOrLyrics3(stream_io::file& file, velora_io::abort_callback& abort) {
    constexpr size_t kApeFooterSize = 32;
    const uint64_t size = file.get_size_ex(abort);
    if (size < kApeFooterSize)
        return false;
    char end[kApeFooterSize];
    file.seek(size - kApeFooterSize, abort);
    if (file.read(end, sizeof end, abort) != sizeof end)
        return false;
    return std::memcmp(end, "APETAGEX", 8) == 0 ||
           std::memcmp(end + kApeFooterSize - 9, "LYRICS200", 9) == 0;
}

}  // namespace

void ReadID3v1(stream_io::file& file, meta_data::IMetaData_v2& record, uint64_t& trailing,
               int64_t tag_types, velora_io::abort_callback& abort) {
    if (std::string_view(record.InfoGet(meta_data::info::tag)).find(kTagName) !=
        std::string_view::npos) {
        return;
    }
    uint8_t tag[kID3v1Size];
    const bool last = ID3v1TagEndsAt(file, file.get_size_ex(abort), abort, tag);
    if (last) {
        trailing = kID3v1Size;
        record.InfoSetInt(meta_data::info::tag_size_appended,
                          record.InfoGetInt(meta_data::info::tag_size_appended) + kID3v1Size);
    } else {
        // An ID3v1 tag in front of an APE tag that another program appended behind it is the
        // tag WriteID3v1 writes over, so its values are read as well; the other trailing readers
        // still measure from the end of the file.
        std::optional<uint64_t> offset;
        if (EndsWithApeOrLyrics3(file, abort)) {
            for (const trailing_tags::block& block : trailing_tags::Find(file, 0, abort)) {
                if (block.what == trailing_tags::kind::id3v1)
                    offset = block.offset;
            }
        }
        if (!offset)
            return;
        file.seek(*offset, abort);
        file.read_object(tag, sizeof tag, abort);
    }
    if ((tag_types & kID3v1ReadMask) != 0) {
        record.InfoSet(meta_data::info::tag_read, kTagName);
        ReadFields(tag, record);
    }
    record.InfoAppend(meta_data::info::tag, kTagName, " ");
}

std::array<uint8_t, kID3v1Size> RenderID3v1(const meta_data::IMetaData_v2& record) {
    std::array<uint8_t, kID3v1Size> tag{};
    std::memcpy(tag.data(), "TAG", 3);
    for (const ID3v1Field& field : ID3v1TextFields) {
        if (std::strcmp(field.record_field, "Comment") == 0)
            continue;
        PutText(tag, field.offset, field.width, record.MetaGet(field.record_field, 0));
    }
    const ID3v1Field& comment = ID3v1TextFields.back();
    const int track = record.MetaGetTrackNumber();
    if (track >= 1) {
        PutText(tag, comment.offset, kID3v1CommentWithTrack, record.MetaGet("Comment", 0));
        if (track <= 255)
            tag[kID3v1Track] = static_cast<uint8_t>(track);
    } else {
        PutText(tag, comment.offset, comment.width, record.MetaGet("Comment", 0));
    }
    tag[kID3v1Genre] = ID3v1GenreNumber(record.MetaGet("Genre", 0));
    return tag;
}

void WriteID3v1(stream_io::file& file, const meta_data::IMetaData_v2& record,
                velora_io::abort_callback& abort) {
    const std::array<uint8_t, kID3v1Size> tag = RenderID3v1(record);
    // The file's last ID3v1 tag is written over where it is, also in front of an APE tag another
    // program appended behind it; a file without one gets it at its end.
    uint64_t position = file.get_size_ex(abort);
    for (const trailing_tags::block& block : trailing_tags::Find(file, 0, abort)) {
        if (block.what == trailing_tags::kind::id3v1)
            position = block.offset;
    }
    file.seek(position, abort);
    file.write(tag.data(), tag.size(), abort);
}

void RemoveID3v1(stream_io::file& file, velora_io::abort_callback& abort) {
    meta_data::SMetaData_v2 scratch;
    uint64_t trailing = 0;
    ReadID3v1(file, scratch, trailing, 0, abort);
    ReadLyrics3v2Size(file, scratch, trailing, 0, abort);
    if (trailing == 0)
        return;
    file.seek_ex(-static_cast<int64_t>(trailing), stream_io::seek_from_eof, abort);
    file.resize(file.get_position(abort), abort);
}
