/*
 * Reads and writes the metadata of FLAC files. For reading, ReadTag and ReadHeader fill a
 * decoder_run and hand it to RunDecoder. RunDecoder first tries flac_plain_metadata::Read when
 * direct reads are on, and otherwise drives a libFLAC stream decoder through callbacks; either way
 * each block goes through OnMetadata into the record's info, fields and covers. ReadTag keeps the
 * stream header in kept_, so the ReadHeader that ReadData calls next for the same path takes it
 * instead of reading the file again. For writing, WriteTag builds new comment and picture blocks,
 * reads the chain through a read cache, and checks that libFLAC's parse ends where the block
 * headers say. LayOutBlocks then merges and places the blocks, and the chain is written in place
 * or through a temporary file. Callback exceptions are parked in decoder_run or chain_io and
 * thrown again after libFLAC returns; the flac_file_testing hooks swap file wrappers and switch
 * direct reads.
 */
#include "formats/flac_file.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/field_mapping.h"
#include "core/file_cached.h"
#include "core/file_fs.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "core/log.h"
#include "core/metadata_helpers.h"
#include "formats/fields_for_tag.h"
#include "formats/flac_plain_metadata.h"
#include "formats/id3v1.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/vorbis_comment.h"

namespace flac_file_testing {
namespace {
// A function-local static, so it exists from the first call on; an empty wrapper means Wrap hands
// files through unchanged.
file_wrapper& current_wrapper() {
    static file_wrapper wrapper;
    return wrapper;
}
}  // namespace

// Returns the wrapper that was in place, so a caller can put it back by passing it in again.
file_wrapper set_file_wrapper(file_wrapper wrapper) {
    return std::exchange(current_wrapper(), std::move(wrapper));
}

namespace {
// Starts true: by default RunDecoder tries the plain metadata parser before libFLAC's decoder.
std::atomic<bool> direct_reads{true};

bool direct_reads_enabled() {
    return direct_reads.load(std::memory_order_relaxed);
}
}  // namespace

// Returns the previous setting, for restoring it later.
bool set_direct_reads(bool direct) {
    return direct_reads.exchange(direct);
}
}  // namespace flac_file_testing

namespace {

using flac_file_testing::file_role;
namespace info = meta_data::info;

// Applies the current wrapper with the file's role (read, target or temporary); with no wrapper
// set it returns the opened file itself.
std::shared_ptr<stream_io::file> Wrap(std::shared_ptr<stream_io::file> opened, file_role role) {
    const auto& wrapper = flac_file_testing::current_wrapper();
    return wrapper ? wrapper(std::move(opened), role) : opened;
}

// Whatever file_fs::open throws reaches the caller, since nothing here catches it.
std::shared_ptr<stream_io::file_fs> Open(const char* path, int mode,
                                         velora_io::abort_callback& abort) {
    auto file = std::make_shared<stream_io::file_fs>();
    file->open(path, mode, abort);
    return file;
}

// Adds onto the value the field already holds, so several blocks of one kind accumulate; for
// example, padding blocks of 1024 and 4096 bytes add 5120 to the field.
void AddToInfoInt(meta_data::IMetaData_v2& record, const char* name, std::int64_t amount) {
    record.InfoSetInt(name, record.InfoGetInt(name) + amount);
}

// ---------------------------------------------------------------------------------------------
// Reading: one stream-decoder run over the metadata blocks.

// What a run asks for (bits of decoder_run::mode).
constexpr std::uint32_t kWantStreamInfo = 1;
// The two bits are ORed into decoder_run::mode: ReadHeader asks for kWantStreamInfo alone, ReadTag
// for both.
constexpr std::uint32_t kWantTags = 2;

// The STREAMINFO values SetStreamInformation needs; ReadTag also keeps a copy of it in a
// stream_header.
struct stream_info {
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint64_t total_samples = 0;
    std::uint8_t md5[16] = {};
};

// The client data of every decoder callback. Exceptions never unwind through libFLAC: a
// callback that catches one keeps it here and answers libFLAC's failure value, and every later
// callback fails at once; the run throws it again once the library call has returned.
struct decoder_run {
    // Non-copyable because the run owns the decoder and libFLAC holds its address as client data.
    decoder_run() = default;
    decoder_run(const decoder_run&) = delete;
    decoder_run& operator=(const decoder_run&) = delete;
    // Finishes and deletes the decoder only when RunDecoder got as far as creating one; the
    // direct-read path never does.
    ~decoder_run() {
        if (decoder == nullptr)
            return;
        FLAC__stream_decoder_finish(decoder);
        FLAC__stream_decoder_delete(decoder);
    }

    // Bits of kWantStreamInfo and kWantTags.
    std::uint32_t mode = 0;
    stream_io::file* file = nullptr;
    velora_io::abort_callback* abort = nullptr;
    meta_data::IMetaData_v2* record = nullptr;
    // When null, picture blocks never become covers and their size is not recorded as tag size.
    meta_data::IMetaDataCoverStore* covers = nullptr;  // absent for the header read
    FLAC__StreamDecoder* decoder = nullptr;
    // Set for every STREAMINFO block, whatever the mode; RunDecoder uses it to tell a FLAC stream
    // from a file with none.
    bool stream_info_seen = false;
    stream_info info;
    // The file size less the blocks that are tag data rather than stream data.
    std::int64_t audio_bytes = 0;
    // The file's size when the run started, for the end-of-file question libFLAC keeps asking.
    stream_io::t_filesize file_size = 0;
    // Only the first exception is stored, because Guarded skips the body once an error is held.
    std::exception_ptr error;
};

// Runs body on the run behind client_data. Once an exception has been caught, every later call
// returns failure without running body, and any exception body throws is stored and answered with
// failure.
template <typename Result, typename Body>
Result Guarded(void* client_data, Result failure, Body body) {
    auto& run = *static_cast<decoder_run*>(client_data);
    if (run.error)
        return failure;
    try {
        return body(run);
    } catch (...) {
        run.error = std::current_exception();
        return failure;
    }
}

// A request for zero bytes is treated as an abort. A short read is passed on as it is, and a read
// of zero bytes reports the end of the stream.
FLAC__StreamDecoderReadStatus DecoderRead(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                          size_t* bytes, void* client_data) {
    return Guarded(client_data, FLAC__STREAM_DECODER_READ_STATUS_ABORT, [&](decoder_run& run) {
        if (*bytes == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = static_cast<size_t>(run.file->read(buffer, *bytes, *run.abort));
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                           : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    });
}

// A seek that throws becomes SEEK_STATUS_ERROR through Guarded, and the exception is thrown again
// after the decoder returns.
FLAC__StreamDecoderSeekStatus DecoderSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                          void* client_data) {
    return Guarded(client_data, FLAC__STREAM_DECODER_SEEK_STATUS_ERROR, [&](decoder_run& run) {
        run.file->seek(offset, *run.abort);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    });
}

// Positions above the largest int64 are reported as an error instead of being passed on.
FLAC__StreamDecoderTellStatus DecoderTell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                          void* client_data) {
    return Guarded(client_data, FLAC__STREAM_DECODER_TELL_STATUS_ERROR, [&](decoder_run& run) {
        const stream_io::t_filesize position = run.file->get_position(*run.abort);
        if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
        }
        *offset = position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    });
}

// The same int64 bound as DecoderTell, applied to the size.
FLAC__StreamDecoderLengthStatus DecoderLength(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                              void* client_data) {
    return Guarded(client_data, FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR, [&](decoder_run& run) {
        const stream_io::t_filesize size = run.file->get_size(*run.abort);
        if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
        }
        *length = size;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    });
}

// Compares against the size read when the run started, not a fresh size. A failed check answers
// true, so libFLAC stops asking.
FLAC__bool DecoderEof(const FLAC__StreamDecoder*, void* client_data) {
    return Guarded<FLAC__bool>(client_data, true, [](decoder_run& run) -> FLAC__bool {
        return run.file->get_position(*run.abort) == run.file_size;
    });
}

// No audio is decoded: the run ends with the metadata.
FLAC__StreamDecoderWriteStatus DecoderWrite(const FLAC__StreamDecoder*, const FLAC__Frame*,
                                            const FLAC__int32* const[], void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Decoder errors are ignored here; RunDecoder judges the run by the process result and
// stream_info_seen.
void DecoderError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// Each non-empty entry is parsed by vorbis_comment::ReadEntry into the record. The tag name is
// appended to the tag info only when the block holds at least one comment. The vendor string goes
// to "tool" unless its first byte is NUL.
void ReadCommentBlock(decoder_run& run, const FLAC__StreamMetadata_VorbisComment& block) {
    meta_data::IMetaData_v2& record = *run.record;
    for (FLAC__uint32 i = 0; i < block.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry& entry = block.comments[i];
        if (entry.length == 0 || entry.entry == nullptr)
            continue;
        vorbis_comment::ReadEntry(
            std::string_view(reinterpret_cast<const char*>(entry.entry), entry.length),
            vorbis_comment::container::flac, record, nullptr);
    }
    if (block.num_comments > 0) {
        record.InfoAppend(info::tag, flac_file::kTagName, " ");
        record.InfoSet(info::tag_read, flac_file::kTagName);
    }
    const FLAC__StreamMetadata_VorbisComment_Entry& vendor = block.vendor_string;
    if (vendor.entry != nullptr && vendor.length > 0) {
        const std::string text(reinterpret_cast<const char*>(vendor.entry), vendor.length);
        // The length check above already rules out an empty string, so the NUL test is what
        // rejects a vendor string that starts with a terminator.
        if (!text.empty() && text[0] != '\0')
            record.InfoSet("tool", text.c_str());
    }
}

// True when the picture became a cover.
bool ReadPictureBlock(decoder_run& run, const FLAC__StreamMetadata_Picture& block) {
    // The header-only read passes no store, so it stops here. Blocks whose data is shorter than
    // kMinPictureDataSize are skipped, and the caller then leaves their size out of
    // tag_size_prepended.
    if (run.covers == nullptr || block.data == nullptr ||
        block.data_length < vorbis_comment::kMinPictureDataSize) {
        return false;
    }
    // The libFLAC picture type is stored as a plain number; an empty MIME type or description is
    // left unset.
    auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
    cover->SetType(static_cast<std::uint32_t>(block.type));
    if (block.mime_type != nullptr && *block.mime_type != '\0')
        cover->SetMimeType(block.mime_type);
    if (block.description != nullptr && *block.description != '\0')
        cover->SetDescription(reinterpret_cast<const char*>(block.description));
    // Pooled straight from libFLAC's block: copied only when the store does not hold it yet.
    meta_data::AddReadCover(*run.record, cover, block.data, block.data_length, *run.covers);
    return true;
}

// Padding, comment and picture blocks are taken out of audio_bytes in every mode, so the bit rate
// always leaves them out. For example, a 10,000,000-byte file with 8192 bytes of padding, a
// 300-byte comment and a 50,000-byte picture leaves 9,941,508 bytes. Block lengths exclude the
// 4-byte headers, so the marker, headers, STREAMINFO and other block types stay counted. Tag sizes
// are recorded only when tags are wanted.
void OnMetadata(decoder_run& run, const FLAC__StreamMetadata& block) {
    const bool want_tags = (run.mode & kWantTags) != 0;
    switch (block.type) {
        case FLAC__METADATA_TYPE_STREAMINFO: {
            run.stream_info_seen = true;
            if ((run.mode & kWantStreamInfo) == 0)
                break;
            const FLAC__StreamMetadata_StreamInfo& stream = block.data.stream_info;
            run.info.sample_rate = stream.sample_rate;
            run.info.channels = stream.channels;
            run.info.bits_per_sample = stream.bits_per_sample;
            run.info.total_samples = stream.total_samples;
            std::copy(std::begin(stream.md5sum), std::end(stream.md5sum), run.info.md5);
            break;
        }
        case FLAC__METADATA_TYPE_PADDING:
            // Padding is recorded as appended tag size, while comment and picture blocks count as
            // prepended.
            run.audio_bytes -= block.length;
            if (want_tags)
                AddToInfoInt(*run.record, info::tag_size_appended, block.length);
            break;
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            run.audio_bytes -= block.length;
            if (!want_tags)
                break;
            AddToInfoInt(*run.record, info::tag_size_prepended, block.length);
            ReadCommentBlock(run, block.data.vorbis_comment);
            break;
        case FLAC__METADATA_TYPE_PICTURE:
            run.audio_bytes -= block.length;
            if (want_tags && ReadPictureBlock(run, block.data.picture)) {
                AddToInfoInt(*run.record, info::tag_size_prepended, block.length);
            }
            break;
        default:  // APPLICATION, SEEKTABLE, CUESHEET and unknown types carry no tags
            break;
    }
}

// The 0 is a placeholder result, because libFLAC's metadata callback returns nothing.
void DecoderMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                     void* client_data) {
    Guarded(client_data, 0, [&](decoder_run& run) {
        OnMetadata(run, *block);
        return 0;
    });
}

// llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t RoundHalfAway(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

// Writes the high nibble first, so the byte 0x3A gives "3A".
std::string HexUpper(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

// Length is total_samples over sample_rate, rounded; for example, 10,000,000 samples at 44100 Hz
// is 226.757 s, which gives 227. An unknown rate gives 0 seconds, and a total of 0 samples also
// gives 0.
void SetStreamInformation(meta_data::IMetaData_v2& record, const stream_info& stream,
                          std::int64_t audio_bytes) {
    record.InfoSetInt(info::samplerate, stream.sample_rate);
    const std::int64_t seconds =
        stream.sample_rate == 0
            ? 0
            : RoundHalfAway(static_cast<double>(stream.total_samples) / stream.sample_rate);
    record.InfoSetLength(seconds);
    if (stream.channels == 1) {
        record.InfoSet(info::mode, "Mono");
    } else if (stream.channels == 2) {
        record.InfoSet(info::mode, "Stereo");
    } else {
        record.InfoSetInt(info::mode, stream.channels);
    }
    record.InfoSetInt("bitspersample", stream.bits_per_sample);
    // Average bit rate in kbit/s, rounded once.
    std::int64_t kilobits = 0;
    // Integer division first, then one rounding. For example, 9,941,508 bytes over 227 s is
    // 79,532,064 bits / 227 = 350,361 bit/s, which gives 350 kbit/s. Lengths under one second
    // leave the bit rate at 0.
    if (seconds >= 1 && audio_bytes > 0) {
        const std::int64_t bits_per_second = audio_bytes * 8 / seconds;
        kilobits = RoundHalfAway(static_cast<double>(bits_per_second) / 1000.0);
    }
    record.InfoSetInt(info::bitrate, kilobits);
    record.InfoSet(info::codec, flac_file::kCodecName);
    record.InfoSetInt(info::subsong, 0);
    record.InfoSetInt(info::subsong_count, 1);
    // The MD5 of the decoded audio from STREAMINFO as 32 upper-case hex digits; an all-zero value
    // is written as it is.
    record.InfoSet("md5audio", HexUpper(stream.md5, sizeof stream.md5).c_str());
}

// 1 when the metadata of a FLAC stream was read, -1 when the file holds none (no log line).
// Throws what the callbacks caught.
int RunDecoder(decoder_run& run) {
    velora_io::abort_callback_impl size_abort;
    run.file_size = run.file->get_size(size_abort);
    run.audio_bytes = static_cast<std::int64_t>(run.file_size);

    const auto on_block = [&run](const FLAC__StreamMetadata& block) { OnMetadata(run, block); };
    // When the direct parser returns false, the run falls through to libFLAC; the position it left
    // is discarded by the seek to 0.
    if (flac_file_testing::direct_reads_enabled() &&
        flac_plain_metadata::Read(*run.file, *run.abort, on_block)) {
        if (run.mode & kWantStreamInfo)
            SetStreamInformation(*run.record, run.info, run.audio_bytes);
        return 1;
    }
    // libFLAC's decoder starts where the file stands.
    run.file->seek(0, *run.abort);

    // A decoder that cannot be created reports -1, the same as a file without FLAC metadata.
    run.decoder = FLAC__stream_decoder_new();
    if (run.decoder == nullptr)
        return -1;
    // MD5 checking is off because no audio is decoded. Responding to all types delivers padding,
    // comment and picture blocks to DecoderMetadata; by default libFLAC passes only STREAMINFO.
    FLAC__stream_decoder_set_md5_checking(run.decoder, false);
    FLAC__stream_decoder_set_metadata_respond_all(run.decoder);
    const FLAC__StreamDecoderInitStatus init = FLAC__stream_decoder_init_stream(
        run.decoder, DecoderRead, DecoderSeek, DecoderTell, DecoderLength, DecoderEof, DecoderWrite,
        DecoderMetadata, DecoderError, &run);
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return -1;
    // A caught exception is thrown before the result is checked, so it takes precedence over
    // libFLAC's own answer.
    const bool processed = FLAC__stream_decoder_process_until_end_of_metadata(run.decoder);
    if (run.error)
        std::rethrow_exception(run.error);
    // The decoder also "succeeds" on a file without any FLAC stream (it runs to the end looking
    // for one): every FLAC stream starts with STREAMINFO.
    if (!processed || !run.stream_info_seen)
        return -1;

    if (run.mode & kWantStreamInfo)
        SetStreamInformation(*run.record, run.info, run.audio_bytes);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Writing: the metadata chain.

struct metadata_deleter {
    // Deleters that let unique_ptr free libFLAC objects with libFLAC's own functions.
    void operator()(FLAC__StreamMetadata* block) const { FLAC__metadata_object_delete(block); }
};
struct chain_deleter {
    void operator()(FLAC__Metadata_Chain* chain) const { FLAC__metadata_chain_delete(chain); }
};
struct iterator_deleter {
    void operator()(FLAC__Metadata_Iterator* it) const { FLAC__metadata_iterator_delete(it); }
};
using metadata_ptr = std::unique_ptr<FLAC__StreamMetadata, metadata_deleter>;
using chain_ptr = std::unique_ptr<FLAC__Metadata_Chain, chain_deleter>;
using iterator_ptr = std::unique_ptr<FLAC__Metadata_Iterator, iterator_deleter>;

// The handle of the chain's I/O callbacks: a file and the first exception a callback caught.
// After a failure every callback answers libFLAC's failure value at once, and the writer throws
// the exception again once the library call has returned, whatever libFLAC answered.
struct chain_io {
    explicit chain_io(stream_io::file& f) : file(f) {}
    stream_io::file& file;
    std::exception_ptr error;

    // Called right after each libFLAC call that used this handle, before that call's result is
    // looked at.
    void rethrow_caught() const {
        if (error)
            std::rethrow_exception(error);
    }
};

// The abort callback from the caller of WriteTag is never used here; each operation gets
// flac_writer_abort instead. Once an error is held, body is skipped and failure returned.
template <typename Result, typename Body>
Result ChainGuarded(FLAC__IOHandle handle, Result failure, Body body) {
    auto& io = *static_cast<chain_io*>(handle);
    if (io.error)
        return failure;
    try {
        // Every file operation of the writer uses the process-wide callback that nothing
        // signals: a FLAC write cannot be aborted half-way.
        return body(io.file, velora_io::flac_writer_abort());
    } catch (...) {
        io.error = std::current_exception();
        return failure;
    }
}

// Follows fread: it returns the number of whole items. Single-byte items are read in one call;
// larger items are read one by one, stopping at the first short item.
size_t ChainRead(void* ptr, size_t size, size_t count, FLAC__IOHandle handle) {
    return ChainGuarded<size_t>(handle, 0, [&](stream_io::file& file, auto& abort) -> size_t {
        if (size == 0 || count == 0)
            return 0;
        auto* out = static_cast<std::uint8_t*>(ptr);
        if (size == 1)
            return static_cast<size_t>(file.read(out, count, abort));
        size_t items = 0;
        while (items < count && file.read(out + items * size, size, abort) == size) ++items;
        return items;
    });
}

// A size times count that overflows throws, and ChainGuarded turns that into 0. Otherwise the
// whole product is written in one call and count is reported.
size_t ChainWrite(const void* ptr, size_t size, size_t count, FLAC__IOHandle handle) {
    return ChainGuarded<size_t>(handle, 0, [&](stream_io::file& file, auto& abort) -> size_t {
        size_t total = 0;
        if (__builtin_mul_overflow(size, count, &total))
            throw pfc::exception_overflow();
        file.write(ptr, total, abort);
        return count;
    });
}

// A whence outside stream_io's seek range throws a bug check, which becomes -1; otherwise whence
// goes to seek_ex unchanged.
int ChainSeek(FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
    return ChainGuarded<int>(handle, -1, [&](stream_io::file& file, auto& abort) {
        if (whence < stream_io::seek_from_beginning || whence > stream_io::seek_from_eof) {
            throw pfc::exception_bug_check();
        }
        file.seek_ex(offset, whence, abort);
        return 0;
    });
}

// Positions beyond int64 throw seek_out_of_range, which ChainGuarded turns into -1.
FLAC__int64 ChainTell(FLAC__IOHandle handle) {
    return ChainGuarded<FLAC__int64>(handle, -1, [](stream_io::file& file, auto& abort) {
        const stream_io::t_filesize position = file.get_position(abort);
        if (position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw stream_io::exception_io_seek_out_of_range();
        }
        return static_cast<FLAC__int64>(position);
    });
}

// A failed check answers "not at the end", so that a copy loop meets the failing read next.
int ChainEof(FLAC__IOHandle handle) {
    return ChainGuarded<int>(handle, 0, [](stream_io::file& file, auto& abort) {
        return file.get_position(abort) == file.get_size(abort) ? 1 : 0;
    });
}

// Answers EOF on failure, like fclose.
int ChainClose(FLAC__IOHandle handle) {
    return ChainGuarded<int>(handle, EOF, [](stream_io::file& file, auto&) {
        file.close();
        return 0;
    });
}

// The read cache in front of the chain's metadata read.
constexpr stream_io::t_size kChainReadCache = 65536;

// Field order follows FLAC__IOCallbacks: read, write, seek, tell, eof, close.
constexpr FLAC__IOCallbacks kChainCallbacks = {ChainRead, ChainWrite, ChainSeek,
                                               ChainTell, ChainEof,   ChainClose};

// Returns libFLAC's text for the chain's status and puts the numeric status in number for the log
// line.
const char* ChainStatusText(FLAC__Metadata_Chain* chain, int& number) {
    const FLAC__Metadata_ChainStatus status = FLAC__metadata_chain_status(chain);
    number = static_cast<int>(status);
    return FLAC__Metadata_ChainStatusString[status];
}

// The new blocks, built from the record before the file's chain is read (the comment block gets
// its entries once the old ones are known).
struct new_blocks {
    metadata_ptr comment;
    std::vector<metadata_ptr> pictures;  // in cover order
    // Sum of each cover's GetSize, compared against the old blocks' room in LayOutBlocks.
    std::uint64_t cover_sizes = 0;       // the sizes the cover descriptions record
};

// False when libFLAC refuses an object or a field name cannot stand before the "=" of an entry
// (the entries themselves are set by LayOutBlocks, over the file's old ones). Throws
// vorbis_comment::exception_cover_payload_missing for a cover whose payload is not in the store.
bool BuildNewBlocks(const meta_data::IMetaData_v2& record,
                    const meta_data::IMetaDataCoverStore& store, new_blocks& out) {
    out.comment.reset(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    if (!out.comment)
        return false;

    for (std::size_t i = 0; i < record.CoverGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record.CoverGet(i, cover);
        vorbis_comment::TPictureBlock picture = vorbis_comment::CoverPicture(*cover, store);
        metadata_ptr block(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE));
        if (!block)
            return false;
        if (picture.data.size() > std::numeric_limits<FLAC__uint32>::max())
            return false;
        if (!FLAC__metadata_object_picture_set_data(
                block.get(), picture.data.empty() ? nullptr : picture.data.data(),
                static_cast<FLAC__uint32>(picture.data.size()), true) ||
            !FLAC__metadata_object_picture_set_description(
                block.get(), reinterpret_cast<FLAC__byte*>(picture.description.data()), true) ||
            !FLAC__metadata_object_picture_set_mime_type(block.get(), picture.mime_type.data(),
                                                         true)) {
            return false;
        }
        // Type, width, height and depth are plain fields and are set only after the three setters
        // succeed.
        block->data.picture.type = static_cast<FLAC__StreamMetadata_Picture_Type>(picture.type);
        block->data.picture.width = picture.width;
        block->data.picture.height = picture.height;
        block->data.picture.depth = picture.depth;
        out.cover_sizes += cover->GetSize();
        out.pictures.push_back(std::move(block));
    }

    // libFLAC checks each whole entry, so a name holding "=" would pass as a shorter name.
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (!vorbis_comment::IsValidFieldName(record.MetaEnumName(i)))
            return false;
    }
    return true;
}

// Fills the new comment block with the entries. False when libFLAC refuses one.
bool SetCommentEntries(FLAC__StreamMetadata* comment, const std::vector<std::string>& entries) {
    if (entries.size() > std::numeric_limits<FLAC__uint32>::max() ||
        !FLAC__metadata_object_vorbiscomment_resize_comments(
            comment, static_cast<FLAC__uint32>(entries.size()))) {
        return false;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].size() > std::numeric_limits<FLAC__uint32>::max())
            return false;
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        entry.length = static_cast<FLAC__uint32>(entries[i].size());
        entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(entries[i].data()));
        if (!FLAC__metadata_object_vorbiscomment_set_comment(comment, static_cast<FLAC__uint32>(i),
                                                             entry, true)) {
            return false;
        }
    }
    return true;
}

// Hands a block to the chain in place of the iterator's current one.
bool SetBlock(FLAC__Metadata_Iterator* it, metadata_ptr& block) {
    if (!FLAC__metadata_iterator_set_block(it, block.get()))
        return false;
    block.release();
    return true;
}

// The same ownership hand-off as SetBlock. libFLAC moves the iterator onto the inserted block, so
// repeated calls keep their order.
bool InsertBlockAfter(FLAC__Metadata_Iterator* it, metadata_ptr& block) {
    if (!FLAC__metadata_iterator_insert_block_after(it, block.get()))
        return false;
    block.release();
    return true;
}

// Leaves the iterator on the chain's last block, because libFLAC's next fails only there.
void MoveToLastBlock(FLAC__Metadata_Iterator* it) {
    while (FLAC__metadata_iterator_next(it)) {
    }
}

// What the old layout offers: padding (later comment blocks count as padding, they become
// padding), the first comment block and the picture blocks. Copies the first comment block's
// vendor text into the new comment block and keeps its entries.
struct old_room {
    std::uint64_t padding = 0;
    std::uint64_t comment = 0;
    std::uint64_t pictures = 0;
    std::vector<std::string_view> entries;  // valid while the chain is unchanged
};

// Walks every block from the first. The first comment block's length, entries and vendor string
// are taken; later comment blocks add to padding, as PlaceComment turns them into padding. It
// fails only when libFLAC refuses the vendor copy.
bool SurveyOldBlocks(FLAC__Metadata_Chain* chain, FLAC__Metadata_Iterator* it,
                     FLAC__StreamMetadata* new_comment, old_room& room) {
    bool comment_seen = false;
    FLAC__metadata_iterator_init(it, chain);
    do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(it);
        switch (FLAC__metadata_iterator_get_block_type(it)) {
            case FLAC__METADATA_TYPE_PADDING:
                room.padding += block->length;
                break;
            case FLAC__METADATA_TYPE_VORBIS_COMMENT:
                if (comment_seen) {
                    room.padding += block->length;
                    break;
                }
                comment_seen = true;
                room.comment = block->length;
                for (FLAC__uint32 i = 0; i < block->data.vorbis_comment.num_comments; ++i) {
                    const FLAC__StreamMetadata_VorbisComment_Entry& entry =
                        block->data.vorbis_comment.comments[i];
                    if (entry.length != 0 && entry.entry != nullptr)
                        room.entries.emplace_back(reinterpret_cast<const char*>(entry.entry),
                                                  entry.length);
                }
                if (!FLAC__metadata_object_vorbiscomment_set_vendor_string(
                        new_comment, block->data.vorbis_comment.vendor_string, true)) {
                    return false;
                }
                break;
            case FLAC__METADATA_TYPE_PICTURE:
                room.pictures += block->length;
                break;
            default:
                break;
        }
    } while (FLAC__metadata_iterator_next(it));
    return true;
}

// The new comment block takes the place of the first comment or padding block; later comment
// blocks become padding. Without either, it goes right after STREAMINFO.
bool PlaceComment(FLAC__Metadata_Chain* chain, FLAC__Metadata_Iterator* it, metadata_ptr& comment) {
    bool placed = false;
    FLAC__metadata_iterator_init(it, chain);
    do {
        const FLAC__MetadataType type = FLAC__metadata_iterator_get_block_type(it);
        if (!placed &&
            (type == FLAC__METADATA_TYPE_VORBIS_COMMENT || type == FLAC__METADATA_TYPE_PADDING)) {
            if (!SetBlock(it, comment))
                return false;
            placed = true;
        } else if (placed && type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            if (!FLAC__metadata_iterator_delete_block(it, true))
                return false;
        }
    } while (FLAC__metadata_iterator_next(it));
    if (placed)
        return true;
    FLAC__metadata_iterator_init(it, chain);
    return InsertBlockAfter(it, comment);
}

// Pictures take the places of picture and padding blocks in file order; picture blocks left
// over become padding, pictures left over go to the end.
bool PlacePictures(FLAC__Metadata_Chain* chain, FLAC__Metadata_Iterator* it,
                   std::vector<metadata_ptr>& pictures) {
    std::size_t next = 0;
    FLAC__metadata_iterator_init(it, chain);
    do {
        const FLAC__MetadataType type = FLAC__metadata_iterator_get_block_type(it);
        const bool replaceable =
            type == FLAC__METADATA_TYPE_PICTURE || type == FLAC__METADATA_TYPE_PADDING;
        if (replaceable && next < pictures.size()) {
            if (!SetBlock(it, pictures[next++]))
                return false;
        } else if (type == FLAC__METADATA_TYPE_PICTURE) {
            if (!FLAC__metadata_iterator_delete_block(it, true))
                return false;
        }
    } while (FLAC__metadata_iterator_next(it));
    for (; next < pictures.size(); ++next) {
        if (!InsertBlockAfter(it, pictures[next]))
            return false;
    }
    return true;
}

// Turns the chain into the new layout, the record's fields merged into the old comment entries.
// False when libFLAC refuses a step.
bool LayOutBlocks(FLAC__Metadata_Chain* chain, FLAC__Metadata_Iterator* it, new_blocks& blocks,
                  const meta_data::IMetaData_v2& record) {
    FLAC__metadata_chain_merge_padding(chain);
    old_room room;
    if (!SurveyOldBlocks(chain, it, blocks.comment.get(), room))
        return false;
    if (!SetCommentEntries(blocks.comment.get(),
                           vorbis_comment::MergedFieldEntries(
                               room.entries, vorbis_comment::container::flac, record)))
        return false;
    // Extra padding is added when the new comment and covers outgrow the old comment, picture and
    // padding room, or when padding plus comment is below kAddedPaddingSize.
    const bool add_padding =
        blocks.comment->length + blocks.cover_sizes > room.padding + room.comment + room.pictures ||
        room.padding + room.comment < flac_file::kAddedPaddingSize;

    if (!PlaceComment(chain, it, blocks.comment))
        return false;
    if (!PlacePictures(chain, it, blocks.pictures))
        return false;
    // The added padding is optional: if libFLAC cannot create or insert it, the layout still
    // succeeds. The final merge joins it with any padding that ends up beside it.
    if (add_padding) {
        metadata_ptr padding(FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING));
        if (padding) {
            padding->length = flac_file::kAddedPaddingSize;
            MoveToLastBlock(it);
            InsertBlockAfter(it, padding);
        }
    }
    FLAC__metadata_chain_merge_padding(chain);
    return true;
}

}  // namespace

// Returns the offset just past the last metadata block according to the block headers alone, or
// nullopt when the marker is missing or a header does not fit in the file.
std::optional<stream_io::t_filesize> flac_file::DeclaredMetadataEnd(
    stream_io::file& file, velora_io::abort_callback& abort) {
    const stream_io::t_filesize size = file.get_size(abort);
    stream_io::t_filesize position = 0;
    std::uint8_t id3[10];
    file.seek(0, abort);
    // A leading ID3v2 header is skipped by its size: four 7-bit bytes plus the 10 header bytes.
    // For example, size bytes 00 00 02 01 give (2 << 7) | 1 = 257, so the search starts at 267.
    if (file.read(id3, sizeof id3, abort) == sizeof id3 && std::memcmp(id3, "ID3", 3) == 0) {
        for (int i = 6; i < 10; ++i) position = (position << 7) | (id3[i] & 0x7F);
        position += sizeof id3;
    }
    std::uint8_t header[4];
    // The first pass only checks the "fLaC" marker. Each later pass adds a block header and its
    // 24-bit length, and stops at the block whose 0x80 flag marks it last. Example: a marker at 0
    // and a 34-byte STREAMINFO reach 42; a last block of 4096 bytes then gives 4142.
    for (bool marker = true;; marker = false) {
        if (position > size || size - position < sizeof header)
            return std::nullopt;
        file.seek(position, abort);
        file.read_object(header, sizeof header, abort);
        position += sizeof header;
        if (marker) {
            if (std::memcmp(header, "fLaC", 4) != 0)
                return std::nullopt;
            continue;
        }
        position += (stream_io::t_filesize{header[1]} << 16) |
                    (stream_io::t_filesize{header[2]} << 8) | header[3];
        if (header[0] & 0x80)
            return position;
    }
}

namespace {

// libFLAC refused the write; its status tells why.
struct chain_write_refused {};

// A callback exception is thrown before the refusal is considered, so it leaves EditInPlace as
// itself and is handled by WriteTag. A refusal is turned into a log line and kAudioFileWriteFailed
// here.
VLAudioFileResult WriteInPlace(const char* path, FLAC__Metadata_Chain* chain,
                               stream_io::file& target) {
    // Staged in memory and applied region by region: should the disk fail half-way, what was
    // overwritten is put back.
    try {
        ape_tagged::EditInPlace(target, velora_io::flac_writer_abort(), [&](stream_io::file& f) {
            chain_io io(f);
            const bool written =
                FLAC__metadata_chain_write_with_callbacks(chain, true, &io, kChainCallbacks);
            io.rethrow_caught();
            if (!written)
                throw chain_write_refused();
        });
    } catch (const chain_write_refused&) {
        int number = 0;
        const char* status = ChainStatusText(chain, number);
        velora_log::error("Error while writing FLAC tag to file '%s' via callback: %s (%d)", path,
                          status, number);
        return kAudioFileWriteFailed;
    }
    return kAudioFileDone;
}

// libFLAC copies the file from target to the temporary through the two handles. The source's
// exception is thrown before the destination's. Exceptions from creating the temporary reach
// WriteTag's handler.
VLAudioFileResult WriteThroughTemporaryFile(const char* path, FLAC__Metadata_Chain* chain,
                                            stream_io::file& target) {
    auto temporary = stream_io::filetemp::g_create(path, velora_io::flac_writer_abort());
    auto output = Wrap(temporary, file_role::temporary);
    chain_io source(target);
    chain_io destination(*output);
    const bool written = FLAC__metadata_chain_write_with_callbacks_and_tempfile(
        chain, true, &source, kChainCallbacks, &destination, kChainCallbacks);
    source.rethrow_caught();
    destination.rethrow_caught();
    if (!written) {
        int number = 0;
        const char* status = ChainStatusText(chain, number);
        velora_log::error(
            "Error while writing FLAC tag to file '%s' via callback and temporary file: %s (%d)",
            path, status, number);
        return kAudioFileWriteFailed;
    }
    // The target stays open, and so locked, until the new file has taken its place: no other
    // writer can slip in between.
    const bool committed = CommitTemporaryFile(*temporary, path);
    return committed ? kAudioFileDone : kAudioFileWriteFailed;
}

}  // namespace

// The tag read runs first so that the header read can take its kept stream header; the tag result
// is ignored and the header result is returned.
VLAudioFileResult SFlacFile::ReadData(const char* path, std::uint32_t subsong,
                                      meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                      meta_data::IMetaDataStore& store,
                                      velora_io::abort_callback& abort) {
    ReadTag(path, subsong, meta, tag_types, store, abort);
    return ReadHeader(path, 0, meta, abort);
}

// What ReadTag keeps in kept_ for the following ReadHeader of the same path.
struct flac_file::stream_header {
    stream_info info;
    std::int64_t audio_bytes = 0;
};

SFlacFile::SFlacFile() = default;
SFlacFile::~SFlacFile() = default;

// A header kept for this path is used once and the file is not opened; otherwise a run with stream
// info only and no cover store reads the file.
VLAudioFileResult SFlacFile::ReadHeader(const char* path, std::uint32_t,
                                        meta_data::IMetaData_v2& meta,
                                        velora_io::abort_callback& abort) {
    if (const auto kept = kept_.take(path)) {
        SetStreamInformation(meta, kept->info, kept->audio_bytes);
        return kAudioFileDone;
    }
    try {
        auto file = Wrap(Open(path, stream_io::file_fs::open_mode_read, abort), file_role::read);
        decoder_run run;
        run.mode = kWantStreamInfo;
        run.file = file.get();
        run.abort = &abort;
        run.record = &meta;
        return RunDecoder(run);
    } catch (const std::exception& e) {
        velora_log::error("Error at reading FLAC info from file '%s': %s.", path, e.what());
        return kAudioFileFailed;
    }
}

// kept_ is dropped first, so a failed read leaves no earlier header behind. The tag info is
// cleared because the block readers append to it.
VLAudioFileResult SFlacFile::ReadTag(const char* path, std::uint32_t, meta_data::IMetaData_v2& meta,
                                     std::int64_t, meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    kept_.drop();
    try {
        meta.InfoSet(info::tag, "");
        meta.InfoSet(info::tag_read, "");
        auto file = Wrap(Open(path, stream_io::file_fs::open_mode_read, abort), file_role::read);
        int result = kAudioFileFailed;
        auto header = std::make_unique<flac_file::stream_header>();
        {
            decoder_run run;
            run.mode = kWantStreamInfo | kWantTags;
            run.file = file.get();
            run.abort = &abort;
            run.record = &meta;
            run.covers = &store;
            result = RunDecoder(run);
            // The header is copied whatever the result, but it is kept only when the read returned
            // kAudioFileDone.
            header->info = run.info;
            header->audio_bytes = run.audio_bytes;
        }
        ApplyFieldMappingsOnRead(field_mapping_kind::vorbis_comment, meta);

        // Other tags are named, not read: a FLAC file yields its comments and pictures only.
        stream_io::t_filesize leading = 0;
        LeadingId3v2Size(*file, leading, abort);
        if (leading > 0)
            meta.InfoAppend(info::tag, "ID3v2", " ");
        std::uint64_t trailing = 0;
        ReadID3v1(*file, meta, trailing, 0, abort);
        file->close();
        if (result == kAudioFileDone)
            kept_.keep(path, std::move(header));
        return result;
    } catch (const std::bad_alloc&) {
        throw std::bad_alloc();
    } catch (const std::exception& e) {
        velora_log::error("Error at reading FLAC tags from file '%s': %s.", path, e.what());
        return kAudioFileFailed;
    }
}

// First removes the ID3 tags through the APE-tagged base, then writes an empty record. With no
// covers and no fields, the pictures go and the comment block keeps only the old vendor string,
// and the dummy store is never asked for payloads.
VLAudioFileResult SFlacFile::RemoveTag(const char* path, std::uint32_t subsong, std::int64_t,
                                       velora_io::abort_callback& abort) {
    kept_.drop();
    // A removal that could not take the ID3 tags away has failed, whatever the rest does.
    if (SApeTaggedFile::RemoveTag(path, subsong, flac_file::kRemoveMask, abort) != kAudioFileDone) {
        velora_log::error("Error at removing ID3 tags from FLAC file '%s'.", path);
        return kAudioFileWriteFailed;
    }
    meta_data::SMetaData_v2 empty;
    meta_data::SMetaDataStoreDummy no_store;
    return WriteTag(path, subsong, empty, 0, no_store, abort);
}

// The caller's abort callback is ignored: each file operation uses flac_writer_abort. The record
// is copied, so fitting and field mapping never change the caller's record.
VLAudioFileResult SFlacFile::WriteTag(const char* path, std::uint32_t,
                                      const meta_data::IMetaData_v2& meta, std::int64_t,
                                      meta_data::IMetaDataStore& store,
                                      velora_io::abort_callback&) {
    kept_.drop();
    velora_io::abort_callback& io_abort = velora_io::flac_writer_abort();
    meta_data::SMetaData_v2 record;
    record.Copy(meta);
    FitFieldsForTag(record, written_tag::vorbis_comment);
    ApplyFieldMappingsOnWrite(field_mapping_kind::vorbis_comment, record);

    std::shared_ptr<stream_io::file> target;
    try {
        target = Wrap(Open(path, stream_io::file_fs::open_mode_write_existing, io_abort),
                      file_role::target);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Error at opening FLAC file '%s' for writing: %s.", path, e.what());
        return kAudioFileWriteFailed;
    }

    // The new blocks are built before the chain is read, so a missing cover payload or a refused
    // field name fails before the file is parsed.
    new_blocks blocks;
    try {
        if (!BuildNewBlocks(record, store, blocks))
            return kAudioFileWriteFailed;
    } catch (const vorbis_comment::exception_cover_payload_missing& e) {
        velora_log::error("Error at writing FLAC tag to file '%s': %s.", path, e.what());
        return kAudioFileWriteFailed;
    }

    chain_ptr chain(FLAC__metadata_chain_new());
    iterator_ptr it(FLAC__metadata_iterator_new());
    if (!chain || !it)
        return kAudioFileWriteFailed;

    try {
        // libFLAC reads the metadata a few bytes at a time: a read cache serves it. Writes go
        // to the target itself afterwards.
        const auto cached = stream_io::file_cached::g_create(target, io_abort, kChainReadCache);
        chain_io io(*cached);
        const bool read =
            FLAC__metadata_chain_read_with_callbacks(chain.get(), &io, kChainCallbacks);
        io.rethrow_caught();
        if (!read) {
            int number = 0;
            const char* status = ChainStatusText(chain.get(), number);
            velora_log::error("Error at reading FLAC metadata from %s via callbacks: %s (%d)", path,
                              status, number);
            return kAudioFileWriteFailed;
        }
        // libFLAC reads STREAMINFO, PICTURE and CUESHEET blocks by their fields, whatever length
        // their headers give: in a damaged file its parse can end inside the audio or short of
        // it, and the write would then drop or move audio bytes. Its parse leaves the file at
        // its end of the metadata.
        const stream_io::t_filesize parsed_end = cached->get_position(io_abort);
        if (flac_file::DeclaredMetadataEnd(*cached, io_abort) != parsed_end) {
            velora_log::error("Error at reading FLAC metadata from %s: blocks unlike their headers",
                              path);
            return kAudioFileWriteFailed;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception at reading FLAC metadata from '%s': %s.", path, e.what());
        return kAudioFileWriteFailed;
    }

    if (!LayOutBlocks(chain.get(), it.get(), blocks, record))
        return kAudioFileWriteFailed;

    try {
        // With padding allowed, false means the new metadata fits the old space and only the
        // metadata region is rewritten; true means the audio must move, so the whole file is
        // copied.
        if (!FLAC__metadata_chain_check_if_tempfile_needed(chain.get(), true)) {
            return WriteInPlace(path, chain.get(), *target);
        }
        return WriteThroughTemporaryFile(path, chain.get(), *target);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        velora_log::error("Exception during writing of FLAC tag to file '%s': %s", path, e.what());
        return kAudioFileWriteFailed;
    }
}
