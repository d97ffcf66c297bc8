/*
 * Handles Ogg files, sending any file whose stream tests as Opus to the SOpusFile member and
 * handling Vorbis itself. ReadTag reads the comment packet with VorbisCommentEditor and keeps that
 * file's header pages, rebuilt without comments, in kept_ under its path. ReadHeader takes those
 * pages back out of kept_. It tries a quick reading of the stream figures first, then vorbisfile
 * over swapped_header_source, and finally plain vorbisfile. ReadHeader can use the kept pages only
 * when ReadTag ran before it on the same path. ReadTag, RemoveTag and WriteTag each drop kept
 * pages first. WriteComments rewrites the header pages in place when it can, otherwise it writes a
 * temporary file and commits it over the original.
 */
#include "formats/ogg_file.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_mapping.h"
#include "core/file_fs.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "core/log.h"
#include "core/metadata_helpers.h"
#include "formats/fields_for_tag.h"
#include "formats/ogg_updater.h"
#include "formats/opus_file.h"
#include "formats/vorbis_header_editor.h"
#include "formats/vorbis_quick_info.h"

namespace ogg_file {

// Only stream_io::exception_io from the open or the test turns into false; any other exception
// passes to the caller.
bool HoldsOpus(const char* path, velora_io::abort_callback& abort) {
    try {
        stream_io::file_fs file;
        file.open(path, stream_io::file_fs::open_mode_read, abort);
        return HoldsOpus(file, abort);
    } catch (const stream_io::exception_io&) {
        return false;
    }
}

// A file shorter than kOpusTestBytes passes only the bytes it has to op_test. The seek back to 0
// lets the caller read the same file again from its start, as ReadTag does.
bool HoldsOpus(stream_io::file& file, velora_io::abort_callback& abort) {
    unsigned char head[kOpusTestBytes];
    file.seek(0, abort);
    const stream_io::t_size got = file.read(head, sizeof head, abort);
    file.seek(0, abort);
    return op_test(nullptr, head, static_cast<size_t>(got)) == 0;
}

}  // namespace ogg_file

namespace {

using ogg_file_testing::file_role;
namespace info = meta_data::info;

// Every file this code opens goes through ogg_file_testing::wrap with its role, and the caller
// gets back what wrap returns.
std::shared_ptr<stream_io::file> Open(const char* path, int mode, file_role role,
                                      velora_io::abort_callback& abort) {
    auto file = std::make_shared<stream_io::file_fs>();
    file->open(path, mode, abort);
    return ogg_file_testing::wrap(file, role);
}

// llround rounds halves away from zero: 183.5 gives 184 and -2.5 gives -3.
std::int64_t RoundHalfAway(double value) {
    return static_cast<std::int64_t>(std::llround(value));
}

// The file as vorbisfile sees it when its header pages are swapped for vendor-only ones: the
// rebuilt pages, then the file from the end of its own header pages. The stream information does
// not depend on the comment list, which libvorbis would otherwise unpack one bit-read per byte
// (pictures included) and check page by page. vorbisfile asks for 2 KiB at a time, so the file
// is read through a window.
class swapped_header_source {
public:
    swapped_header_source(const swapped_header_source&) = delete;
    swapped_header_source& operator=(const swapped_header_source&) = delete;
    ~swapped_header_source() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    // Nothing when the file cannot be opened or is shorter than the headers said.
    static std::unique_ptr<swapped_header_source> open(const char* path,
                                                       vorbis_editor::TVendorOnlyHeaders headers) {
        // The source owns the descriptor from this point, so returning nullptr closes it through
        // the destructor. The size check comes before the subtraction, so it cannot wrap. Example:
        // 4000 bytes of rebuilt pages, original_end 10000 and a file of 1000000 bytes give a
        // virtual size of 4000 + 990000 = 994000.
        std::unique_ptr<swapped_header_source> source(
            new swapped_header_source(std::move(headers)));
        source->descriptor_ = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat info;
        if (source->descriptor_ < 0 || fstat(source->descriptor_, &info) != 0 ||
            static_cast<std::uint64_t>(info.st_size) < source->headers_.original_end) {
            return nullptr;
        }
        source->size_ = source->headers_.pages.size() +
                        (static_cast<std::uint64_t>(info.st_size) - source->headers_.original_end);
        return source;
    }

    // No close function: the source closes its own descriptor.
    static ov_callbacks Callbacks() { return {&Read, &Seek, nullptr, &Tell}; }

private:
    // A 64 KiB window serves 32 of vorbisfile's 2 KiB requests with one pread.
    static constexpr std::size_t kWindowSize = 0x10000;

    explicit swapped_header_source(vorbis_editor::TVendorOnlyHeaders headers)
        : headers_(std::move(headers)) {}

    // Works like fread: it returns whole items, the bytes read divided by size. A zero size reads
    // nothing, which avoids the division.
    static size_t Read(void* buffer, size_t size, size_t count, void* self) {
        auto& source = *static_cast<swapped_header_source*>(self);
        if (size == 0)
            return 0;
        return source.ReadBytes(static_cast<std::uint8_t*>(buffer), size * count) / size;
    }

    // SEEK_SET, or any other whence value, counts from 0. The target must lie between 0 and size_;
    // seeking to exactly size_ is allowed. Example: a size of 994000 with SEEK_END and -100 gives
    // position 993900, while +1 gives -1 and leaves the position unchanged.
    static int Seek(void* self, ogg_int64_t offset, int whence) {
        auto& source = *static_cast<swapped_header_source*>(self);
        const std::int64_t base = whence == SEEK_CUR   ? static_cast<std::int64_t>(source.position_)
                                  : whence == SEEK_END ? static_cast<std::int64_t>(source.size_)
                                                       : 0;
        if (offset < -base || base + offset > static_cast<std::int64_t>(source.size_))
            return -1;
        source.position_ = static_cast<std::uint64_t>(base + offset);
        return 0;
    }

    static long Tell(void* self) {
        return static_cast<long>(static_cast<swapped_header_source*>(self)->position_);
    }

    // A read that starts in the rebuilt pages and runs past them continues in the file on the next
    // pass of the loop. The loop stops at size_ or when the file yields nothing, so the result can
    // be short.
    std::size_t ReadBytes(std::uint8_t* buffer, std::size_t wanted) {
        std::size_t done = 0;
        while (done < wanted && position_ < size_) {
            const std::size_t got = position_ < headers_.pages.size()
                                        ? CopyFromPages(buffer + done, wanted - done)
                                        : CopyFromFile(buffer + done, wanted - done);
            if (got == 0)
                break;
            done += got;
            position_ += got;
        }
        return done;
    }

    // Called only while position_ < pages.size(), so the subtraction is positive and the copy
    // stops at the end of the pages.
    std::size_t CopyFromPages(std::uint8_t* buffer, std::size_t wanted) {
        const std::size_t count = std::min<std::size_t>(wanted, headers_.pages.size() - position_);
        std::memcpy(buffer, headers_.pages.data() + position_, count);
        return count;
    }

    // Virtual positions behind the rebuilt pages map onto the file behind its own header pages.
    // Example: 4000 page bytes, original_end 10000 and position_ 4500 give file offset 10500. The
    // window is refilled only when the offset lies outside it, and the new window starts at that
    // offset. A pread error or the end of the file leaves an empty window, and the method returns
    // 0.
    std::size_t CopyFromFile(std::uint8_t* buffer, std::size_t wanted) {
        const std::uint64_t offset = headers_.original_end + (position_ - headers_.pages.size());
        if (offset < window_offset_ || offset >= window_offset_ + window_size_) {
            if (window_ == nullptr)
                window_ = std::make_unique_for_overwrite<std::uint8_t[]>(kWindowSize);
            ssize_t got;
            do {
                got = pread(descriptor_, window_.get(), kWindowSize, static_cast<off_t>(offset));
            } while (got < 0 && errno == EINTR);
            window_size_ = got > 0 ? static_cast<std::size_t>(got) : 0;
            window_offset_ = offset;
            if (window_size_ == 0)
                return 0;
        }
        // The offset lies inside the window here, so start < window_size_. A read crossing the
        // window's end returns short, and ReadBytes asks again, which refills the window.
        const std::size_t start = static_cast<std::size_t>(offset - window_offset_);
        const std::size_t count = std::min(wanted, window_size_ - start);
        std::memcpy(buffer, window_.get() + start, count);
        return count;
    }

    // window_size_ starts at 0, so the first file read always fails the window test and fills the
    // window; the window buffer is allocated then too.
    vorbis_editor::TVendorOnlyHeaders headers_;
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t window_size_ = 0;
    std::uint64_t window_offset_ = 0;
};

// A vorbisfile decoder on a stdio file (clearing it closes the file), or on a file whose header
// pages are swapped for vendor-only ones.
class vorbis_decoder {
public:
    vorbis_decoder() = default;
    vorbis_decoder(const vorbis_decoder&) = delete;
    vorbis_decoder& operator=(const vorbis_decoder&) = delete;
    ~vorbis_decoder() { Clear(); }

    // False when the file cannot be opened or holds no Vorbis stream.
    bool open(const char* path) {
        Clear();
        // The "e" mode flag is glibc's close-on-exec. On failure this code clears the vorbisfile
        // state and closes the stdio file itself.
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

    // As open(path), with the header pages that a comment reader found (see
    // swapped_header_source).
    bool open(const char* path, vorbis_editor::TVendorOnlyHeaders headers) {
        // When vorbisfile refuses the swapped source, Clear calls ov_clear because source_ is set,
        // then destroys the source and closes its descriptor. ReadHeader then falls back to
        // open(path).
        Clear();
        source_ = swapped_header_source::open(path, std::move(headers));
        if (source_ == nullptr)
            return false;
        if (ov_open_callbacks(source_.get(), &file_, nullptr, 0,
                              swapped_header_source::Callbacks()) != 0) {
            Clear();
            return false;
        }
        opened_ = true;
        return true;
    }

    OggVorbis_File* get() { return &file_; }

private:
    // ov_clear runs only after an open, and before the source it may read through is destroyed.
    // Zeroing file_ makes a second Clear do nothing.
    void Clear() {
        if (opened_ || source_ != nullptr)
            ov_clear(&file_);
        file_ = {};
        opened_ = false;
        source_.reset();
    }

    OggVorbis_File file_{};
    bool opened_ = false;
    std::unique_ptr<swapped_header_source> source_;
};

// A length of zero or less becomes 0. One channel is "Mono", two are "Stereo", and any other
// count, such as 6, is stored as a number. bitrate is in bit/s: 192499 gives 192 kbit/s and 192500
// gives 193. The file always reports subsong 0 of 1.
void SetStreamInformation(const vorbis_editor::TVorbisStreamFigures& figures, const char* vendor,
                          meta_data::IMetaData_v2& meta) {
    meta.InfoSetInt(info::samplerate, figures.rate);
    meta.InfoSetLength(figures.seconds > 0 ? RoundHalfAway(figures.seconds) : 0);
    if (figures.channels == 1) {
        meta.InfoSet(info::mode, "Mono");
    } else if (figures.channels == 2) {
        meta.InfoSet(info::mode, "Stereo");
    } else {
        meta.InfoSetInt(info::mode, figures.channels);
    }
    // Negative answers are vorbisfile's error codes: no figure then.
    meta.InfoSetInt(info::bitrate,
                    figures.bitrate > 0 ? RoundHalfAway(figures.bitrate / 1000.0) : 0);
    meta.InfoSet(info::codec, ogg_file::kCodecName);
    meta.InfoSet(info::vbr, ogg_file::kBitrateMode);
    if (vendor != nullptr)
        meta.InfoSet("tool", vendor);
    meta.InfoSetInt(info::subsong, 0);
    meta.InfoSetInt(info::subsong_count, 1);
}

// The -1 link asks for whole-stream figures. A missing vorbis_info throws exception_io_data, which
// ReadHeader's catch turns into -1. A negative total time falls to 0 through the check in the
// overload above.
void SetStreamInformation(OggVorbis_File* vf, meta_data::IMetaData_v2& meta) {
    const vorbis_info* stream = ov_info(vf, -1);
    if (stream == nullptr)
        throw stream_io::exception_io_data();
    vorbis_editor::TVorbisStreamFigures figures;
    figures.rate = stream->rate;
    figures.channels = stream->channels;
    figures.seconds = ov_time_total(vf, -1);
    figures.bitrate = ov_bitrate(vf, -1);
    const vorbis_comment* comments = ov_comment(vf, -1);
    SetStreamInformation(figures, comments != nullptr ? comments->vendor : nullptr, meta);
}

// Replaces the comment list of the file's Vorbis stream by the record's entries merged into the
// old ones (none without a record): 1 written, 0 not (the file is then as it was, or, when only
// the final replacement failed, as it was with the new file beside it). Exceptions pass on (a
// record that cannot be written refuses before the file changes); the file is then as it was.
VLAudioFileResult WriteComments(const char* path, const meta_data::IMetaData_v2* record,
                                const meta_data::IMetaDataCoverStore& store,
                                velora_io::abort_callback& abort) {
    // A nonzero answer from editor.Open yields 0 before anything is written. With no record, the
    // comment list becomes empty, which is how RemoveTag works. A temporary file is created only
    // when the in-place rewrite returns false.
    auto target =
        Open(path, stream_io::file_fs::open_mode_write_existing, file_role::target, abort);
    VorbisCommentEditor editor;
    if (editor.Open(*target, abort) != 0)
        return kAudioFileWriteFailed;
    editor.SetComments(record ? ogg_updater::RecordEntries(editor.Comments(), *record, store)
                              : std::vector<std::string>());
    if (editor.RewriteHeadersInPlace(*target, abort)) {
        target->close();
        return kAudioFileDone;
    }
    // WriteStream copies the whole stream, with the new header pages, into the temporary file.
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

// ReadTag's result is ignored. It runs first so that it can leave the header pages that ReadHeader
// takes.
VLAudioFileResult SOggFile::ReadData(const char* path, std::uint32_t subsong,
                                     meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    ReadTag(path, subsong, meta, tag_types, store, abort);
    return ReadHeader(path, subsong, meta, abort);
}

// take removes the pages, so a second ReadHeader without a fresh ReadTag falls back to the Opus
// test and plain vorbisfile. When the quick figures come back empty, vorbisfile reads the swapped
// source. Those headers are moved into that attempt, and if it fails, open(path) tries the plain
// file. Any exception gives -1.
VLAudioFileResult SOggFile::ReadHeader(const char* path, std::uint32_t subsong,
                                       meta_data::IMetaData_v2& meta,
                                       velora_io::abort_callback& abort) {
    try {
        // Headers kept by ReadTag mean a Vorbis stream in this very file.
        const std::unique_ptr<vorbis_editor::TVendorOnlyHeaders> headers = kept_.take(path);
        if (headers == nullptr && ogg_file::HoldsOpus(path, abort)) {
            return opus_.ReadHeader(path, subsong, meta, abort);
        }
        if (headers != nullptr) {
            // A plain file's figures are worked out here; vorbisfile opens every other one.
            auto file = Open(path, stream_io::file_fs::open_mode_read, file_role::read, abort);
            if (const auto figures = vorbis_editor::QuickStreamFigures(*file, *headers, abort)) {
                SetStreamInformation(*figures, figures->vendor.c_str(), meta);
                return kAudioFileDone;
            }
        }
        vorbis_decoder decoder;
        const bool opened =
            (headers != nullptr && decoder.open(path, std::move(*headers))) || decoder.open(path);
        if (!opened)
            return kAudioFileFailed;
        SetStreamInformation(decoder.get(), meta);
        return kAudioFileDone;
    } catch (...) {
        return kAudioFileFailed;
    }
}

// Pages kept by an earlier call are dropped first, so a failed read leaves none behind. Example of
// the sizes: a comment packet of 5000 bytes whose entries sum to 4700 reports 4700 prepended and
// 300 appended.
VLAudioFileResult SOggFile::ReadTag(const char* path, std::uint32_t subsong,
                                    meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                    meta_data::IMetaDataStore& store,
                                    velora_io::abort_callback& abort) {
    try {
        kept_.drop();
        // One opening serves the test for Opus and the Vorbis read.
        auto file = Open(path, stream_io::file_fs::open_mode_read, file_role::read, abort);
        if (ogg_file::HoldsOpus(*file, abort)) {
            // Closes this opening before delegating to the Opus handler.
            file.reset();
            return opus_.ReadTag(path, subsong, meta, tag_types, store, abort);
        }
        VorbisCommentEditor editor;
        // A stream the editor cannot read reports 0 appended bytes and returns -1.
        if (editor.OpenForReading(*file, abort) != 0) {
            meta.InfoSetInt(info::tag_size_appended, 0);
            return kAudioFileFailed;
        }
        // Pages are kept only when the editor can rebuild them.
        if (std::optional<vorbis_editor::TVendorOnlyHeaders> headers = editor.VendorOnlyHeaders())
            kept_.keep(path,
                       std::make_unique<vorbis_editor::TVendorOnlyHeaders>(std::move(*headers)));
        const std::vector<std::string_view> comments = editor.Comments();
        const std::uint64_t sum = ogg_updater::ReadCommentEntries(comments, meta, store);
        // The packet's own bytes: magic, vendor, length fields and framing.
        meta.InfoSetInt(info::tag_size_appended,
                        static_cast<std::int64_t>(editor.OldCommentPacketLength()) -
                            static_cast<std::int64_t>(sum));
        // The tag names are set only when there is at least one comment. The name is the one the
        // Opus handler uses.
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

// The dummy store serves as the cover store for an empty comment list. Only std::exception is
// caught and logged; anything else passes to the caller.
VLAudioFileResult SOggFile::RemoveTag(const char* path, std::uint32_t subsong,
                                      std::int64_t tag_types, velora_io::abort_callback& abort) {
    kept_.drop();
    try {
        if (ogg_file::HoldsOpus(path, abort)) {
            return opus_.RemoveTag(path, subsong, tag_types, abort);
        }
        return WriteComments(path, nullptr, meta_data::SMetaDataStoreDummy(), abort);
    } catch (const std::exception& e) {
        velora_log::error("Exception during writing of OGG tag to file '%s': %s", path, e.what());
        return kAudioFileFailed;
    }
}

// The record is a copy, so fitting and field mapping leave the caller's meta unchanged. An invalid
// field name is checked first and gives 0. Other standard exceptions give -1; both are logged.
VLAudioFileResult SOggFile::WriteTag(const char* path, std::uint32_t subsong,
                                     const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                     meta_data::IMetaDataStore& store,
                                     velora_io::abort_callback& abort) {
    kept_.drop();
    try {
        if (ogg_file::HoldsOpus(path, abort)) {
            return opus_.WriteTag(path, subsong, meta, tag_types, store, abort);
        }
        meta_data::SMetaData_v2 record;
        record.Copy(meta);
        FitFieldsForTag(record, written_tag::vorbis_comment);
        ApplyFieldMappingsOnWrite(field_mapping_kind::vorbis_comment, record);
        return WriteComments(path, &record, store, abort);
    } catch (const ogg_updater::exception_invalid_field_name& e) {
        velora_log::error("Error at writing OGG tag to file '%s': %s.", path, e.what());
        return kAudioFileWriteFailed;
    } catch (const std::exception& e) {
        velora_log::error("Exception during writing of OGG tag to file '%s': %s", path, e.what());
        return kAudioFileFailed;
    }
}
