/*
 * Finds which bytes of a file are audio and which are tags. It picks a locator from the handler
 * that the path's extension maps to, then runs it over a read-only file view built on the caller's
 * descriptor. borrowed_file serves reads through pread at explicit offsets and caches the first
 * and last 4096 bytes on first use, so repeated looks at tag headers and footers cost one read
 * each. CVLLocateAudio makes a fresh abort callback and view for each call, so calls share no
 * state. CVLTagUnitFamilyOf maps the same handler names to tag unit families without touching the
 * file.
 */
#include "bridge/cvl_audio_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "bridge/format_factory.h"
#include "mp4/mp4_layout.h"

namespace {

using stream_io::t_filesize;
using stream_io::t_size;

// The caller's descriptor, read with pread and never closed. The first and the last few
// kilobytes, where the tags that the locators look for begin and end, are read once each.
class borrowed_file final : public stream_io::file {
public:
    // The descriptor is only borrowed: close() does nothing and nothing here closes it, and
    // position_ starts at 0 whatever the descriptor's own offset is.
    borrowed_file(int descriptor, std::uint64_t size, const std::string& path)
        : descriptor_(descriptor), size_(size), path_(path) {}

    t_size read(void* buffer, t_size count, velora_io::abort_callback& abort) override {
        abort.check();
        // Clamps the count to the bytes left, so a read at or past the end returns fewer bytes, or
        // 0, instead of failing: with size 10000, position 9990 and count 100, the count becomes
        // 10.
        count = std::min<t_size>(count, size_ - std::min(position_, size_));
        auto* out = static_cast<char*>(buffer);
        // Tries the head block, then the tail block, then the descriptor, and a read lying only
        // partly inside a block goes to pread whole. With size 10000 the tail spans 5904 to 10000,
        // so 100 bytes at 9900 come from the tail and 100 bytes at 5000 come from pread.
        if (!from_block(head_, 0, out, count) && !from_block(tail_, tail_start(), out, count))
            read_through(out, count);
        position_ += count;
        return count;
    }
    void write(const void*, t_size, velora_io::abort_callback&) override {
        throw stream_io::exception_io_denied();
    }
    t_filesize get_size(velora_io::abort_callback&) override { return size_; }
    t_filesize get_position(velora_io::abort_callback&) override { return position_; }
    void resize(t_filesize, velora_io::abort_callback&) override {
        throw stream_io::exception_io_denied();
    }
    void seek(t_filesize position, velora_io::abort_callback&) override {
        if (position > size_)
            throw stream_io::exception_io_seek_out_of_range();
        position_ = position;
    }
    bool can_seek() override { return true; }
    void reopen(velora_io::abort_callback&) override { position_ = 0; }
    void close() override {}
    const char* get_path() override { return path_.c_str(); }

private:
    static constexpr std::uint64_t kBlock = 4096;

    struct block {
        bool loaded = false;
        std::string bytes;
    };

    // For a file of 4096 bytes or fewer this is 0, so the tail covers the head's bytes and the
    // head, which is tried first, serves every read.
    std::uint64_t tail_start() const { return size_ - std::min(size_, kBlock); }

    // Serves the read from the block starting at `start` when it lies inside it.
    bool from_block(block& b, std::uint64_t start, char* out, t_size count) {
        const std::uint64_t length = std::min(kBlock, size_ - start);
        if (position_ < start || position_ + count > start + length)
            return false;
        if (!b.loaded) {
            b.bytes.resize(length);
            read_through_at(start, b.bytes.data(), length);
            b.loaded = true;
        }
        std::memcpy(out, b.bytes.data() + (position_ - start), count);
        return true;
    }

    void read_through(char* out, t_size count) { read_through_at(position_, out, count); }

    void read_through_at(std::uint64_t position, char* out, std::uint64_t count) {
        while (count > 0) {
            // pread leaves the descriptor's own offset untouched. EINTR retries the call; reaching
            // end of file before count bytes, or any other error, throws, and CVLLocateAudio turns
            // that into nothing.
            const ssize_t got = ::pread(descriptor_, out, count, off_t(position));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw stream_io::exception_io();
            out += got;
            position += std::uint64_t(got);
            count -= std::uint64_t(got);
        }
    }

    int descriptor_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::string path_;
    block head_, tail_;
};

using locator = audio_layout::layout (*)(stream_io::file&, velora_io::abort_callback&);

audio_layout::layout LocateWav(stream_io::file& file, velora_io::abort_callback& abort) {
    return audio_layout::LocateChunks(file, true, "data", abort);
}

audio_layout::layout LocateAiff(stream_io::file& file, velora_io::abort_callback& abort) {
    return audio_layout::LocateChunks(file, false, "SSND", abort);
}

// The locator of the handler that serves the path.
locator LocatorFor(const std::string& path) {
    // Dispatch goes by the row's handler name, so every extension of one handler (.mp3, .mp2,
    // .mp1) gets the same locator; a path with no row, or with a handler not listed here, gets
    // none.
    const format_handler_row* row = FindFormatHandler(path.c_str());
    if (row == nullptr)
        return nullptr;
    const std::string handler = row->handler;
    if (handler == "SMp3File2" || handler == "SWavPackFile" || handler == "SMpcFile")
        return &audio_layout::LocateBetweenTags;
    if (handler == "SFlacFile")
        return &audio_layout::LocateFlac;
    if (handler == "SOggFile" || handler == "SOpusFile")
        return &audio_layout::LocateOgg;
    if (handler == "SMp4File")
        return &mp4_layout::LocateMp4;
    if (handler == "SWavFile")
        return &LocateWav;
    if (handler == "SAifFile")
        return &LocateAiff;
    if (handler == "SDsfFile")
        return &audio_layout::LocateDsf;
    return nullptr;
}

}  // namespace

std::optional<CVLAudioLayout> CVLLocateAudio(const std::string& path, int descriptor,
                                             std::uint64_t size) {
    const locator locate = LocatorFor(path);
    if (locate == nullptr)
        return std::nullopt;
    // bad_alloc reaches the caller; any other std::exception from reading or locating yields
    // nothing.
    try {
        velora_io::abort_callback_impl abort;
        borrowed_file file(descriptor, size, path);
        return locate(file, abort);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// This list of handler names is kept apart from the one in LocatorFor, so a new handler has to be
// added to each list that applies to it.
std::optional<CVLTagUnitFamily> CVLTagUnitFamilyOf(const std::string& path) {
    const format_handler_row* row = FindFormatHandler(path.c_str());
    if (row == nullptr)
        return std::nullopt;
    const std::string handler = row->handler;
    if (handler == "SMp3File2" || handler == "SWavPackFile" || handler == "SMpcFile")
        return tag_units::family::between_tags;
    if (handler == "SFlacFile")
        return tag_units::family::flac;
    if (handler == "SWavFile")
        return tag_units::family::riff;
    return std::nullopt;
}
