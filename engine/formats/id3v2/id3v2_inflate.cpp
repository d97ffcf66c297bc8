#include "formats/id3v2/id3v2_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// The output grows in steps from this size, so that a frame announcing far more than its
// stream holds does not take that much memory up front.
constexpr size_t kFirstOutputBlock = 4096;

class inflate_stream {
public:
    inflate_stream() {
        if (inflateInit(&stream_) != Z_OK)
            throw std::bad_alloc();
    }
    ~inflate_stream() { inflateEnd(&stream_); }
    inflate_stream(const inflate_stream&) = delete;
    inflate_stream& operator=(const inflate_stream&) = delete;

    z_stream* get() { return &stream_; }

private:
    z_stream stream_{};
};

}  // namespace

std::optional<std::vector<uint8_t>> InflateID3v2Payload(const uint8_t* data, size_t size,
                                                        size_t declared_size) {
    if (declared_size == 0 || declared_size > kID3v2MaxInflatedSize ||
        size > std::numeric_limits<uInt>::max())
        return std::nullopt;
    inflate_stream inflater;
    z_stream& z = *inflater.get();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);

    std::vector<uint8_t> out(std::min(declared_size, std::max(kFirstOutputBlock, size * 4)));
    size_t produced = 0;
    for (;;) {
        z.next_out = out.data() + produced;
        z.avail_out = static_cast<uInt>(out.size() - produced);
        const int result = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        if (result == Z_STREAM_END) {
            out.resize(produced);
            return out;
        }
        if (result == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (result != Z_OK && result != Z_BUF_ERROR)
            return std::nullopt;  // damaged data, or a preset dictionary the frame cannot name
        if (z.avail_out != 0)
            return std::nullopt;  // the input ran out before the stream ended
        if (out.size() == declared_size)
            return std::nullopt;  // more than the frame announced
        out.resize(std::min(declared_size, out.size() * 2));
    }
}
