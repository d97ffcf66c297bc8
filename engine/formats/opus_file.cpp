#include "formats/opus_file.h"

#include <opus/opusfile.h>

#include <cmath>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "core/field_mapping.h"
#include "core/file_cached.h"
#include "core/file_fs.h"
#include "core/metadata_helpers.h"
#include "formats/fields_for_tag.h"
#include "formats/ogg_updater.h"
#include "formats/opus_quick_open.h"

namespace {

using ogg_file_testing::file_role;
namespace info = meta_data::info;

// The handle of opusfile's stream callbacks. No file call of a read can be aborted from outside:
// they all use a callback of their own that nothing signals. Exceptions never unwind through
// opusfile: a callback that catches one keeps it and answers opusfile's failure value, every
// later callback fails at once, and the exception is thrown again once opusfile has returned.
struct opus_stream {
    std::shared_ptr<stream_io::file> file;
    velora_io::abort_callback_impl abort;
    std::exception_ptr error;
};

template <typename Result, typename Body>
Result Guarded(void* stream, Result failure, Body body) {
    auto& s = *static_cast<opus_stream*>(stream);
    if (s.error)
        return failure;
    try {
        return body(s);
    } catch (...) {
        s.error = std::current_exception();
        return failure;
    }
}

int StreamRead(void* stream, unsigned char* buffer, int count) {
    return Guarded(stream, -1, [&](opus_stream& s) {
        if (count <= 0)
            return 0;
        return static_cast<int>(
            s.file->read(buffer, static_cast<stream_io::t_size>(count), s.abort));
    });
}

int StreamSeek(void* stream, opus_int64 offset, int whence) {
    return Guarded(stream, -1, [&](opus_stream& s) {
        s.file->seek_ex(offset, whence, s.abort);
        return 0;
    });
}

opus_int64 StreamTell(void* stream) {
    return Guarded<opus_int64>(stream, -1, [](opus_stream& s) {
        return static_cast<opus_int64>(s.file->get_position(s.abort));
    });
}

int StreamClose(void* stream) {
    return Guarded(stream, -1, [](opus_stream& s) {
        s.file->close();
        return 0;
    });
}

// The read cache in front of opusfile's reads and seeks.
constexpr stream_io::t_size kReadCacheSize = 16384;

// The read cache of the tag updater.
constexpr stream_io::t_size kUpdaterCacheSize = 0x40000;

constexpr OpusFileCallbacks kCallbacks = {StreamRead, StreamSeek, StreamTell, StreamClose};

}  // namespace

// An opusfile decoder over an engine file, freed with the object.
class opus_file::opus_decoder {
public:
    explicit opus_decoder(std::shared_ptr<stream_io::file> file) { stream_.file = std::move(file); }
    ~opus_decoder() {
        if (decoder_ != nullptr)
            op_free(decoder_);
    }
    opus_decoder(const opus_decoder&) = delete;
    opus_decoder& operator=(const opus_decoder&) = delete;

    // False when opusfile does not accept the stream; throws what a callback caught.
    bool open() {
        int error = 0;
        decoder_ = op_open_callbacks(&stream_, &kCallbacks, nullptr, 0, &error);
        if (stream_.error)
            std::rethrow_exception(stream_.error);
        return decoder_ != nullptr && error == 0;
    }

    OggOpusFile* get() const { return decoder_; }

private:
    opus_stream stream_;
    OggOpusFile* decoder_ = nullptr;
};

namespace {

using opus_file::opus_decoder;
using opus_file::TOpusRead;

std::shared_ptr<stream_io::file> OpenForReading(const char* path,
                                                velora_io::abort_callback& abort) {
    auto file = std::make_shared<stream_io::file_fs>();
    file->open(path, stream_io::file_fs::open_mode_read, abort);
    return ogg_file_testing::wrap(file, file_role::read);
}

std::int64_t RoundHalfAway(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

void SetChannelMode(meta_data::IMetaData_v2& meta, int channels) {
    if (channels == 1) {
        meta.InfoSet(info::mode, "Mono");
    } else if (channels == 2) {
        meta.InfoSet(info::mode, "Stereo");
    } else {
        meta.InfoSetInt(info::mode, channels);
    }
}

// Rebuilds the OpusTags packet of the first link from the record.
void RunUpdater(const char* path, const meta_data::IMetaData_v2& record,
                const meta_data::IMetaDataCoverStore& store, velora_io::abort_callback& abort) {
    auto opened = std::make_shared<stream_io::file_fs>();
    opened->open(path, stream_io::file_fs::open_mode_write_existing, abort);
    auto target = ogg_file_testing::wrap(opened, file_role::target);
    // The header pages of a file with pictures run to hundreds of kilobytes: blocks that grow
    // to kUpdaterCacheSize take them in a few reads instead of one per 4 KiB page piece.
    auto cached = stream_io::file_cached::g_create(target, abort, kUpdaterCacheSize);
    OggTagUpdaterCore core;
    core.open(cached, OggTagUpdaterCore::open_mode_seekable, abort);
    ogg_tag_updater_opus updater;
    core.run(path, record, updater, store, abort);
    cached->close();
}

}  // namespace

namespace {

// The comments and figures as opusfile reports them; nullptr when opusfile does not accept the
// file.
std::unique_ptr<TOpusRead> ReadWithOpusfile(std::shared_ptr<stream_io::file> file,
                                            velora_io::abort_callback& abort) {
    file->seek(0, abort);
    // opusfile reads in small pieces and scans pages from the end: a read cache turns that
    // into a few large reads.
    opus_decoder decoder(stream_io::file_cached::g_create(std::move(file), abort, kReadCacheSize));
    if (!decoder.open())
        return nullptr;
    auto read = std::make_unique<TOpusRead>();
    OggOpusFile* of = decoder.get();
    if (const OpusTags* tags = op_tags(of, -1);
        tags != nullptr && opus_tags_copy(read->tags.get(), tags) != 0) {
        throw std::bad_alloc();
    }
    read->figures.channels = op_channel_count(of, -1);
    read->figures.pcm_total = op_pcm_total(of, -1);
    read->figures.bitrate = op_bitrate(of, -1);
    return read;
}

// The comments and figures of the file: read by the engine itself for a plain file, by
// opusfile otherwise; nullptr when opusfile does not accept the file either.
std::unique_ptr<TOpusRead> ReadOpus(const char* path, velora_io::abort_callback& abort) {
    std::shared_ptr<stream_io::file> file = OpenForReading(path, abort);
    if (std::unique_ptr<TOpusRead> quick = opus_file::QuickOpen(*file, abort))
        return quick;
    return ReadWithOpusfile(std::move(file), abort);
}

void ReadTagsFrom(const TOpusRead& read, meta_data::IMetaData_v2& meta,
                  meta_data::IMetaDataStore& store) {
    const OpusTags* tags = read.tags.get();
    std::vector<std::string_view> entries;
    for (int i = 0; tags != nullptr && i < tags->comments; ++i) {
        if (tags->user_comments[i] == nullptr || tags->comment_lengths[i] <= 0)
            continue;
        entries.emplace_back(tags->user_comments[i],
                             static_cast<std::size_t>(tags->comment_lengths[i]));
    }
    const std::uint64_t sum = ogg_updater::ReadCommentEntries(entries, meta, store);
    if (tags != nullptr && tags->comments > 0) {
        ApplyFieldMappingsOnRead(field_mapping_kind::vorbis_comment, meta);
        meta.InfoSet(info::tag, opus_file::kTagName);
        meta.InfoSet(info::tag_read, opus_file::kTagName);
    }
    meta.InfoSetInt(info::tag_size_prepended, static_cast<std::int64_t>(sum));
}

void ReadStreamInformationFrom(const opus_file::TOpusStreamFigures& figures,
                               meta_data::IMetaData_v2& meta) {
    meta.InfoSetInt(info::samplerate, opus_file::kDecodingRate);
    // Negative answers are opusfile's error codes: no figure then.
    const opus_int32 bitrate = figures.bitrate;
    meta.InfoSetInt(info::bitrate, bitrate > 0 ? RoundHalfAway(bitrate / 1000.0) : 0);
    meta.InfoSet(info::codec, opus_file::kCodecName);
    const ogg_int64_t samples = figures.pcm_total;
    meta.InfoSetLength(samples > 0 ? RoundHalfAway(static_cast<double>(samples) /
                                                   static_cast<double>(opus_file::kDecodingRate))
                                   : 0);
    meta.InfoSetInt(info::subsong, 0);
    meta.InfoSetInt(info::subsong_count, 1);
    SetChannelMode(meta, figures.channels);
}

}  // namespace

SOpusFile::SOpusFile() = default;
SOpusFile::~SOpusFile() = default;

VLAudioFileResult SOpusFile::ReadData(const char* path, std::uint32_t subsong,
                                      meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                      meta_data::IMetaDataStore& store,
                                      velora_io::abort_callback& abort) {
    ReadTag(path, subsong, meta, tag_types, store, abort);
    return ReadHeader(path, 0, meta, abort);
}

VLAudioFileResult SOpusFile::ReadHeader(const char* path, std::uint32_t,
                                        meta_data::IMetaData_v2& meta,
                                        velora_io::abort_callback& abort) {
    try {
        std::unique_ptr<TOpusRead> read = kept_.take(path);
        if (!read)
            read = ReadOpus(path, abort);
        if (!read)
            return kAudioFileFailed;
        ReadStreamInformationFrom(read->figures, meta);
        return kAudioFileDone;
    } catch (...) {
        return kAudioFileFailed;
    }
}

VLAudioFileResult SOpusFile::ReadTag(const char* path, std::uint32_t, meta_data::IMetaData_v2& meta,
                                     std::int64_t, meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    kept_.drop();
    try {
        std::unique_ptr<TOpusRead> read = ReadOpus(path, abort);
        if (!read)
            return kAudioFileFailed;
        ReadTagsFrom(*read, meta, store);
        kept_.keep(path, std::move(read));
        return kAudioFileDone;
    } catch (...) {
        return kAudioFileFailed;
    }
}

VLAudioFileResult SOpusFile::RemoveTag(const char* path, std::uint32_t, std::int64_t,
                                       velora_io::abort_callback& abort) {
    kept_.drop();
    try {
        const meta_data::SMetaData_v2 empty;
        const meta_data::SMetaDataStoreDummy no_store;
        RunUpdater(path, empty, no_store, abort);
        return kAudioFileDone;
    } catch (...) {
        return kAudioFileFailed;
    }
}

VLAudioFileResult SOpusFile::WriteTag(const char* path, std::uint32_t,
                                      const meta_data::IMetaData_v2& meta, std::int64_t,
                                      meta_data::IMetaDataStore& store,
                                      velora_io::abort_callback& abort) {
    kept_.drop();
    try {
        meta_data::SMetaData_v2 record;
        record.Copy(meta);
        FitFieldsForTag(record, written_tag::vorbis_comment);
        ApplyFieldMappingsOnWrite(field_mapping_kind::vorbis_comment, record);
        RunUpdater(path, record, store, abort);
        return kAudioFileDone;
    } catch (...) {
        return kAudioFileFailed;
    }
}
