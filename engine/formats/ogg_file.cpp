#include "formats/ogg_file.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_mapping.h"
#include "core/file_fs.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "core/log.h"
#include "core/metadata_helpers.h"
#include "formats/ogg_updater.h"
#include "formats/opus_file.h"
#include "formats/vorbis_header_editor.h"

namespace ogg_file {

bool HoldsOpus(const char* path, velora_io::abort_callback& abort) {
    try {
        stream_io::file_fs file;
        file.open(path, stream_io::file_fs::open_mode_read, abort);
        unsigned char head[kOpusTestBytes];
        const stream_io::t_size got = file.read(head, sizeof head, abort);
        file.close();
        return op_test(nullptr, head, static_cast<size_t>(got)) == 0;
    } catch (const stream_io::exception_io&) {
        return false;
    }
}

}  // namespace ogg_file

namespace {

using ogg_file_testing::file_role;
namespace info = meta_data::info;

std::shared_ptr<stream_io::file> Open(const char* path, int mode, file_role role,
                                      velora_io::abort_callback& abort) {
    auto file = std::make_shared<stream_io::file_fs>();
    file->open(path, mode, abort);
    return ogg_file_testing::wrap(file, role);
}

std::int64_t RoundHalfAway(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

// A vorbisfile decoder on a stdio file; clearing it closes the file.
class vorbis_decoder {
public:
    ~vorbis_decoder() {
        if (opened_)
            ov_clear(&file_);
    }
    // False when the file cannot be opened or holds no Vorbis stream.
    bool open(const char* path) {
        FILE* stdio = std::fopen(path, "rbe");
        if (stdio == nullptr)
            return false;
        if (ov_open(stdio, &file_, nullptr, 0) != 0) {
            ov_clear(&file_);
            std::fclose(stdio);
            return false;
        }
        opened_ = true;
        return true;
    }
    OggVorbis_File* get() { return &file_; }

private:
    OggVorbis_File file_{};
    bool opened_ = false;
};

void SetStreamInformation(OggVorbis_File* vf, meta_data::IMetaData_v2& meta) {
    const vorbis_info* stream = ov_info(vf, -1);
    if (stream == nullptr)
        throw stream_io::exception_io_data();
    meta.InfoSetInt(info::samplerate, stream->rate);
    const double seconds = ov_time_total(vf, -1);
    meta.InfoSetLength(seconds > 0 ? RoundHalfAway(seconds) : 0);
    if (stream->channels == 1) {
        meta.InfoSet(info::mode, "Mono");
    } else if (stream->channels == 2) {
        meta.InfoSet(info::mode, "Stereo");
    } else {
        meta.InfoSetInt(info::mode, stream->channels);
    }
    // Negative answers are vorbisfile's error codes: no figure then.
    const long bitrate = ov_bitrate(vf, -1);
    meta.InfoSetInt(info::bitrate, bitrate > 0 ? RoundHalfAway(bitrate / 1000.0) : 0);
    meta.InfoSet(info::codec, ogg_file::kCodecName);
    meta.InfoSet(info::vbr, ogg_file::kBitrateMode);
    const vorbis_comment* comments = ov_comment(vf, -1);
    if (comments != nullptr && comments->vendor != nullptr)
        meta.InfoSet("tool", comments->vendor);
    meta.InfoSetInt(info::subsong, 0);
    meta.InfoSetInt(info::subsong_count, 1);
}

// Replaces the comment list of the file's Vorbis stream: 1 written, 0 not (the file is then as
// it was, or, when only the final replacement failed, as it was with the new file beside it).
// Exceptions pass on; the file is then as it was.
VLAudioFileResult WriteComments(const char* path, const std::vector<std::string>& entries,
                                velora_io::abort_callback& abort) {
    auto target =
        Open(path, stream_io::file_fs::open_mode_write_existing, file_role::target, abort);
    VorbisCommentEditor editor;
    if (editor.Open(*target, abort) != 0)
        return kAudioFileWriteFailed;
    editor.SetComments(entries);
    if (editor.RewriteHeadersInPlace(*target, abort)) {
        target->close();
        return kAudioFileDone;
    }
    auto temporary = stream_io::filetemp::g_create(path, abort);
    auto output = ogg_file_testing::wrap(temporary, file_role::temporary);
    editor.WriteStream(*target, *output, abort);
    // The target stays open, and so locked, until the new file has taken its place.
    if (!CommitTemporaryFile(*temporary, path))
        return kAudioFileWriteFailed;
    target->close();
    return kAudioFileDone;
}

}  // namespace

VLAudioFileResult SOggFile::ReadData(const char* path, std::uint32_t subsong,
                                     meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    ReadTag(path, subsong, meta, tag_types, store, abort);
    return ReadHeader(path, subsong, meta, abort);
}

VLAudioFileResult SOggFile::ReadHeader(const char* path, std::uint32_t subsong,
                                       meta_data::IMetaData_v2& meta,
                                       velora_io::abort_callback& abort) {
    try {
        if (ogg_file::HoldsOpus(path, abort)) {
            return opus_.ReadHeader(path, subsong, meta, abort);
        }
        vorbis_decoder decoder;
        if (!decoder.open(path))
            return kAudioFileFailed;
        SetStreamInformation(decoder.get(), meta);
        return kAudioFileDone;
    } catch (...) {
        return kAudioFileFailed;
    }
}

VLAudioFileResult SOggFile::ReadTag(const char* path, std::uint32_t subsong,
                                    meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                    meta_data::IMetaDataStore& store,
                                    velora_io::abort_callback& abort) {
    try {
        if (ogg_file::HoldsOpus(path, abort)) {
            return opus_.ReadTag(path, subsong, meta, tag_types, store, abort);
        }
        auto file = Open(path, stream_io::file_fs::open_mode_read, file_role::read, abort);
        VorbisCommentEditor editor;
        if (editor.OpenForReading(*file, abort) != 0) {
            meta.InfoSetInt(info::tag_size_appended, 0);
            return kAudioFileFailed;
        }
        const std::vector<std::string_view> comments = editor.Comments();
        const std::uint64_t sum = ogg_updater::ReadCommentEntries(comments, meta, store);
        // The packet's own bytes: magic, vendor, length fields and framing.
        meta.InfoSetInt(info::tag_size_appended,
                        static_cast<std::int64_t>(editor.OldCommentPacketLength()) -
                            static_cast<std::int64_t>(sum));
        if (!comments.empty()) {
            ApplyFieldMappingsOnRead(field_mapping_kind::vorbis_comment, meta);
            meta.InfoSet(info::tag, opus_file::kTagName);
            meta.InfoSet(info::tag_read, opus_file::kTagName);
        }
        meta.InfoSetInt(info::tag_size_prepended, static_cast<std::int64_t>(sum));
        return kAudioFileDone;
    } catch (...) {
        return kAudioFileFailed;
    }
}

VLAudioFileResult SOggFile::RemoveTag(const char* path, std::uint32_t subsong,
                                      std::int64_t tag_types, velora_io::abort_callback& abort) {
    try {
        if (ogg_file::HoldsOpus(path, abort)) {
            return opus_.RemoveTag(path, subsong, tag_types, abort);
        }
        return WriteComments(path, {}, abort);
    } catch (const std::exception& e) {
        velora_log::error("Exception during writing of OGG tag to file '%s': %s", path, e.what());
        return kAudioFileFailed;
    }
}

VLAudioFileResult SOggFile::WriteTag(const char* path, std::uint32_t subsong,
                                     const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    try {
        if (ogg_file::HoldsOpus(path, abort)) {
            return opus_.WriteTag(path, subsong, meta, tag_types, store, abort);
        }
        meta_data::SMetaData_v2 record;
        record.Copy(meta);
        ApplyFieldMappingsOnWrite(field_mapping_kind::vorbis_comment, record);
        // Everything that can refuse the record does so before the file is touched.
        const std::vector<std::string> entries = ogg_updater::RecordEntries(record, store);
        return WriteComments(path, entries, abort);
    } catch (const ogg_updater::exception_invalid_field_name& e) {
        velora_log::error("Error at writing OGG tag to file '%s': %s.", path, e.what());
        return kAudioFileWriteFailed;
    } catch (const std::exception& e) {
        velora_log::error("Exception during writing of OGG tag to file '%s': %s", path, e.what());
        return kAudioFileFailed;
    }
}
