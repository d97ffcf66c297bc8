// SMp3File2: the handler of MPEG audio files (".mp3", ".mp2", ".mp1"). It reads and writes a
// leading ID3v2 tag and trailing APEv2 and ID3v1 tags (APEv1 and Lyrics3v2 are recognised),
// and reports the stream information of the first audio frame.
//
// Writes change the file in place when the ID3v2 tag keeps its size (through an undo journal,
// so that a failure puts the file back as it was); when the ID3v2 tag changes size, the new file
// is built beside the original and swapped in, with the trailing tags already in it.
#pragma once

#include "formats/ape_tagged_file.h"

class SMp3File2 final : public SApeTaggedFile {
public:
    // Tag-type mask bits as this handler reads them.
    static constexpr std::int64_t kId3v1 = 1;
    static constexpr std::int64_t kId3v2 = 2;
    static constexpr std::int64_t kApe = 8;
    // Padding asked for when an ID3v2 tag is written, so that later edits fit in place.
    static constexpr std::uint64_t kId3v2Padding = 16384;

    // The tag read, then the header read; returns the header read's result.
    VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                               meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
    // 1 read, -2 no valid MPEG header.
    VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                 meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback& abort) override;
    // 1 read, -1 failed. The record ends with the values of one tag: APE over ID3v2 over ID3v1.
    VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                              meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                              meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) override;
    // 1 done, 0 failed (the file is then as it was).
    VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong, std::int64_t tag_types,
                                velora_io::abort_callback& abort) override;
    // 1 done, 0 failed (the file is then as it was); an empty record removes the tags.
    VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                               const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
};
