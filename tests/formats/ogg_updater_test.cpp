// The Ogg comment-packet updater: the link table of plain and chained files, the padding rule,
// the in-place write when the header pages keep their layout, and the rebuild (in memory or in a
// temporary file) with renumbered pages, correct checksums and later links left as they were.
#include "formats/ogg_updater.h"

#include "core/exceptions.h"
#include "core/file_cached.h"
#include "core/file_fs.h"
#include "formats/opus_file.h"
#include "ogg_test_util.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

using namespace ogg_test;

namespace {

// Gives every page of the file another serial number.
std::string WithSerial(const std::string& file, std::uint32_t serial) {
    std::vector<page> pages = Pages(file);
    for (page& p : pages) {
        // Writes the serial little-endian into header bytes 14 to 17, the bytes page::serial
        // reads; 3002 becomes BA 0B 00 00. The checksum has to be set again after the change,
        // because Pages hands the result to libogg, which drops any page whose checksum does not
        // match.
        for (int i = 0; i < 4; ++i) p.header[14 + i] = static_cast<char>(serial >> (8 * i));
        FixChecksum(p);
    }
    return Join(pages);
}

// Replaces page `index`, which holds exactly one packet, by one holding `packet`.
std::string ReplacePacketPage(const std::string& file, std::size_t index,
                              const std::string& packet) {
    std::vector<page> pages = Pages(file);
    page& p = pages.at(index);
    // Ogg lacing: one 255 value for each full 255 bytes, then a final value below 255 that ends
    // the packet. A 600-byte packet gives 255, 255, 90. A packet of exactly 510 bytes gets 255,
    // 255, 0; without the 0 the packet would stay open.
    std::string lacing(packet.size() / 255, '\xff');
    lacing += static_cast<char>(packet.size() % 255);
    // A page takes at most 255 lacing values, so a packet of up to 65024 bytes fits here.
    if (lacing.size() > 255)
        throw std::logic_error("packet too large for one page");
    // Only the 27 fixed header bytes are kept: flags, granule, serial and page number stay as they
    // were. The old segment count and lacing are then replaced by the new ones.
    p.header.resize(27);
    p.header[26] = static_cast<char>(lacing.size());
    p.header += lacing;
    p.body = packet;
    FixChecksum(p);
    return Join(pages);
}

// Little-endian 32-bit length or count, the form the comment packet uses; 7 becomes 07 00 00 00.
std::string Le32(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

class OggUpdaterTest : public ::testing::Test {
protected:
    // Every copy lands in the fixture's temporary folder, and the default name is song.opus. The
    // tests compare folder.entries() against these names to show that no temporary file is left
    // behind.
    std::string Copy(const std::string& content, const std::string& name = "song.opus") {
        return Place(folder, name, content);
    }

    // The fixture's record, read through the Opus handler.
    void ReadRecord(const std::string& path, meta_data::SMetaData_v2& record) {
        // An ASSERT failure here returns only from this helper, so the calling test goes on and
        // fails later on the record.
        ASSERT_EQ(SOpusFile().ReadTag(path.c_str(), 0, record, 0, store, abort), 1);
    }

    // Opens the file as the Opus writer does and runs the updater on it.
    OggTagUpdaterCore::outcome Run(
        const std::string& path, const meta_data::IMetaData_v2& record,
        stream_io::t_filesize memory_limit = ogg_updater::kInMemoryLinkLimit) {
        // The file is opened for writing an existing file and reached through
        // file_cached::g_create with 4096. The updater then reads and writes through that wrapper.
        auto file = std::make_shared<stream_io::file_fs>();
        file->open(path.c_str(), stream_io::file_fs::open_mode_write_existing, abort);
        OggTagUpdaterCore core;
        core.open(stream_io::file_cached::g_create(file, abort, 4096),
                  OggTagUpdaterCore::open_mode_seekable, abort);
        // The tests pass the file's size, or one byte less, to force the in-memory or the
        // temporary-file rebuild. Other tests keep the library default.
        core.set_in_memory_link_limit(memory_limit);
        ogg_tag_updater_opus updater;
        core.run(path.c_str(), record, updater, store, abort);
        // The outcome tells which path run took: in place, rebuilt in memory or rebuilt in a file.
        return core.last_outcome();
    }

    // (offset, size) of every link.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Links(const std::string& path) {
        auto file = std::make_shared<stream_io::file_fs>();
        file->open(path.c_str(), stream_io::file_fs::open_mode_read, abort);
        OggTagUpdaterCore core;
        // Only open is called here, not run, so the link table is read without changing the file.
        core.open(file, OggTagUpdaterCore::open_mode_seekable, abort);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> links;
        for (const TOggLink& link : core.links()) links.emplace_back(link.offset, link.size);
        return links;
    }

    velora_test::temp_folder folder;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;
};

TEST_F(OggUpdaterTest, LinkTableFindsEveryChainedStream) {
    const std::string opus = FixtureBytes("opus.opus");
    const std::string chained = FixtureBytes("vorbis-chained.ogg");
    // The first link begins at 0, so a value of 0 here means serial 2002 was not found. The
    // ASSERT_GT below catches that case.
    std::size_t second = 0;  // where serial 2002 begins
    for (const page& p : Pages(chained)) {
        if (p.serial() == 2002) {
            second = p.offset;
            break;
        }
    }
    ASSERT_GT(second, 0u);
    // Expected links are (offset, size) pairs. In "three chained" every link of the Vorbis file
    // moves by o, the size of the Opus file before it. In "leading junk" the single link starts
    // after the j junk bytes, and the junk is not counted in its size.
    const std::size_t o = opus.size();
    const std::string junk = "junk before the first page";
    const std::size_t j = junk.size();

    struct Case {
        const char* name;
        std::string content;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> links;
    };
    const Case cases[] = {
        {"one stream", opus, {{0, o}}},
        {"two chained", chained, {{0, second}, {second, chained.size() - second}}},
        {"three chained",
         opus + chained,
         {{0, o}, {o, second}, {o + second, chained.size() - second}}},
        {"leading junk", junk + opus, {{j, o}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Copy(c.content);
        EXPECT_EQ(Links(path), c.links);
    }

    // 5000 bytes with no capture pattern form no link, and the core reports that as an I/O data
    // error.
    const std::string text = Copy(std::string(5000, 't'));
    EXPECT_THROW(Links(text), stream_io::exception_io_data);
}

// The padding rule: shrinking by at most 16384 bytes keeps the old length, anything else gets
// 2048 zero bytes; the old vendor text is kept.
TEST_F(OggUpdaterTest, RebuiltPacketKeepsVendorAndFollowsThePaddingRule) {
    meta_data::SMetaData_v2 record;
    record.MetaSet("TITLE", "x");
    const std::string vendor = "test vendor";
    // "OpusTags", vendor, count, one entry "TITLE=x".
    const std::size_t built = 8 + 4 + vendor.size() + 4 + 4 + 7;

    struct Case {
        std::size_t old_size;
        std::size_t expected;
    };
    // With built = 38: an old packet of 38, 138 or 16422 bytes keeps its length. An old packet of
    // 16423 bytes shrinks by more than 16384, and one of 37 bytes has to grow, so both end up at
    // 38 + 2048 = 2086.
    for (const Case c :
         {Case{built, built}, Case{built + 100, built + 100}, Case{built + 16384, built + 16384},
          Case{built + 16385, built + 2048}, Case{built - 1, built + 2048}}) {
        SCOPED_TRACE(c.old_size);
        // The old packet holds the vendor and zero entries (27 bytes). Zeros fill it out to
        // old_size, and every case is at least 27.
        std::string old =
            "OpusTags" + Le32(static_cast<std::uint32_t>(vendor.size())) + vendor + Le32(0);
        old.resize(c.old_size, '\0');
        std::vector<std::uint8_t> packet(old.begin(), old.end());
        ogg_tag_updater_opus updater;
        // The third argument 1 marks the comment packet. Packet 0 is passed as 0 in the
        // identification-header test.
        EXPECT_EQ(updater.process(record, store, 1, 0, packet), ogg_updater::kActionDone);
        ASSERT_EQ(packet.size(), c.expected);
        const std::string text(packet.begin(), packet.end());
        EXPECT_EQ(text.substr(0, built), "OpusTags" +
                                             Le32(static_cast<std::uint32_t>(vendor.size())) +
                                             vendor + Le32(1) + Le32(7) + "TITLE=x");
        // Everything after the rebuilt content must be zero padding.
        EXPECT_EQ(text.find_first_not_of('\0', built), std::string::npos);
    }
}

// Packet 0 passes unchanged when it is an Opus identification header; any other stream is not
// touched (its comment header would be overwritten by OpusTags).
TEST_F(OggUpdaterTest, OpusUpdaterPassesTheIdentificationHeaderAndRefusesOtherStreams) {
    meta_data::SMetaData_v2 record;
    const std::string head = Packets(FixtureBytes("opus.opus"), 3001).at(0);
    std::vector<std::uint8_t> packet(head.begin(), head.end());
    ogg_tag_updater_opus updater;
    // Return value 0 with the bytes unchanged: the Opus identification header is left alone.
    EXPECT_EQ(updater.process(record, store, 0, 0, packet), 0u);
    EXPECT_EQ(std::string(packet.begin(), packet.end()), head);

    const std::string vorbis = Packets(FixtureBytes("vorbis.ogg"), 1001).at(0);
    packet.assign(vorbis.begin(), vorbis.end());
    // A Vorbis identification header makes the Opus updater throw, so OpusTags is never written
    // into a Vorbis stream.
    EXPECT_THROW(updater.process(record, store, 0, 0, packet), stream_io::exception_io_data);
}

TEST_F(OggUpdaterTest, DamagedOldPacketGivesAnEmptyVendor) {
    meta_data::SMetaData_v2 record;
    record.MetaSet("TITLE", "x");
    // The vendor length claims 100 bytes but only 16 follow, so the old vendor cannot be read and
    // the rebuilt packet starts with an empty vendor.
    const std::string cut = "OpusTags" + Le32(100) + "only a few bytes";
    std::vector<std::uint8_t> packet(cut.begin(), cut.end());
    ogg_tag_updater_opus updater;
    updater.process(record, store, 1, 0, packet);
    const std::string text(packet.begin(), packet.end());
    EXPECT_EQ(text.substr(0, 8 + 4 + 4 + 4 + 7),
              "OpusTags" + Le32(0) + Le32(1) + Le32(7) + "TITLE=x");

    // And through a file: the write succeeds.
    const std::string path = Copy(ReplacePacketPage(FixtureBytes("opus.opus"), 1, cut));
    EXPECT_EQ(Run(path, record), OggTagUpdaterCore::outcome::in_place);  // one byte shorter
    const std::string written = velora_test::read_whole_file(path);
    EXPECT_EQ(CheckStructure(written), "");
    EXPECT_EQ(CommentPacket(written).substr(0, 12), "OpusTags" + Le32(0));
}

TEST_F(OggUpdaterTest, FieldNamesThatWouldReadBackDifferentlyAreRefused) {
    const std::string path = Copy(FixtureBytes("opus.opus"));
    const std::string original = velora_test::read_whole_file(path);
    // The names contain '=', a tab, DEL, '~' and non-ASCII bytes. Each one must throw before any
    // byte is written, which the SameBytes check after it confirms.
    for (const char* name : {"A=B", "TAB\tNAME", "DEL\x7F", "~TILDE", "BJ\xC3\x96RK"}) {
        SCOPED_TRACE(name);
        meta_data::SMetaData_v2 record;
        record.MetaSet(name, "value");
        EXPECT_THROW(Run(path, record), ogg_updater::exception_invalid_field_name);
        EXPECT_TRUE(SameBytes(velora_test::read_whole_file(path), original));
    }
    meta_data::SMetaData_v2 record;
    // Every printable ASCII byte from space through '}' appears here except '=' and most letters,
    // and this name is accepted.
    record.MetaSet(" !\"#$%&'()*+,-./0123456789:;<>?@AZ[\\]^_`az{|}", "value");
    EXPECT_NO_THROW(Run(path, record));
}

TEST_F(OggUpdaterTest, ShorterTagIsWrittenInPlace) {
    const std::string path = Copy(FixtureBytes("opus.opus"));
    const std::string original = velora_test::read_whole_file(path);
    meta_data::SMetaData_v2 record;
    ReadRecord(path, record);
    record.MetaRemove("ENCODER_OPTIONS");
    record.MetaSet("title", "Shorter");

    EXPECT_EQ(Run(path, record), OggTagUpdaterCore::outcome::in_place);
    const std::string written = velora_test::read_whole_file(path);
    ASSERT_EQ(written.size(), original.size());
    EXPECT_EQ(CheckStructure(written), "");
    // In place means the same page count, page 0 unchanged and every byte from page 2 on
    // unchanged. Only the comment page changes, and its packet keeps the old length, with the
    // difference taken up as padding.
    const std::vector<page> before = Pages(original), after = Pages(written);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].header + after[0].body, before[0].header + before[0].body);
    EXPECT_TRUE(SameBytes(written.substr(before[2].offset), original.substr(before[2].offset)));
    EXPECT_EQ(CommentPacket(written).size(), CommentPacket(original).size());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.opus"});

    meta_data::SMetaData_v2 back;
    ReadRecord(path, back);
    EXPECT_EQ(Values(back, "title"), std::vector<std::string>{"Shorter"});
    EXPECT_FALSE(back.MetaExists("ENCODER_OPTIONS"));
    // The cover read from the fixture is still there after the rewrite.
    EXPECT_EQ(back.CoverGetCount(), 1u);
}

// A 100 KB cover needs more header pages: the audio pages follow with new page numbers and
// checksums, their packets unchanged, and the packet carries 2048 bytes of padding. The next
// moderate edit then fits in place.
TEST_F(OggUpdaterTest, LargerTagRebuildsAndRenumbersThePages) {
    const std::string path = Copy(FixtureBytes("opus.opus"));
    const std::string original = velora_test::read_whole_file(path);
    meta_data::SMetaData_v2 record;
    ReadRecord(path, record);
    AddCover(record, store, 4, "image/png", "Back", BigCover());

    EXPECT_EQ(Run(path, record), OggTagUpdaterCore::outcome::rebuilt_in_memory);
    const std::string written = velora_test::read_whole_file(path);
    EXPECT_EQ(CheckStructure(written), "");
    std::vector<std::string> old_packets = Packets(original, 3001);
    std::vector<std::string> new_packets = Packets(written, 3001);
    ASSERT_EQ(new_packets.size(), old_packets.size());
    // The comment packet is removed from both lists, so the comparison covers only the
    // identification and audio packets, which must come through unchanged.
    old_packets.erase(old_packets.begin() + 1);
    const std::string comment = new_packets[1];
    new_packets.erase(new_packets.begin() + 1);
    EXPECT_EQ(new_packets, old_packets);
    const std::vector<page> pages = Pages(written);
    EXPECT_GT(pages.size(), Pages(original).size());
    // Renumbering changes page numbers and checksums but not the granule position of the last
    // page.
    EXPECT_EQ(pages.back().granule(), Pages(original).back().granule());
    // The 2048 padding bytes are counted from the last nonzero byte of the rebuilt content.
    EXPECT_EQ(comment.find_last_not_of('\0') + 1 + 2048, comment.size());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.opus"});

    meta_data::SMetaData_v2 back;
    ReadRecord(path, back);
    ASSERT_EQ(back.CoverGetCount(), 2u);
    EXPECT_EQ(Payload(store, *Cover(back, 1)), BigCover());

    // The longer title fits in the 2048 bytes of padding left by the rebuild, so this edit runs in
    // place and the file keeps its size.
    back.MetaSet("title", "A little longer title than before");
    const std::size_t size = written.size();
    EXPECT_EQ(Run(path, back), OggTagUpdaterCore::outcome::in_place);
    EXPECT_EQ(velora_test::read_whole_file(path).size(), size);
}

TEST_F(OggUpdaterTest, MuchShorterTagIsRebuiltWithPadding) {
    const std::string path = Copy(FixtureBytes("opus.opus"));
    meta_data::SMetaData_v2 record;
    ReadRecord(path, record);
    AddCover(record, store, 4, "image/png", "Back", BigCover(30000));
    ASSERT_EQ(Run(path, record), OggTagUpdaterCore::outcome::rebuilt_in_memory);

    // 30000 cover bytes take 40000 bytes in base64. Removing them shrinks the packet by more than
    // 16384, so it is rebuilt with 2048 padding bytes instead of keeping its length.
    record.CoverRemove(1, store);  // 40000 base64 bytes shorter
    EXPECT_EQ(Run(path, record), OggTagUpdaterCore::outcome::rebuilt_in_memory);
    const std::string written = velora_test::read_whole_file(path);
    EXPECT_EQ(CheckStructure(written), "");
    const std::string comment = CommentPacket(written);
    EXPECT_EQ(comment.find_last_not_of('\0') + 1 + 2048, comment.size());
}

// A link up to the limit is rebuilt in memory, a larger one straight in the temporary file; the
// result is the same and no temporary file is left. The comment packet grows but still fits its
// page, so the page count stays and the audio page is copied as it is.
TEST_F(OggUpdaterTest, InMemoryLimitChoosesWhereTheLinkIsBuilt) {
    const std::string fixture = FixtureBytes("opus.opus");
    meta_data::SMetaData_v2 record;
    ReadRecord(Copy(fixture), record);
    record.MetaSet("NOTES", std::string(3000, 'n').c_str());

    const std::string in_memory = Copy(fixture, "a.opus");
    // The file is a single link as large as the fixture. A limit equal to that size keeps the
    // rebuild in memory, and one byte less sends it to the temporary file.
    EXPECT_EQ(Run(in_memory, record, fixture.size()),
              OggTagUpdaterCore::outcome::rebuilt_in_memory);
    const std::string in_file = Copy(fixture, "b.opus");
    EXPECT_EQ(Run(in_file, record, fixture.size() - 1),
              OggTagUpdaterCore::outcome::rebuilt_in_file);
    EXPECT_TRUE(
        SameBytes(velora_test::read_whole_file(in_memory), velora_test::read_whole_file(in_file)));
    const std::string written = velora_test::read_whole_file(in_file);
    EXPECT_EQ(CheckStructure(written), "");
    // Still one header page for the comments: the audio page keeps its bytes.
    ASSERT_EQ(Pages(written).size(), Pages(fixture).size());
    const page audio = Pages(fixture).back();
    EXPECT_TRUE(
        SameBytes(written.substr(written.size() - audio.size()), audio.header + audio.body));
    // song.opus comes from the Copy used by ReadRecord. No other entry means neither rebuild left
    // a temporary file.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"a.opus", "b.opus", "song.opus"}));
}

TEST_F(OggUpdaterTest, LaterLinksOfAChainStayByteIdentical) {
    const std::string first = FixtureBytes("opus.opus");
    // Giving the copy its own serial makes the chain two separate Opus links instead of one stream
    // repeated.
    const std::string second = WithSerial(first, 3002);
    meta_data::SMetaData_v2 record;
    ReadRecord(Copy(first, "first.opus"), record);
    const std::string path = Copy(first + second + FixtureBytes("vorbis.ogg"));
    AddCover(record, store, 4, "image/png", "Back", BigCover());

    EXPECT_EQ(Run(path, record), OggTagUpdaterCore::outcome::rebuilt_in_memory);
    const std::string written = velora_test::read_whole_file(path);
    // Only the first link is rewritten. Its growth shifts the later links, but their bytes at the
    // end of the file must match the input.
    const std::string rest = second + FixtureBytes("vorbis.ogg");
    ASSERT_GT(written.size(), rest.size());
    EXPECT_TRUE(SameBytes(written.substr(written.size() - rest.size()), rest));
    EXPECT_EQ(CheckStructure(written), "");
}

TEST_F(OggUpdaterTest, UnwritableStreamsFailAndLeaveTheFileAlone) {
    const std::string opus = FixtureBytes("opus.opus");
    const std::vector<page> pages = Pages(opus);
    // Another stream's BOS page among the headers (a multiplexed link): its pages would be lost.
    page foreign = pages[0];
    foreign.header[14] = 0x55;
    FixChecksum(foreign);
    const std::string multiplexed = Join({pages[0], foreign}) + opus.substr(pages[1].offset);

    struct Case {
        const char* name;
        std::string content;
    };
    // The first case holds only page 0, so packet 1 never arrives. Both cases must throw, leave
    // the file unchanged and leave no temporary file.
    for (const Case& c : {Case{"ends before packet 1", pages[0].header + pages[0].body},
                          Case{"multiplexed", multiplexed}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Copy(c.content);
        meta_data::SMetaData_v2 record;
        record.MetaSet("TITLE", "x");
        EXPECT_THROW(Run(path, record), stream_io::exception_io_data);
        EXPECT_TRUE(SameBytes(velora_test::read_whole_file(path), c.content));
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"song.opus"});
}

}  // namespace
