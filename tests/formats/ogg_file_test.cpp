// The Ogg Vorbis handler and the Vorbis comment-header editor: comments and pictures into the
// record, the stream information, writes over the old header pages when they keep their layout
// and complete rewrites otherwise (later chained streams untouched), and Opus streams in ".ogg"
// files handed to the Opus handler.
#include "formats/ogg_file.h"

#include "bridge/audio_file.h"
#include "core/file_fs.h"
#include "formats/opus_file.h"
#include "formats/vorbis_header_editor.h"
#include "ogg_test_util.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace ogg_test;

namespace {

// Packs the packets of a one-stream Vorbis file into pages again: a page ends after each packet
// whose index is listed, and `adjust` may change a packet (by index) before it is packed. The
// audio packets are packed `rounds` times over (a longer stream of the same sound).
std::string Repaged(const std::string& file, const std::vector<std::size_t>& flush_after,
                    const std::function<void(std::size_t, ogg_packet&)>& adjust, int rounds = 1) {
    // Takes the serial number from the first page, so the rest of the function works on one
    // logical stream; any other stream in the file is left out of the output.
    const std::uint32_t serial = Pages(file).at(0).serial();
    // The packets come back in stream order, so an index here is the same index the granule table
    // below and the packing loop use.
    const std::vector<std::string> packets = Packets(file, serial);
    ogg_stream_state out;
    // The output stream reuses the input's serial number, so the result is the same logical stream
    // with only its page boundaries and the adjusted fields changed.
    ogg_stream_init(&out, static_cast<int>(serial));
    std::string result;
    // With flush, every buffered packet is forced onto pages at once, which ends a page exactly
    // here; without it, only pages that libogg judges full come out, and the rest waits for later
    // packets.
    auto take = [&](bool flush) {
        ogg_page og;
        while (flush ? ogg_stream_flush(&out, &og) : ogg_stream_pageout(&out, &og)) {
            result.append(reinterpret_cast<const char*>(og.header), og.header_len);
            result.append(reinterpret_cast<const char*>(og.body), og.body_len);
        }
    };
    // The original granule positions: only each page's last packet has one.
    std::vector<ogg_int64_t> granules(packets.size(), -1);
    {
        // A second, independent stream state replays the original pages to learn the granule
        // position that libogg reports with each packet; the packet bytes themselves come from
        // Packets above.
        ogg_stream_state in;
        ogg_stream_init(&in, static_cast<int>(serial));
        std::size_t index = 0;
        for (page p : Pages(file)) {
            // The page is taken by value, so its header and body give the non-const pointers that
            // ogg_page wants; these point into the copy and are only used before the next
            // iteration.
            ogg_page og{reinterpret_cast<unsigned char*>(p.header.data()),
                        static_cast<long>(p.header.size()),
                        reinterpret_cast<unsigned char*>(p.body.data()),
                        static_cast<long>(p.body.size())};
            // The result is not checked; a page whose serial differs from the stream's is refused
            // by libogg, so only the chosen stream's packets are counted.
            ogg_stream_pagein(&in, &og);
            ogg_packet packet;
            while (ogg_stream_packetout(&in, &packet) == 1) granules[index++] = packet.granulepos;
        }
        // Frees libogg's internal buffers for the reading state; the granule table is all that is
        // kept.
        ogg_stream_clear(&in);
    }
    // Counts output packets across all rounds, so packet numbers, the first-packet flag,
    // flush_after and adjust all refer to positions in the new stream, not to the source packet
    // index i.
    std::size_t index = 0;
    for (int round = 0; round < rounds; ++round) {
        // Rounds after the first start at 3, skipping the identification, comment and codebook
        // headers, so only audio repeats; with 10 packets and two rounds, output indices 0 to 9
        // come from packets 0 to 9 and indices 10 to 16 from packets 3 to 9.
        for (std::size_t i = round == 0 ? 0 : 3; i < packets.size(); ++i) {
            ogg_packet packet{};
            // libogg only reads the packet bytes, so casting away const from the source string
            // does not change it.
            packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(packets[i].data()));
            packet.bytes = static_cast<long>(packets[i].size());
            packet.b_o_s = index == 0;
            // Only the last packet of the last round ends the stream, so repeated rounds form one
            // continuous stream.
            packet.e_o_s = round == rounds - 1 && i + 1 == packets.size();
            // Every round reuses the first round's granule positions, so with more than one round
            // a caller has to replace them in adjust, as the granule test does, or positions go
            // backwards.
            packet.granulepos = granules[i];
            packet.packetno = static_cast<ogg_int64_t>(index);
            // adjust runs after all fields are set, so it can override any of them, including the
            // granule position, before libogg sees the packet.
            adjust(index, packet);
            ogg_stream_packetin(&out, &packet);
            // The comparison uses index before the increment, so the numbers in flush_after are
            // output indices counted from 0.
            const bool flush =
                std::find(flush_after.begin(), flush_after.end(), index++) != flush_after.end();
            take(flush);
        }
    }
    // A final flush pushes out whatever is still buffered, so the last page ends with the
    // end-of-stream packet.
    take(true);
    ogg_stream_clear(&out);
    return result;
}

// The first audio packet (which decodes to no samples, granule position 0) joins the page of the
// comment and codebook headers.
std::string CodebookPageWithAudio(const std::string& file) {
    // Flushing after 0 and 3 puts the identification header alone on page one and packets 1, 2 and
    // 3 (comment, codebook, first audio) together on page two, which then ends with granule
    // position 0.
    return Repaged(file, {0, 3}, [](std::size_t index, ogg_packet& packet) {
        if (index == 3)
            packet.granulepos = 0;
    });
}

// Each test gets its own temporary folder; the in-memory store holds cover payloads between a read
// and a write, and all tests go through one Vorbis handler.
class OggFileTest : public ::testing::Test {
protected:
    // The default name is song.ogg, which is why later checks expect the folder to hold exactly
    // that one entry after a write.
    std::string Copy(const std::string& content, const std::string& name = "song.ogg") {
        return Place(folder, name, content);
    }

    meta_data::SMetaData_v2 Read(const std::string& path) {
        meta_data::SMetaData_v2 record;
        // A failed read is reported through EXPECT rather than ASSERT, so the caller still gets a
        // record (possibly empty) to check.
        EXPECT_EQ(handler.ReadData(path.c_str(), 0, record, 0, store, abort), 1);
        return record;
    }

    // Reads the file, lets `change` edit the record and writes it back.
    int Edit(const std::string& path, const std::function<void(meta_data::IMetaData_v2&)>& change) {
        meta_data::SMetaData_v2 record;
        // The same store is passed to the read and the write, so covers loaded here can still be
        // found when the record is written back.
        EXPECT_EQ(handler.ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
        change(record);
        return handler.WriteTag(path.c_str(), 0, record, 0, store, abort);
    }

    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    SOggFile handler;
};

TEST_F(OggFileTest, ReadsCommentsPictureAndStreamInformation) {
    const meta_data::SMetaData_v2 record = Read(FixturePath("vorbis.ogg"));
    EXPECT_EQ(Values(record, "TITLE"), std::vector<std::string>{"Vorbis Café"});
    EXPECT_EQ(Values(record, "ARTIST"), (std::vector<std::string>{"Björk", "Sigur Rós"}));
    EXPECT_EQ(Values(record, "GENRE"), std::vector<std::string>{"Electronic"});
    EXPECT_EQ(record.MetaGetCount(), 11u);
    ASSERT_EQ(record.CoverGetCount(), 1u);
    const auto cover = Cover(record, 0);
    EXPECT_EQ(cover->GetType(), 3u);
    EXPECT_STREQ(cover->GetMimeType(), "image/png");
    EXPECT_STREQ(cover->GetDescription(), "Front");
    EXPECT_EQ(Payload(store, *cover), FixtureBytes("cover.png"));

    // The number 7 is the Vorbis comment header's preamble, one packet-type byte and the six-byte
    // codec name, after which the vendor and entries begin.
    const std::string packet = CommentPacket(FixtureBytes("vorbis.ogg"));
    std::int64_t sum = 0;
    for (const std::string& entry : ParseComments(packet, 7).entries) sum += entry.size();
    // tag_size_prepended is the sum of the comment entries' lengths, and tag_size_appended is
    // every other byte of the comment packet, so the two add up to the packet's size.
    EXPECT_EQ(record.InfoGetInt("tag_size_prepended"), sum);
    EXPECT_EQ(record.InfoGetInt("tag_size_appended"),
              static_cast<std::int64_t>(packet.size()) - sum);
    EXPECT_STREQ(record.InfoGet("tag"), "Vorbis Comment");
    EXPECT_STREQ(record.InfoGet("tag_read"), "Vorbis Comment");

    EXPECT_EQ(record.InfoGetInt("samplerate"), 22050);
    EXPECT_STREQ(record.InfoGet("mode"), "Mono");
    EXPECT_STREQ(record.InfoGet("codec"), "Vorbis");
    EXPECT_STREQ(record.InfoGet("vbr"), "VBR");
    EXPECT_STREQ(record.InfoGet("tool"), "Xiph.Org libVorbis I 20200704 (Reducing Environment)");
    EXPECT_EQ(record.InfoGetInt("length_seconds"), 1);  // 0.5 s, rounded half away from zero
    EXPECT_EQ(record.InfoGetInt("subsong"), 0);
    EXPECT_EQ(record.InfoGetInt("subsong_count"), 1);
}

TEST_F(OggFileTest, ReadsMultiPageCommentsAndTheFirstStreamOfAChain) {
    const meta_data::SMetaData_v2 multipage = Read(FixturePath("vorbis-multipage-comment.ogg"));
    EXPECT_EQ(Values(multipage, "ARTIST"), std::vector<std::string>{"Björk"});
    ASSERT_EQ(multipage.CoverGetCount(), 1u);
    EXPECT_EQ(Cover(multipage, 0)->GetSize(), 50913u);
    EXPECT_STREQ(Cover(multipage, 0)->GetDescription(), "Noise");

    // Only the first stream of the chain is read; its title and sample rate are what the record
    // reports.
    const meta_data::SMetaData_v2 chained = Read(FixturePath("vorbis-chained.ogg"));
    EXPECT_EQ(Values(chained, "title"), std::vector<std::string>{"Chain Part One"});
    EXPECT_EQ(chained.InfoGetInt("samplerate"), 22050);
}

TEST_F(OggFileTest, OpusInAnOggFileGoesToTheOpusHandler) {
    meta_data::SMetaData_v2 through_ogg, through_opus;
    ASSERT_EQ(
        handler.ReadData(FixturePath("opus-in-ogg.ogg").c_str(), 0, through_ogg, 0, store, abort),
        1);
    ASSERT_EQ(
        SOpusFile().ReadData(FixturePath("opus.opus").c_str(), 0, through_opus, 0, store, abort),
        1);
    EXPECT_STREQ(through_ogg.InfoGet("codec"), "Opus");
    EXPECT_EQ(through_ogg.InfoGetInt("samplerate"), 48000);
    // The record read through the Ogg handler must match the one from the Opus handler field by
    // field and in the same order.
    ASSERT_EQ(through_ogg.InfoGetCount(), through_opus.InfoGetCount());
    for (std::size_t i = 0; i < through_ogg.InfoGetCount(); ++i) {
        EXPECT_STREQ(through_ogg.InfoEnumName(i), through_opus.InfoEnumName(i));
        EXPECT_STREQ(through_ogg.InfoEnumValue(i), through_opus.InfoEnumValue(i));
    }
    ASSERT_EQ(through_ogg.MetaGetCount(), through_opus.MetaGetCount());
    EXPECT_EQ(through_ogg.CoverGetCount(), 1u);

    const std::string path = Copy(FixtureBytes("opus-in-ogg.ogg"));
    ASSERT_EQ(Edit(path, [](auto& r) { r.MetaSet("title", "Through Ogg"); }), 1);
    // The number 8 is the length of the Opus comment header's magic, so the vendor is read right
    // after it; the write keeps the encoder's vendor string.
    EXPECT_EQ(ParseComments(CommentPacket(velora_test::read_whole_file(path)), 8).vendor,
              "libopus 1.3.1, libopusenc 0.2.1");
    EXPECT_EQ(Values(Read(path), "title"), std::vector<std::string>{"Through Ogg"});
    // After RemoveTag the record reads back with no metadata fields at all.
    ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, 0, abort), 1);
    EXPECT_EQ(Read(path).MetaGetCount(), 0u);
}

TEST_F(OggFileTest, ShorterTagIsWrittenOverTheOldHeaderPages) {
    const std::string original = FixtureBytes("vorbis.ogg");
    const std::string path = Copy(original);
    ASSERT_EQ(Edit(path,
                   [](auto& r) {
                       r.MetaSet("TITLE", "Short");
                       r.MetaRemove("LYRICS");
                   }),
              1);

    const std::string written = velora_test::read_whole_file(path);
    // An unchanged file size and page count show the new tag went over the old header pages
    // instead of through a rewrite.
    ASSERT_EQ(written.size(), original.size());
    EXPECT_EQ(CheckStructure(written), "");
    const std::vector<page> pages = Pages(original);
    EXPECT_EQ(Pages(written).size(), pages.size());
    // Everything after the header pages is untouched.
    const std::size_t audio = pages.at(2).offset;
    EXPECT_TRUE(SameBytes(written.substr(audio), original.substr(audio)));
    // The comment packet keeps its byte size, so the shorter content leaves every later page in
    // place.
    EXPECT_EQ(CommentPacket(written).size(), CommentPacket(original).size());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.ogg"});

    const meta_data::SMetaData_v2 back = Read(path);
    EXPECT_EQ(Values(back, "TITLE"), std::vector<std::string>{"Short"});
    EXPECT_FALSE(back.MetaExists("LYRICS"));
    EXPECT_EQ(back.CoverGetCount(), 1u);
    EXPECT_STREQ(back.InfoGet("tool"), "Xiph.Org libVorbis I 20200704 (Reducing Environment)");
}

// One byte longer than the old packet: no write in place; the rewrite gives the packet 2048
// bytes of padding, so that the next moderate edit is written in place.
TEST_F(OggFileTest, LongerTagRewritesTheStreamWithPadding) {
    const std::string original = FixtureBytes("vorbis.ogg");
    const std::string path = Copy(original);
    ASSERT_EQ(Edit(path, [](auto& r) { r.MetaSet("TRACKNUMBER", "03"); }), 1);

    const std::string written = velora_test::read_whole_file(path);
    EXPECT_EQ(CheckStructure(written), "");
    const std::string packet = CommentPacket(written);
    // The new packet is the old size plus the one extra byte the edit needs plus 2048 bytes of
    // padding.
    EXPECT_EQ(packet.size(), CommentPacket(original).size() + 1 + 2048);
    // find_last_not_of gives the index of the last non-zero byte, so adding 1 gives the content
    // length; the rest must be exactly 2048 zero bytes.
    EXPECT_EQ(packet.find_last_not_of('\0') + 1 + 2048, packet.size());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.ogg"});
    EXPECT_EQ(Values(Read(path), "TRACKNUMBER"), std::vector<std::string>{"03"});
    EXPECT_TRUE(
        SameBytes(DecodeVorbis(path).samples, DecodeVorbis(FixturePath("vorbis.ogg")).samples));

    // The new entry takes 4 length bytes plus "NOTES=" plus 1000 bytes, 1010 in all, which fits in
    // the 2048 bytes of padding, so the file keeps its size.
    ASSERT_EQ(Edit(path, [](auto& r) { r.MetaSet("NOTES", std::string(1000, 'n').c_str()); }), 1);
    EXPECT_EQ(velora_test::read_whole_file(path).size(), written.size());
}

TEST_F(OggFileTest, LargeCoverIsWrittenAndAChainedStreamStaysByteIdentical) {
    const std::string original = FixtureBytes("vorbis-chained.ogg");
    // Finds the offset of the first page with serial 2002, where the second stream of the chain
    // starts.
    std::size_t second = 0;
    for (const page& p : Pages(original)) {
        if (p.serial() == 2002) {
            second = p.offset;
            break;
        }
    }
    const std::string path = Copy(original);
    ASSERT_EQ(Edit(path, [&](auto& r) { AddCover(r, store, 3, "image/png", "Big", BigCover()); }),
              1);

    const std::string written = velora_test::read_whole_file(path);
    EXPECT_EQ(CheckStructure(written), "");
    const std::string rest = original.substr(second);
    // The first stream grows with the cover, which moves the second stream, so it is compared
    // against the tail of the written file rather than at its old offset.
    EXPECT_TRUE(SameBytes(written.substr(written.size() - rest.size()), rest));
    const meta_data::SMetaData_v2 back = Read(path);
    ASSERT_EQ(back.CoverGetCount(), 1u);
    EXPECT_EQ(Payload(store, *Cover(back, 0)), BigCover());
    EXPECT_EQ(Values(back, "title"), std::vector<std::string>{"Chain Part One"});
    EXPECT_TRUE(SameBytes(DecodeVorbis(path).samples,
                          DecodeVorbis(FixturePath("vorbis-chained.ogg")).samples));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.ogg"});
}

// No write in place: the codebook header shares its page with audio (the new header pages come
// out shorter), or the comment packet shrinks by more than 16384 bytes.
TEST_F(OggFileTest, HeaderLayoutsThatChangeAreRewrittenInFull) {
    // The repaged file holds the fixture's packets; the rewrite pages them as the encoder did,
    // so it decodes exactly like the fixture.
    struct Case {
        const char* name;
        std::string content;
        const char* decodes_like;
    };
    // The first case is rebuilt from the fixture's packets with a changed page layout; the second
    // is a fixture whose comment spans several pages.
    const Case cases[] = {
        {"codebook shares its page", CodebookPageWithAudio(FixtureBytes("vorbis.ogg")),
         "vorbis.ogg"},
        {"multi-page comment", FixtureBytes("vorbis-multipage-comment.ogg"),
         "vorbis-multipage-comment.ogg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Copy(c.content);
        const pcm expected = DecodeVorbis(FixturePath(c.decodes_like));
        ASSERT_TRUE(expected.ok);
        ASSERT_FALSE(expected.samples.empty());
        ASSERT_EQ(Edit(path,
                       [](auto& r) {
                           // Removing the covers shrinks the multi-page comment, which holds a
                           // 50913-byte cover, by well over 16384 bytes; for the first case the
                           // page layout alone forces the rewrite.
                           r.CoverRemoveAll();
                           r.MetaSet("TITLE", "T");
                       }),
                  1);
        const std::string written = velora_test::read_whole_file(path);
        EXPECT_EQ(CheckStructure(written), "");
        const std::string packet = CommentPacket(written);
        // A full rewrite pads the comment packet with 2048 zero bytes, just as in the longer-tag
        // test.
        EXPECT_EQ(packet.find_last_not_of('\0') + 1 + 2048, packet.size());
        // The rewrite changes page boundaries but keeps every packet, so the count of packets in
        // the first stream is unchanged.
        EXPECT_EQ(Packets(written, Pages(written)[0].serial()).size(),
                  Packets(c.content, Pages(c.content)[0].serial()).size());
        EXPECT_TRUE(SameBytes(DecodeVorbis(path).samples, expected.samples));
        EXPECT_EQ(Values(Read(path), "TITLE"), std::vector<std::string>{"T"});
    }
}

// A read hands vorbisfile the header pages rebuilt without the comments (cheaper to open); the
// stream information must come out as from the file itself. Files whose pages do not allow the
// swap are opened as they are.
TEST_F(OggFileTest, StreamInformationIsTheSameWithTheCommentsLeftOut) {
    struct Case {
        const char* name;
        std::string content;
        bool swappable;
    };
    const Case cases[] = {
        {"one page of comments", FixtureBytes("vorbis.ogg"), true},
        {"multi-page comment", FixtureBytes("vorbis-multipage-comment.ogg"), true},
        {"chained", FixtureBytes("vorbis-chained.ogg"), true},
        {"codebook shares its page", CodebookPageWithAudio(FixtureBytes("vorbis.ogg")), false},
        {"bytes before the first page", "junk" + FixtureBytes("vorbis.ogg"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Copy(c.content);
        // The file is opened directly, not through the handler, so the editor can be examined on
        // its own.
        stream_io::file_fs file;
        file.open(path.c_str(), stream_io::file_fs::open_mode_read, abort);
        VorbisCommentEditor editor;
        // OpenForReading returns 0 on success, unlike the handler's methods, which return 1.
        ASSERT_EQ(editor.OpenForReading(file, abort), 0);
        const auto headers = editor.VendorOnlyHeaders();
        // The rebuilt header pages are offered only for the three layouts marked swappable; a
        // codebook sharing its page with audio, or bytes before the first page, yield none.
        ASSERT_EQ(headers.has_value(), c.swappable);
        if (headers) {
            // The swapped stream has the vendor and no comments, and decodes like the original.
            const std::string swapped =
                std::string(headers->pages.begin(), headers->pages.end()) +
                c.content.substr(static_cast<std::size_t>(headers->original_end));
            const std::string swapped_path = Copy(swapped, "swapped.ogg");
            OggVorbis_File vf;
            // vorbisfile's ov_fopen returns 0 on success; the swapped stream must open and show no
            // comments but the same vendor.
            ASSERT_EQ(ov_fopen(swapped_path.c_str(), &vf), 0);
            EXPECT_EQ(ov_comment(&vf, 0)->comments, 0);
            EXPECT_EQ(ov_comment(&vf, 0)->vendor, editor.Vendor());
            ov_clear(&vf);
            const pcm decoded = DecodeVorbis(swapped_path);
            ASSERT_TRUE(decoded.ok);
            EXPECT_TRUE(SameBytes(decoded.samples, DecodeVorbis(path).samples));
        }

        const meta_data::SMetaData_v2 read = Read(path);
        meta_data::SMetaData_v2 header_only;
        // ReadHeader, on a fresh handler, must give the same values for these fields as a full
        // read; each must be present, not just equal when absent.
        ASSERT_EQ(SOggFile().ReadHeader(path.c_str(), 0, header_only, abort), 1);
        for (const char* field : {"samplerate", "length_seconds", "mode", "bitrate", "tool"}) {
            SCOPED_TRACE(field);
            ASSERT_NE(header_only.InfoGet(field), nullptr);
            EXPECT_STREQ(read.InfoGet(field), header_only.InfoGet(field));
        }
    }
}

// A full rewrite gives every page the position of its last packet, worked out from the block
// sizes where the old stream carried none.
TEST_F(OggFileTest, FullRewriteWorksOutMissingGranulePositions) {
    // Flushes after packets 0 and 3, gives packet 3 position 0 and every later audio packet -1,
    // and packs the audio 20 times, so no audio page carries a real granule position.
    const std::string content = Repaged(
        FixtureBytes("vorbis.ogg"), {0, 3},
        [](std::size_t index, ogg_packet& packet) {
            if (index >= 3)
                packet.granulepos = index == 3 ? 0 : -1;
        },
        20);
    const std::string path = Copy(content);
    ASSERT_EQ(Edit(path, [](auto& r) { r.MetaSet("TITLE", "T"); }), 1);
    const std::string written = velora_test::read_whole_file(path);
    EXPECT_EQ(CheckStructure(written), "");
    std::vector<std::int64_t> granules;
    for (const page& p : Pages(written)) {
        // Pages with a position of 0 or less are not collected but must still not go below the
        // last collected one; a page at -1 fails the check even before any position has been
        // collected.
        if (p.granule() > 0)
            granules.push_back(p.granule());
        EXPECT_GE(p.granule(), granules.empty() ? 0 : granules.back());
    }
    ASSERT_GE(granules.size(), 2u);
    // The decoder's own count of samples (16-bit mono) ends where the last page says.
    const pcm decoded = DecodeVorbis(path);
    ASSERT_TRUE(decoded.ok);
    // Samples are 16-bit mono, two bytes each, so half the byte count is the decoder's number of
    // samples.
    EXPECT_EQ(static_cast<std::int64_t>(decoded.samples.size() / 2), granules.back());
    // The fixture is 0.5 s at 22050 Hz, 11025 samples, so 20 rounds must give more than 20 times
    // 11025.
    EXPECT_GT(granules.back(), 20 * 11025);
}

// Bytes before the first page (say a foreign tag) stay where they are on an in-place write.
TEST_F(OggFileTest, InPlaceWriteKeepsBytesBeforeTheFirstPage) {
    const std::string prefix = "ID3 junk that is no Ogg page";
    const std::string original = prefix + FixtureBytes("vorbis.ogg");
    const std::string path = Copy(original);
    ASSERT_EQ(Edit(path, [](auto& r) { r.MetaSet("TITLE", "Short"); }), 1);
    const std::string written = velora_test::read_whole_file(path);
    // An unchanged size means an in-place write, so the prefix and the Ogg pages must still be at
    // their old offsets.
    ASSERT_EQ(written.size(), original.size());
    EXPECT_EQ(written.substr(0, prefix.size()), prefix);
    EXPECT_EQ(CheckStructure(written.substr(prefix.size())), "");
    EXPECT_EQ(Values(Read(path), "TITLE"), std::vector<std::string>{"Short"});
}

TEST_F(OggFileTest, RemovingKeepsTheVendorAndDropsCovers) {
    const std::string path = Copy(FixtureBytes("vorbis.ogg"));
    ASSERT_EQ(handler.RemoveTag(path.c_str(), 0, -1, abort), 1);
    meta_data::SMetaData_v2 record;
    // The "tag" field is set beforehand to check that a read of a file without comments leaves it
    // alone.
    record.InfoSet("tag", "before");
    ASSERT_EQ(handler.ReadData(path.c_str(), 0, record, 0, store, abort), 1);
    EXPECT_EQ(record.MetaGetCount(), 0u);
    EXPECT_EQ(record.CoverGetCount(), 0u);
    EXPECT_STREQ(record.InfoGet("tag"), "before");
    EXPECT_EQ(record.InfoGetInt("tag_size_prepended"), 0);
    // With no entries, prepended is 0 and the whole comment packet counts as appended.
    EXPECT_EQ(record.InfoGetInt("tag_size_appended"),
              static_cast<std::int64_t>(CommentPacket(velora_test::read_whole_file(path)).size()));
    EXPECT_STREQ(record.InfoGet("tool"), "Xiph.Org libVorbis I 20200704 (Reducing Environment)");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.ogg"});
}

// A name holding "=" or a byte outside 0x20 to 0x7D would read back as another field.
TEST_F(OggFileTest, UnwritableFieldNamesFailWithTheFileUntouched) {
    const std::string original = FixtureBytes("vorbis.ogg");
    const std::string path = Copy(original);
    for (const char* name : {"KEY=VALUE", "NEW\nLINE", "\xC3\x84RA"}) {
        SCOPED_TRACE(name);
        velora_test::log_capture log;
        // An unwritable name makes the write return 0, not -1, logs exactly one error and leaves
        // the file byte for byte as it was.
        EXPECT_EQ(Edit(path, [&](auto& r) { r.MetaSet(name, "x"); }), 0);
        EXPECT_TRUE(SameBytes(velora_test::read_whole_file(path), original));
        ASSERT_EQ(log.errors.size(), 1u);
        EXPECT_NE(log.errors[0].find("cannot be written as a Vorbis comment"), std::string::npos);
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.ogg"});
}

TEST_F(OggFileTest, FilesThatAreNotOggVorbis) {
    const std::string text = Copy(std::string(50000, 't'), "text.ogg");
    meta_data::SMetaData_v2 record;
    // A file that is not Ogg Vorbis fails to read with -1 and leaves tag_size_appended at 0, while
    // writing and removing return 0 and change nothing.
    EXPECT_EQ(handler.ReadTag(text.c_str(), 0, record, 0, store, abort), -1);
    EXPECT_EQ(record.InfoGetInt("tag_size_appended"), 0);
    EXPECT_EQ(handler.ReadHeader(text.c_str(), 0, record, abort), -1);
    record.MetaSet("TITLE", "x");
    EXPECT_EQ(handler.WriteTag(text.c_str(), 0, record, 0, store, abort), 0);
    EXPECT_EQ(handler.RemoveTag(text.c_str(), 0, 0, abort), 0);
    EXPECT_EQ(velora_test::read_whole_file(text), std::string(50000, 't'));

    // The editor says why.
    struct Case {
        std::string content;
        const char* error;
    };
    // The editor names the reason in LastError: the same text at 50000 and at 1000 bytes gives two
    // different messages, and a file cut after 100 bytes fails inside the headers.
    for (const Case& c :
         {Case{std::string(50000, 't'), "Input is not an Ogg bitstream."},
          Case{std::string(1000, 't'), "Input truncated or empty."},
          Case{FixtureBytes("opus.opus"), "Ogg bitstream does not contain vorbis data."},
          Case{FixtureBytes("vorbis.ogg").substr(0, 100), "EOF before end of vorbis headers."}}) {
        SCOPED_TRACE(c.error);
        auto file = std::make_shared<stream_io::file_fs>();
        file->open(Copy(c.content, "editor.ogg").c_str(), stream_io::file_fs::open_mode_read,
                   abort);
        VorbisCommentEditor editor;
        // On failure Open returns -1 and leaves the comment list empty.
        EXPECT_EQ(editor.Open(*file, abort), -1);
        EXPECT_EQ(editor.LastError(), c.error);
        EXPECT_TRUE(editor.Comments().empty());
    }

    // A file that cannot be opened: a write is an exception (logged), a read a plain failure.
    const std::string missing = folder.file("missing.ogg");
    velora_test::log_capture log;
    // A read of a missing file returns -1 without logging, whereas the write logs exactly one
    // exception message.
    EXPECT_EQ(handler.ReadData(missing.c_str(), 0, record, 0, store, abort), -1);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(handler.WriteTag(missing.c_str(), 0, record, 0, store, abort), -1);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_NE(log.errors[0].find("Exception during writing of OGG tag to file"), std::string::npos);
}

}  // namespace

namespace {

// The facade picks these handlers by extension.
TEST(OggFacade, ExtensionsReachTheOggAndOpusHandlers) {
    // The same fixtures go through the facade, so the codec comes out of whichever handler the
    // extension selects.
    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
    struct Case {
        const char* fixture;
        const char* name;
        const char* codec;
    };
    for (const Case& c :
         {Case{"vorbis.ogg", "a.oga", "Vorbis"}, Case{"opus.opus", "a.opus", "Opus"},
          Case{"opus-in-ogg.ogg", "a.ogg", "Opus"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Place(folder, c.name, FixtureBytes(c.fixture));
        meta_data::SMetaData_v2 record;
        ASSERT_EQ(SAudioFile().ReadData(path.c_str(), 0, record, -1, store, abort), 1);
        EXPECT_STREQ(record.InfoGet("codec"), c.codec);
        record.MetaSet("TITLE", "Through the facade");
        // The write goes through the facade too, and a fresh read must show the new title.
        ASSERT_EQ(SAudioFile().WriteTag(path.c_str(), 0, record, -1, store, abort), 1);
        meta_data::SMetaData_v2 back;
        ASSERT_EQ(SAudioFile().ReadData(path.c_str(), 0, back, -1, store, abort), 1);
        EXPECT_EQ(Values(back, "TITLE"), std::vector<std::string>{"Through the facade"});
    }
}

}  // namespace
