// Vorbis comment bytes the way the FLAC and Ogg handlers read them: a comment header packet
// (vendor, entries) mapped entry by entry into a record, "METADATA_BLOCK_PICTURE" entries
// base64-decoded into covers held in a payload store (one that does not decode stays a field),
// and a picture block on its own (the FLAC PICTURE body). What was read is then rendered the way
// the writers do and read back: a difference is reported as a crash, since a later save would
// change the tag.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_mapping.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/ogg_updater.h"
#include "formats/vorbis_comment.h"

namespace {

using vorbis_comment::container;

// The fields of a record as "name=value" lines, in record order.
std::vector<std::string> FieldLines(const meta_data::IMetaData_v2& record) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
            lines.push_back(std::string(record.MetaEnumName(i)) + "=" + record.MetaEnumValue(i, j));
        }
    }
    return lines;
}

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// Entries into a record and store as the Ogg handlers read them.
void ReadOggEntries(const std::vector<std::string_view>& entries, meta_data::IMetaData_v2& record,
                    meta_data::IMetaDataCoverStore& store) {
    ogg_updater::ReadCommentEntries(entries, record, store);
    ApplyFieldMappingsOnRead(field_mapping_kind::vorbis_comment, record);
}

// The comment packet the Ogg writers build from the record, parsed and read again: the same
// fields and as many covers, or the record was refused before writing.
void CheckOggRoundTrip(const meta_data::IMetaData_v2& record,
                       const meta_data::IMetaDataCoverStore& store) {
    meta_data::SMetaData_v2 to_write;
    to_write.Copy(record);
    ApplyFieldMappingsOnWrite(field_mapping_kind::vorbis_comment, to_write);
    std::vector<std::string> entries;
    try {
        entries = ogg_updater::RecordEntries({}, to_write, store);
    } catch (const ogg_updater::exception_invalid_field_name&) {
        return;  // such a record is never written
    }
    const std::vector<std::uint8_t> packet =
        ogg_updater::BuildCommentPacket(ogg_updater::VorbisCommentMagic(), "vendor", entries);
    const vorbis_comment::TCommentPacket parsed = vorbis_comment::ParseCommentPacket(
        packet.data(), packet.size(), vorbis_comment::kVorbisMagic.size());
    Require(parsed.entries == entries);

    meta_data::SMetaData_v2 reread;
    meta_data::SMetaDataInMemoryStore reread_store;
    std::vector<std::string_view> views(parsed.entries.begin(), parsed.entries.end());
    ReadOggEntries(views, reread, reread_store);
    Require(FieldLines(reread) == FieldLines(record));
    Require(reread.CoverGetCount() == record.CoverGetCount());
}

// The bytes as a comment header packet (no magic), read for Ogg and for FLAC.
void FuzzCommentPacket(const uint8_t* data, size_t size) {
    vorbis_comment::TCommentPacket packet;
    try {
        packet = vorbis_comment::ParseCommentPacket(data, size, 0);
    } catch (const stream_io::exception_io_data&) {
        return;
    }
    const std::vector<std::string_view> entries(packet.entries.begin(), packet.entries.end());

    // Entries never fail the read: a damaged picture entry stays a field.
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    ReadOggEntries(entries, record, store);
    CheckOggRoundTrip(record, store);

    // FLAC: picture entries are plain fields there.
    meta_data::SMetaData_v2 flac_record;
    for (const std::string_view entry : entries) {
        vorbis_comment::ReadEntry(entry, container::flac, flac_record, nullptr);
    }
    ApplyFieldMappingsOnRead(field_mapping_kind::vorbis_comment, flac_record);
    (void)vorbis_comment::FieldEntries(flac_record);
}

// The bytes as a picture block: into a cover, back into a block and parsed again.
void FuzzPictureBlock(const uint8_t* data, size_t size) {
    vorbis_comment::TPictureBlock picture;
    try {
        picture = vorbis_comment::ParsePictureBlock(data, size);
    } catch (const stream_io::exception_io_data&) {
        return;
    }
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    const bool added = vorbis_comment::AddPictureCover(picture, record, store);
    Require(added == (picture.data.size() >= vorbis_comment::kMinPictureDataSize));
    if (!added)
        return;

    const std::vector<std::string> entries = vorbis_comment::OggEntries({}, record, store);
    Require(entries.size() == 1);
    meta_data::SMetaData_v2 reread;
    meta_data::SMetaDataInMemoryStore reread_store;
    Require(vorbis_comment::ReadEntry(entries[0], container::ogg, reread, &reread_store) ==
            vorbis_comment::entry_result::cover);
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    reread.CoverGet(0, cover);
    const vorbis_comment::TPictureBlock again = vorbis_comment::CoverPicture(*cover, reread_store);
    Require(again.type == picture.type);
    Require(again.data == picture.data);
}

// The bytes as the value of a picture entry: base64 text decoded into a block. It never fails;
// when it does not decode, the field it becomes is written back as an entry that reads as the
// same field again.
void FuzzPictureEntry(const uint8_t* data, size_t size) {
    std::string entry = std::string(vorbis_comment::kPictureEntryName) + "=";
    entry.append(reinterpret_cast<const char*>(data), size);
    meta_data::SMetaData_v2 record;
    meta_data::SMetaDataInMemoryStore store;
    if (vorbis_comment::ReadEntry(entry, container::ogg, record, &store) !=
        vorbis_comment::entry_result::field)
        return;
    const std::vector<std::string> written = vorbis_comment::OggEntries({}, record, store);
    Require(written.size() == 1);
    meta_data::SMetaData_v2 reread;
    Require(vorbis_comment::ReadEntry(written[0], container::ogg, reread, &store) ==
            vorbis_comment::entry_result::field);
    Require(FieldLines(reread) == FieldLines(record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzCommentPacket(data, size);
    FuzzPictureBlock(data, size);
    FuzzPictureEntry(data, size);
    return 0;
}
