// SFlacFile: the handler of FLAC files (".flac", ".flc"). Stream information and tags are read
// by the engine's own reader in plain files (formats/flac_plain_metadata.h) and through
// libFLAC's stream decoder in all others, tags are written through libFLAC's metadata chain: the
// VORBIS_COMMENT block carries the fields (merged into the file's comments, so that those the
// record leaves alone keep their names and places: vorbis_comment::MergedFieldEntries), PICTURE
// blocks carry the covers. libFLAC never opens a file itself: every byte goes through the
// engine's streams, handed over as callbacks.
//
// Writes happen in place when libFLAC can fit the new metadata into the old room, and otherwise
// through a temporary file that replaces the original (CommitTemporaryFile). The base class is
// used only to remove a leading ID3v2 and a trailing ID3v1 tag when tags are removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/stream_io.h"
#include "formats/ape_tagged_file.h"
#include "handler/kept_for_header.h"

namespace flac_file {

// Room policy of the writer: a PADDING block of this size is added when the new metadata would
// not fit the old room, or when the old padding and comment blocks together are smaller than it,
// so that later edits stay in place.
inline constexpr std::uint32_t kAddedPaddingSize = 4096;

// The mask passed to SApeTaggedFile::RemoveTag: leading ID3v2 (64) and trailing ID3v1 (16).
inline constexpr std::int64_t kRemoveMask = 80;

// The information fields that the header read writes, besides the length.
inline constexpr char kCodecName[] = "Free Lossless Audio Codec";
inline constexpr char kTagName[] = "FLAC";

// The stream information a tag read took from STREAMINFO, for the header read after it.
struct stream_header;

// Where the metadata ends by the block headers: after a leading ID3v2 tag (skipped by the size
// in its header, as libFLAC does), "fLaC" and every block up to the one flagged last. None
// without the stream marker or when a block header lies past the end of the file.
std::optional<stream_io::t_filesize> DeclaredMetadataEnd(stream_io::file& file,
                                                         velora_io::abort_callback& abort);

}  // namespace flac_file

class SFlacFile final : public SApeTaggedFile {
public:
    SFlacFile();
    ~SFlacFile() override;

    // ReadTag, then ReadHeader with subsong 0; the result of ReadHeader.
    VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                               meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
    // Stream information: 1, or -1.
    VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                 meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback& abort) override;
    // Comments, pictures and stream information, whatever the mask: 1, or -1. A leading ID3v2
    // and a trailing ID3v1 tag are named in "tag" but not read into fields.
    VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                              meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                              meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) override;
    // Removes a leading ID3v2 and a trailing ID3v1 tag, then writes an empty record (the comment
    // block keeps its vendor text, pictures become padding): 1, or 0.
    VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong, std::int64_t tag_types,
                                velora_io::abort_callback& abort) override;
    // 1 written, 0 not written. The file is then as it was, or (after the commit of a temporary
    // file failed) as it was with the complete new version left beside it for the user. The
    // caller's abort callback is not used: a write cannot be aborted half-way.
    VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                               const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;

private:
    // ReadTag reads STREAMINFO too; the ReadHeader of the same read uses it.
    kept_for_header<flac_file::stream_header> kept_;
};

// Tests wrap the files that the handler opens (to inject faults); the default uses them as they
// are. Returns the previous wrapper; an empty one restores the default.
namespace flac_file_testing {
enum class file_role {
    read,       // the file opened by a reader
    target,     // the file being written (opened read-write and locked)
    temporary,  // the temporary file that receives a rewritten file
};
using file_wrapper =
    std::function<std::shared_ptr<stream_io::file>(std::shared_ptr<stream_io::file>, file_role)>;
file_wrapper set_file_wrapper(file_wrapper wrapper);
// Whether reads of plain files take the direct reader (the default) or libFLAC's decoder, as
// every other file does; tests compare the two. Returns the previous setting.
bool set_direct_reads(bool direct);
}  // namespace flac_file_testing
