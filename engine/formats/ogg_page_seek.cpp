#include "formats/ogg_page_seek.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELORA_OGG_CRC_FOLD 1
#endif

namespace ogg_pages {

namespace {

constexpr std::uint32_t kPolynomial = 0x04C11DB7;
constexpr std::size_t kCrcField = 22;  // the checksum's four bytes in the page header
constexpr std::size_t kPageHeaderSize = 27;

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
        table[i] = r;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

// x^n modulo the polynomial, as the 32 low coefficients.
constexpr std::uint64_t PowerOfX(unsigned n) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
    return r;
}

#ifdef VELORA_OGG_CRC_FOLD

// Folding: a state A of 128 bits (bytes consumed so far, reduced modulo the polynomial) times
// x^128 plus the next block stays congruent to the message when A's high half is multiplied by
// x^192 mod P and its low half by x^128 mod P. Four states side by side take 64 bytes a step
// (x^576 and x^512); they are then folded into one, whose CRC (by table) is the CRC of all
// bytes folded.
// 16 bytes as a number whose most significant byte is the first.
__attribute__((target("pclmul,ssse3"))) inline __m128i Load(const unsigned char* p,
                                                            __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i state, __m128i factors,
                                                            __m128i next) {
    const __m128i high = _mm_clmulepi64_si128(state, factors, 0x11);
    const __m128i low = _mm_clmulepi64_si128(state, factors, 0x00);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

__attribute__((target("pclmul,ssse3"))) std::uint32_t CrcFolded(std::uint32_t crc,
                                                                const unsigned char* bytes,
                                                                std::size_t size) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i by_block = _mm_set_epi64x(static_cast<long long>(PowerOfX(192)),
                                            static_cast<long long>(PowerOfX(128)));
    const __m128i by_group = _mm_set_epi64x(static_cast<long long>(PowerOfX(576)),
                                            static_cast<long long>(PowerOfX(512)));
    // A running CRC enters as the first four message bytes.
    __m128i lane[4];
    for (int i = 0; i < 4; ++i) lane[i] = Load(bytes + 16 * i, reverse);
    lane[0] = _mm_xor_si128(lane[0], _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
    bytes += 64;
    size -= 64;
    for (; size >= 64; bytes += 64, size -= 64) {
        for (int i = 0; i < 4; ++i)
            lane[i] = Fold(lane[i], by_group, Load(bytes + 16 * i, reverse));
    }
    __m128i state = lane[0];
    for (int i = 1; i < 4; ++i) state = Fold(state, by_block, lane[i]);
    for (; size >= 16; bytes += 16, size -= 16) state = Fold(state, by_block, Load(bytes, reverse));
    alignas(16) unsigned char folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(state, reverse));
    return CrcByTable(CrcByTable(0, folded, sizeof folded), bytes, size);
}

bool FoldingAvailable() {
    static const bool available =
        __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return available;
}

#endif

// The checksum a page header and body should carry (the header's checksum field counted as
// zeros).
std::uint32_t PageCrc(const unsigned char* header, std::size_t header_size,
                      const unsigned char* body, std::size_t body_size) {
    static constexpr unsigned char kZeros[4] = {};
    std::uint32_t crc = CrcByTable(0, header, kCrcField);
    crc = CrcByTable(crc, kZeros, sizeof kZeros);
    crc = CrcByTable(crc, header + kCrcField + 4, header_size - kCrcField - 4);
    return Crc(crc, body, body_size);
}

std::uint32_t LoadLE32(const unsigned char* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

}  // namespace

std::uint32_t CrcByTable(std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) crc = (crc << 8) ^ kTable[(crc >> 24) ^ bytes[i]];
    return crc;
}

std::uint32_t Crc(std::uint32_t crc, const unsigned char* bytes, std::size_t size) {
#ifdef VELORA_OGG_CRC_FOLD
    if (size >= 64 && FoldingAvailable())
        return CrcFolded(crc, bytes, size);
#endif
    return CrcByTable(crc, bytes, size);
}

long PageSeek(ogg_sync_state* sync, ogg_page* page) {
#ifdef VELORA_OGG_CRC_FOLD
    if (!FoldingAvailable())
        return ogg_sync_pageseek(sync, page);
#else
    return ogg_sync_pageseek(sync, page);
#endif
    if (ogg_sync_check(sync) != 0)
        return 0;
    unsigned char* start = sync->data + sync->returned;
    const long bytes = sync->fill - sync->returned;
    // The same steps as ogg_sync_pageseek: the header is looked at once, then the page waits
    // until all of it is there.
    bool lost = false;
    if (sync->headerbytes == 0) {
        if (bytes < static_cast<long>(kPageHeaderSize))
            return 0;
        if (std::memcmp(start, "OggS", 4) != 0) {
            lost = true;
        } else {
            const int header_size = start[26] + static_cast<int>(kPageHeaderSize);
            if (bytes < header_size)
                return 0;
            for (int i = 0; i < start[26]; ++i) sync->bodybytes += start[kPageHeaderSize + i];
            sync->headerbytes = header_size;
        }
    }
    if (!lost) {
        if (sync->bodybytes + sync->headerbytes > bytes)
            return 0;
        const std::uint32_t computed =
            PageCrc(start, static_cast<std::size_t>(sync->headerbytes), start + sync->headerbytes,
                    static_cast<std::size_t>(sync->bodybytes));
        if (computed == LoadLE32(start + kCrcField)) {
            if (page != nullptr) {
                page->header = start;
                page->header_len = sync->headerbytes;
                page->body = start + sync->headerbytes;
                page->body_len = sync->bodybytes;
            }
            const long taken = sync->headerbytes + sync->bodybytes;
            sync->unsynced = 0;
            sync->returned += static_cast<int>(taken);
            sync->headerbytes = 0;
            sync->bodybytes = 0;
            return taken;
        }
    }
    // Lost sync: on to the next byte that may start a capture pattern.
    sync->headerbytes = 0;
    sync->bodybytes = 0;
    auto* next = static_cast<unsigned char*>(std::memchr(start + 1, 'O', bytes - 1));
    if (next == nullptr)
        next = sync->data + sync->fill;
    sync->returned = static_cast<int>(next - sync->data);
    return -static_cast<long>(next - start);
}

namespace {
constexpr stream_io::t_size kFirstRead = 65536;
constexpr stream_io::t_size kLargestRead = 0x100000;
}  // namespace

range_reader::range_reader(stream_io::file& file, velora_io::abort_callback& abort,
                           stream_io::t_filesize from, stream_io::t_filesize to)
    : file_(file),
      abort_(abort),
      next_read_(from),
      to_(to),
      page_offset_(from),
      read_size_(kFirstRead) {
    ogg_sync_init(&sync_);
}

range_reader::~range_reader() {
    ogg_sync_clear(&sync_);
}

bool range_reader::next(ogg_page& page, stream_io::t_filesize& offset) {
    for (;;) {
        const long result = PageSeek(&sync_, &page);
        if (result > 0) {
            offset = page_offset_;
            page_offset_ += static_cast<stream_io::t_filesize>(result);
            return true;
        }
        if (result < 0) {
            page_offset_ += static_cast<stream_io::t_filesize>(-result);
            skipped_ = true;
            continue;
        }
        if (!feed())
            return false;
    }
}

bool range_reader::feed() {
    if (next_read_ >= to_)
        return false;
    const auto want = static_cast<stream_io::t_size>(
        std::min<stream_io::t_filesize>(read_size_, to_ - next_read_));
    char* room = ogg_sync_buffer(&sync_, static_cast<long>(want));
    if (room == nullptr)
        throw std::bad_alloc();
    if (file_.get_position(abort_) != next_read_)
        file_.seek(next_read_, abort_);
    const stream_io::t_size got = file_.read(room, want, abort_);
    if (got == 0)
        return false;
    ogg_sync_wrote(&sync_, static_cast<long>(got));
    next_read_ += got;
    read_size_ = std::min(read_size_ * 2, kLargestRead);
    return true;
}

}  // namespace ogg_pages
