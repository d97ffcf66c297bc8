// The engine's own reading of plain Ogg files (page search with the faster checksum, Opus comments
// and figures without opusfile's open, Vorbis figures without vorbisfile's open) against what
// libogg, opusfile and vorbisfile give for the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/file_fs.h"
#include "core/metadata_helpers.h"
#include "formats/ogg_file.h"
#include "formats/ogg_page_seek.h"
#include "formats/opus_file.h"
#include "formats/opus_quick_open.h"
#include "formats/vorbis_quick_info.h"
#include "ogg_test_util.h"

namespace {

using ogg_test::FixtureBytes;

// ---- Writing synthetic streams ----

class stream_writer {
public:
    // Each writer owns one libogg stream state with the given serial number, released in the
    // destructor.
    explicit stream_writer(int serial) { ogg_stream_init(&stream_, serial); }
    ~stream_writer() { ogg_stream_clear(&stream_); }

    // Packet numbers count up from zero per writer. With flush set, everything queued, this packet
    // included, is written out as pages at once, so the packet ends its page. Otherwise pageout
    // emits only pages libogg considers full, and the rest waits for later packets or finish.
    void add(const std::string& bytes, std::int64_t granule, bool first, bool last, bool flush) {
        ogg_packet packet{};
        // libogg takes a non-const pointer. packetin copies the bytes into the stream's own
        // buffer, so the string need not outlive the call.
        packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
        packet.bytes = static_cast<long>(bytes.size());
        packet.b_o_s = first;
        packet.e_o_s = last;
        packet.granulepos = granule;
        packet.packetno = number_++;
        ogg_stream_packetin(&stream_, &packet);
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream_, &page) : ogg_stream_pageout(&stream_, &page)) {
            out.append(reinterpret_cast<char*>(page.header),
                       static_cast<std::size_t>(page.header_len));
            out.append(reinterpret_cast<char*>(page.body), static_cast<std::size_t>(page.body_len));
        }
    }
    // Flushes whatever packets remain into final pages; out holds the whole stream only after this
    // call.
    void finish() {
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page)) {
            out.append(reinterpret_cast<char*>(page.header),
                       static_cast<std::size_t>(page.header_len));
            out.append(reinterpret_cast<char*>(page.body), static_cast<std::size_t>(page.body_len));
        }
    }

    // The encoded pages, header then body for each, in the order they were produced.
    std::string out;

private:
    ogg_stream_state stream_;
    long number_ = 0;
};

// Little-endian, lowest byte first: Le(0x0102, 2) gives bytes 0x02 then 0x01.
std::string Le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
    return out;
}

// Builds a packet in the comment layout shared by Opus and Vorbis. It holds the magic, a four-byte
// length 6 followed by "vendor", the entry count, and then each entry with its own four-byte
// length.
std::string CommentPacket(const std::string& magic, const std::vector<std::string>& entries) {
    std::string packet =
        magic + Le(6, 4) + "vendor" + Le(static_cast<std::uint32_t>(entries.size()), 4);
    for (const std::string& entry : entries)
        packet += Le(static_cast<std::uint32_t>(entry.size()), 4) + entry;
    return packet;
}

// An Ogg Opus stream of `packets` 20 ms packets (CELT, one frame: the duration opusfile reads
// from the first byte; the rest is never decoded when a file is opened).
std::string OpusStream(int serial, int channels, int packets, std::size_t packet_size = 100) {
    stream_writer writer(serial);
    // The OpusHead fields in order: version 1, channel count, pre-skip, input sample rate, output
    // gain 0 and mapping family 0.
    const std::string head = "OpusHead" + std::string(1, 1) +
                             std::string(1, static_cast<char>(channels)) + Le(312, 2) +
                             Le(44100, 4) + Le(0, 2) + std::string(1, 0);
    // The identification and comment headers are each flushed, so each ends its own page before
    // any audio page.
    writer.add(head, 0, true, false, true);
    writer.add(CommentPacket("OpusTags", {"TITLE=Synthetic", "ARTIST=Nobody"}), 0, false, false,
               true);
    std::string audio(packet_size, '\0');
    // TOC byte: 0xF8 sets the top five configuration bits, 0x04 is the stereo flag, and the low
    // two bits 0 mean one frame per packet.
    audio[0] = static_cast<char>(0xF8 | (channels == 2 ? 0x04 : 0));
    for (int i = 0; i < packets; ++i) {
        // Varying the second byte keeps successive packets from being identical.
        audio[1] = static_cast<char>(i);
        // Granule positions count 48 kHz samples at 960 per 20 ms packet, so after the third
        // packet the granule is 2880. The last packet sets end of stream.
        writer.add(audio, 960 * (i + 1), false, i + 1 == packets, false);
    }
    writer.finish();
    return writer.out;
}

// A Vorbis stream with the identification and codebook headers of the vorbis.ogg fixture and
// `packets` audio packets that name modes (the audio itself is never decoded when a file is
// opened); granule positions follow the block sizes as an encoder sets them.
std::string VorbisStream(int serial, int packets) {
    const std::string fixture = FixtureBytes("vorbis.ogg");
    // The headers are the first three packets of the fixture's first logical stream.
    const std::vector<ogg_test::page> pages = ogg_test::Pages(fixture);
    const std::vector<std::string> headers = ogg_test::Packets(fixture, pages.front().serial());
    vorbis_info info;
    vorbis_comment comments;
    vorbis_info_init(&info);
    vorbis_comment_init(&comments);
    // The three headers go through vorbis_synthesis_headerin so that info holds the modes and
    // block sizes vorbis_packet_blocksize needs below. Each header must be accepted.
    for (int i = 0; i < 3; ++i) {
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(headers[i].data()));
        packet.bytes = static_cast<long>(headers[i].size());
        packet.b_o_s = i == 0;
        packet.packetno = i;
        EXPECT_EQ(vorbis_synthesis_headerin(&info, &comments, &packet), 0);
    }
    stream_writer writer(serial);
    writer.add(headers[0], 0, true, false, true);
    // The fixture's comment header is replaced by a synthetic one ending in the framing bit. It is
    // not flushed, so it shares a page with the codebook header that follows.
    writer.add(CommentPacket("\x03vorbis", {"TITLE=Synthetic"}) + std::string(1, 1), 0, false,
               false, false);
    writer.add(headers[2], 0, false, false, true);
    std::int64_t granule = 0;
    long previous = 0;
    std::string audio(200, '\0');
    for (int i = 0; i < packets; ++i) {
        // Bit 0 clear marks an audio packet, and the next bit picks mode 0 or 1, alternating from
        // packet to packet.
        audio[0] = static_cast<char>((i % 2) << 1);  // audio flag 0, mode 0 or 1
        ogg_packet probe{};
        probe.packet = reinterpret_cast<unsigned char*>(audio.data());
        probe.bytes = static_cast<long>(audio.size());
        const long block = vorbis_packet_blocksize(&info, &probe);
        EXPECT_GT(block, 0);
        // The first packet yields no samples, so its granule stays 0. Each later packet adds a
        // quarter of its block size plus the previous one: blocks of 256 then 2048 would add 576.
        if (previous != 0)
            granule += (previous + block) / 4;
        previous = block;
        writer.add(audio, granule, false, i + 1 == packets, false);
    }
    writer.finish();
    // info and comments only served to size blocks, so they are cleared before returning.
    vorbis_comment_clear(&comments);
    vorbis_info_clear(&info);
    return writer.out;
}

class OggQuickRead : public ::testing::Test {
protected:
    // Writes the bytes into this test's own temporary folder and returns the path.
    std::string Place(const std::string& name, const std::string& bytes) {
        return folder_.place(name, bytes);
    }

private:
    velora_test::temp_folder folder_;
};

// ---- Page search ----

// PageSeek and ogg_sync_pageseek fed the same bytes in the same pieces answer the same, page
// for page, skip for skip.
void ExpectSameSeeking(const std::string& bytes, std::size_t piece) {
    // Two separate sync states receive identical input, so neither answer can depend on the other.
    ogg_sync_state ours;
    ogg_sync_state theirs;
    ogg_sync_init(&ours);
    ogg_sync_init(&theirs);
    std::size_t fed = 0;
    // The guard only bounds the loop; the normal end is the break below.
    for (int guard = 0; guard < 100000; ++guard) {
        ogg_page a{};
        ogg_page b{};
        // A positive answer is the length of a page found, a negative one the number of bytes
        // skipped, and zero means more input is needed. Both must agree every time.
        const long mine = ogg_pages::PageSeek(&ours, &a);
        const long libogg = ogg_sync_pageseek(&theirs, &b);
        ASSERT_EQ(mine, libogg) << "at " << fed;
        if (mine > 0) {
            ASSERT_EQ(a.header_len, b.header_len);
            ASSERT_EQ(a.body_len, b.body_len);
            // Header bytes must match exactly, the checksum field included.
            ASSERT_EQ(std::memcmp(a.header, b.header, static_cast<std::size_t>(a.header_len)), 0);
        }
        // Keeps asking while pages or skips are returned; only a zero answer leads to feeding more
        // bytes.
        if (mine != 0)
            continue;
        // Zero with all input fed ends the comparison.
        if (fed == bytes.size())
            break;
        // The last piece may be shorter than piece.
        const std::size_t n = std::min(piece, bytes.size() - fed);
        std::memcpy(ogg_sync_buffer(&ours, static_cast<long>(n)), bytes.data() + fed, n);
        std::memcpy(ogg_sync_buffer(&theirs, static_cast<long>(n)), bytes.data() + fed, n);
        ogg_sync_wrote(&ours, static_cast<long>(n));
        ogg_sync_wrote(&theirs, static_cast<long>(n));
        fed += n;
    }
    ogg_sync_clear(&ours);
    ogg_sync_clear(&theirs);
}

TEST_F(OggQuickRead, PageSearchAnswersAsLiboggDoes) {
    // 400 stereo packets of 100 bytes span many pages.
    std::string file = OpusStream(7, 2, 400);
    std::mt19937 random(11);
    // Damage: a changed body byte (checksum fails), a false capture pattern, and noise between
    // pages.
    std::string damaged = file;
    // Flipping a byte in a page body makes that page's checksum fail, so both sides must skip it
    // the same way.
    damaged[damaged.size() / 2] ^= 0x55;
    // The explicit length keeps the embedded zero bytes, which a plain C string would cut off.
    damaged.insert(damaged.size() / 3, "OggS\0\0 noise OggS", 18);
    std::string noisy = "junk" + file.substr(0, 5000);
    // Random bytes come from a fixed seed, so any failure repeats.
    for (int i = 0; i < 3000; ++i) noisy.push_back(static_cast<char>(random()));
    noisy += file.substr(5000);
    for (const std::string* bytes : {&file, &damaged, &noisy}) {
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{97}, std::size_t{4096}, std::size_t{1} << 20}) {
            ExpectSameSeeking(*bytes, piece);
        }
    }
}

TEST_F(OggQuickRead, ChecksumEqualsTheBytewiseOne) {
    std::mt19937 random(3);
    std::vector<unsigned char> bytes(70000);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    // Sizes grow by one plus a seventh of the size: 0 through 7, then 9, 11 and so on, with steps
    // widening as sizes grow. The offset size % 5 starts the data at unaligned addresses.
    for (std::size_t size = 0; size < 1200; size += 1 + size / 7) {
        // Both a zero and a nonzero starting value are checked, so continuing a running checksum
        // must agree as well.
        for (const std::uint32_t start : {0u, 0x12345678u}) {
            ASSERT_EQ(ogg_pages::Crc(start, bytes.data() + size % 5, size),
                      ogg_pages::CrcByTable(start, bytes.data() + size % 5, size))
                << size;
        }
    }
    // A final run over all 70000 bytes covers a long input.
    EXPECT_EQ(ogg_pages::Crc(9, bytes.data(), bytes.size()),
              ogg_pages::CrcByTable(9, bytes.data(), bytes.size()));
}

// ---- Opus ----

struct opus_answer {
    // Stays false when opusfile refuses the file, and the other fields then stay zero.
    bool opened = false;
    int channels = 0;
    std::int64_t pcm_total = 0;
    std::int32_t bitrate = 0;
    std::vector<std::string> comments;
    std::string vendor;
};

// Reads what opusfile reports for the file. The comments and vendor are copied before op_free
// releases the tags.
opus_answer FromOpusfile(const std::string& path) {
    opus_answer answer;
    int error = 0;
    OggOpusFile* file = op_open_file(path.c_str(), &error);
    if (file == nullptr)
        return answer;
    answer.opened = true;
    answer.channels = op_channel_count(file, -1);
    answer.pcm_total = op_pcm_total(file, -1);
    answer.bitrate = op_bitrate(file, -1);
    const OpusTags* tags = op_tags(file, -1);
    for (int i = 0; i < tags->comments; ++i) answer.comments.emplace_back(tags->user_comments[i]);
    answer.vendor = tags->vendor;
    op_free(file);
    return answer;
}

// Opens the file and runs the engine's quick open; a null result means the quick path declined the
// file.
std::unique_ptr<opus_file::TOpusRead> Quick(const std::string& path) {
    velora_io::abort_callback_impl abort;
    stream_io::file_fs file;
    file.open(path.c_str(), stream_io::file_fs::open_mode_read, abort);
    return opus_file::QuickOpen(file, abort);
}

TEST_F(OggQuickRead, PlainOpusFilesReadAsOpusfileReadsThem) {
    // A file shorter than the end search and longer ones, mono and stereo.
    const struct {
        int channels;
        int packets;
    } cases[] = {{1, 200}, {2, 3000}, {2, 800}};
    for (const auto& c : cases) {
        const std::string path = Place("plain.opus", OpusStream(1234, c.channels, c.packets));
        const opus_answer expected = FromOpusfile(path);
        ASSERT_TRUE(expected.opened);
        const auto quick = Quick(path);
        ASSERT_NE(quick, nullptr) << c.packets;
        EXPECT_EQ(quick->figures.channels, expected.channels);
        // Totals and bitrate must equal opusfile's exactly, not just approximately.
        EXPECT_EQ(quick->figures.pcm_total, expected.pcm_total);
        EXPECT_EQ(quick->figures.bitrate, expected.bitrate);
        std::vector<std::string> comments;
        // Comments are compared in order, each as its full NAME=value string.
        for (int i = 0; i < quick->tags.get()->comments; ++i)
            comments.emplace_back(quick->tags.get()->user_comments[i]);
        EXPECT_EQ(comments, expected.comments);
        EXPECT_EQ(std::string(quick->tags.get()->vendor), expected.vendor);
    }
}

// Files out of the ordinary go to opusfile: the handler's figures are opusfile's either way.
TEST_F(OggQuickRead, OtherOpusFilesGoToOpusfile) {
    const std::string plain = OpusStream(1, 2, 500);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"chained", plain + OpusStream(2, 1, 300)},
        {"all-audio-on-the-last-page", OpusStream(3, 2, 20)},
        {"garbage-before-first-page", "xxxx" + plain},
        {"fixture", FixtureBytes("opus.opus")},
    };
    // The quick path must decline a chained stream and a file with bytes before its first page. It
    // must also decline one whose audio all sits on the final page, since twenty small packets
    // never fill a page before finish, and the opus.opus fixture.
    for (const auto& c : cases) {
        const std::string path = Place(std::string(c.name) + ".opus", c.bytes);
        EXPECT_EQ(Quick(path), nullptr) << c.name;
        const opus_answer expected = FromOpusfile(path);
        meta_data::SMetaData_v2 meta;
        meta_data::SMetaDataInMemoryStore store;
        velora_io::abort_callback_impl abort;
        SOpusFile handler;
        const auto result = handler.ReadData(path.c_str(), 0, meta, -1, store, abort);
        // The handler succeeds exactly when opusfile can open the file.
        ASSERT_EQ(result == kAudioFileDone, expected.opened) << c.name;
        if (!expected.opened)
            continue;
        // Bitrate is reported in rounded kilobits: 96000 bit/s from opusfile becomes 96.
        EXPECT_EQ(meta.InfoGetInt(meta_data::info::bitrate),
                  std::llround(expected.bitrate / 1000.0))
            << c.name;
        // Length rounds opusfile's 48 kHz sample count: 480000 samples give 10 seconds.
        EXPECT_EQ(meta.InfoGetInt(meta_data::info::length_seconds),
                  std::llround(expected.pcm_total / 48000.0))
            << c.name;
    }
}

// ---- Vorbis ----

struct vorbis_answer {
    // All fields stay zero when vorbisfile cannot open the file, which the rate check in the test
    // detects.
    long rate = 0;
    int channels = 0;
    double seconds = 0;
    long bitrate = 0;
};

// Rate and channels come from the current link; time and bitrate are asked with -1 for the whole
// stream.
vorbis_answer FromVorbisfile(const std::string& path) {
    OggVorbis_File file;
    vorbis_answer answer;
    if (ov_fopen(path.c_str(), &file) != 0)
        return answer;
    answer.rate = ov_info(&file, -1)->rate;
    answer.channels = ov_info(&file, -1)->channels;
    answer.seconds = ov_time_total(&file, -1);
    answer.bitrate = ov_bitrate(&file, -1);
    ov_clear(&file);
    return answer;
}

// Returns nullopt when the comment editor cannot open the file or gives no headers. Otherwise the
// figures come from the quick scan of the stream.
std::optional<vorbis_editor::TVorbisStreamFigures> QuickVorbis(const std::string& path) {
    velora_io::abort_callback_impl abort;
    stream_io::file_fs file;
    file.open(path.c_str(), stream_io::file_fs::open_mode_read, abort);
    VorbisCommentEditor editor;
    if (editor.OpenForReading(file, abort) != 0)
        return std::nullopt;
    const auto headers = editor.VendorOnlyHeaders();
    if (!headers)
        return std::nullopt;
    return vorbis_editor::QuickStreamFigures(file, *headers, abort);
}

TEST_F(OggQuickRead, PlainVorbisFilesGiveVorbisfilesFigures) {
    // 300 and 2500 packets give a short and a longer stream.
    for (const int packets : {300, 2500}) {
        const std::string path = Place("plain.ogg", VorbisStream(77, packets));
        const vorbis_answer expected = FromVorbisfile(path);
        ASSERT_GT(expected.rate, 0);
        const auto quick = QuickVorbis(path);
        ASSERT_TRUE(quick.has_value()) << packets;
        EXPECT_EQ(quick->rate, expected.rate);
        EXPECT_EQ(quick->channels, expected.channels);
        // Seconds are compared as an exact double, so the quick figure must come out bit for bit
        // as vorbisfile's does.
        EXPECT_EQ(quick->seconds, expected.seconds);
        EXPECT_EQ(quick->bitrate, expected.bitrate);
        // The vendor string is the one CommentPacket writes.
        EXPECT_EQ(quick->vendor, "vendor");
    }
}

TEST_F(OggQuickRead, OtherVorbisFilesGoToVorbisfile) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"chained", VorbisStream(1, 600) + VorbisStream(2, 300)},
        {"fixture-chained", FixtureBytes("vorbis-chained.ogg")},
    };
    for (const auto& c : cases) {
        const std::string path = Place(std::string(c.name) + ".ogg", c.bytes);
        // Chained files must be declined by the quick path, yet still be read by the handler.
        EXPECT_FALSE(QuickVorbis(path).has_value()) << c.name;
        const vorbis_answer expected = FromVorbisfile(path);
        meta_data::SMetaData_v2 meta;
        meta_data::SMetaDataInMemoryStore store;
        velora_io::abort_callback_impl abort;
        SOggFile handler;
        ASSERT_EQ(handler.ReadData(path.c_str(), 0, meta, -1, store, abort), kAudioFileDone)
            << c.name;
        EXPECT_EQ(meta.InfoGetInt(meta_data::info::bitrate),
                  std::llround(expected.bitrate / 1000.0))
            << c.name;
        // Length is vorbisfile's seconds rounded to the nearest whole second.
        EXPECT_EQ(meta.InfoGetInt(meta_data::info::length_seconds), std::llround(expected.seconds))
            << c.name;
    }
}

}  // namespace
