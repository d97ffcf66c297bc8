/*
 * Tests SAudioFile, the front that picks a format handler by path and wraps its calls. Also tests
 * the extension table behind FindFormatHandler and FormatFactory. A fake handler logs each call
 * into a shared fake_log and answers with the results and sizes the log holds. The tests can thus
 * see the order in which the front calls the handler, and which bookkeeping fields it clears,
 * keeps or computes itself. One front builds the fake only for paths ending in ".fake", the other
 * uses the real table, and both must act alike when no handler is found or the path is not a
 * regular file.
 */
#include "bridge/audio_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/format_factory.h"
#include "core/metadata_helpers.h"
#include "support/temp_folder.h"

#include <sys/stat.h>

namespace {

// The handler row chosen for a path, by handler name ("" without a row).
std::string handler_for(const char* path) {
    // A null row means no handler, returned as the empty name.
    const format_handler_row* row = FindFormatHandler(path);
    return row ? row->handler : "";
}

TEST(FormatFactory, ChoosesByTheLowerCasedExtension) {
    struct Case {
        const char* path;
        const char* handler;
    };
    // The extension is the text after the last dot of the file name, lower-cased. A dot in a
    // folder name ("/a.b/track") or a trailing dot gives nothing, and only the last of ".mp3.bak"
    // counts. A name that is only ".mp3" still matches.
    for (const Case& c : {
             Case{"/music/track.flac", "SFlacFile"},
             Case{"/music/Track.FLAC", "SFlacFile"},
             Case{"/music/Song.MP3", "SMp3File2"},
             Case{"/music/.mp3", "SMp3File2"},
             Case{"a.mp2", "SMp3File2"},
             Case{"a.MP+", "SMpcFile"},
             Case{"a.m4r", "SMp4File"},
             Case{"a.M4B", "SMp4File"},
             Case{"a.oga", "SOggFile"},
             Case{"a.opus", "SOpusFile"},
             Case{"a.wav", "SWavFile"},
             Case{"a.wv", "SWavPackFile"},
             Case{"a.AIFC", "SAifFile"},
             Case{"a.dsf", "SDsfFile"},
             Case{"/music/track.mp3.bak", ""},
             Case{"/a.b/track", ""},
             Case{"/music/track.", ""},
             Case{"/music/song.xyz", ""},
             Case{"/music/song.fl\xC3\x84"
                  "c",
                  ""},  // only ASCII letters are lowered
         }) {
        EXPECT_EQ(handler_for(c.path), c.handler) << c.path;
    }
}

TEST(FormatFactory, TableRowsAreDistinctLowerCaseExtensions) {
    std::vector<std::string> seen;
    // Each row's extension starts with the dot, holds no upper-case ASCII letter, and appears only
    // once, so lower-casing a path's extension is enough to find its row.
    for (const auto& row : FormatHandlerTable()) {
        const std::string extension = row.extension;
        ASSERT_EQ(extension[0], '.');
        for (char c : extension) EXPECT_FALSE(c >= 'A' && c <= 'Z') << extension;
        for (const auto& other : seen) EXPECT_NE(other, extension);
        seen.push_back(extension);
        // A built handler is made for its row; an unbuilt one behaves as no handler.
        EXPECT_EQ(FormatFactory(("x" + extension).c_str()) != nullptr, row.create != nullptr);
    }
    EXPECT_EQ(seen.size(), 21u);
}

// A handler that records its calls and fills the fields its test asks for.
struct fake_log {
    // Every handler call in order, with ReadTag also logging the tag types it was passed.
    std::vector<std::string> calls;
    // The subsong the last WriteTag was given, 99 until a write happens.
    std::uint32_t write_subsong = 99;
    // What ReadTag and ReadHeader return: 1 unless a test changes them.
    VLAudioFileResult tag_result = 1;
    VLAudioFileResult header_result = 1;
    // The sizes ReadTag reports as tag_size_prepended and tag_size_appended.
    std::int64_t prepended = 0;
    std::int64_t appended = 0;
    // When set, ReadHeader reports this as subsong_count. When null it reports none, so the
    // front's default shows.
    const char* subsong_count = nullptr;
};

// Writes into the record only the fields the tests check. WriteTag always returns -1 and RemoveTag
// 0, so these pass-through results differ from the front's own.
class fake_handler : public IAudioFile {
public:
    explicit fake_handler(fake_log& log) : log_(log) {}
    VLAudioFileResult ReadData(const char*, std::uint32_t, meta_data::IMetaData_v2&, std::int64_t,
                               meta_data::IMetaDataStore&, velora_io::abort_callback&) override {
        log_.calls.push_back("ReadData");
        return 1;
    }
    VLAudioFileResult ReadHeader(const char*, std::uint32_t, meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback&) override {
        log_.calls.push_back("ReadHeader");
        meta.InfoSet("codec", "fake");
        if (log_.subsong_count)
            meta.InfoSet("subsong_count", log_.subsong_count);
        return log_.header_result;
    }
    VLAudioFileResult ReadTag(const char*, std::uint32_t, meta_data::IMetaData_v2& meta,
                              std::int64_t tag_types, meta_data::IMetaDataStore&,
                              velora_io::abort_callback&) override {
        log_.calls.push_back("ReadTag " + std::to_string(tag_types));
        meta.MetaSet("TITLE", "from file");
        meta.InfoSetInt("tag_size_prepended", log_.prepended);
        meta.InfoSetInt("tag_size_appended", log_.appended);
        return log_.tag_result;
    }
    VLAudioFileResult RemoveTag(const char*, std::uint32_t, std::int64_t,
                                velora_io::abort_callback&) override {
        log_.calls.push_back("RemoveTag");
        return 0;
    }
    VLAudioFileResult WriteTag(const char*, std::uint32_t subsong, const meta_data::IMetaData_v2&,
                               std::int64_t, meta_data::IMetaDataStore&,
                               velora_io::abort_callback&) override {
        log_.calls.push_back("WriteTag");
        log_.write_subsong = subsong;
        return -1;
    }

private:
    fake_log& log_;
};

class FacadeTest : public ::testing::Test {
protected:
    // The factory runs only when the front is called, by which time log is built. Any path not
    // ending in ".fake" gets no handler.
    SAudioFile facade{[this](const char* path) -> std::unique_ptr<IAudioFile> {
        if (std::string(path).ends_with(".fake"))
            return std::make_unique<fake_handler>(log);
        return nullptr;
    }};
    SAudioFile real;  // the handler table
    fake_log log;
    meta_data::SMetaData_v2 meta;
    meta_data::SMetaDataInMemoryStore store;
    velora_io::abort_callback_impl abort;

    // A record as a previous read may have left it.
    void fill_previous() {
        // Fills a meta field, tag info, a cover and a binary item, all of which a full read must
        // clear. It also sets a file name info, which the read must keep.
        meta.MetaSet("OLD", "x");
        meta.InfoSet("tag", "ID3v2");
        meta.InfoSet("tag_read", "ID3v2.3");
        meta.InfoSet("filename_ext", "song.fake");
        auto data = std::make_shared<meta_data::SMetaDataCoverData>();
        data->SetData("0123456789ab", 12);
        meta.CoverAdd(std::make_shared<meta_data::SMetaDataCover_v2>(), data, store);
        auto bytes = std::make_shared<meta_data::SMetaDataBinaryData>();
        bytes->SetData("id", 2);
        meta.BinaryAdd(std::make_shared<meta_data::SMetaDataBinary_v2>(), bytes, store);
    }
};

TEST_F(FacadeTest, ReadDataRunsTagsThenHeaderAndKeepsTheBookkeeping) {
    fill_previous();
    log.prepended = 1024;
    log.appended = 128;
    log.tag_result = -1;  // a damaged tag does not fail the read
    // ReadData returns the header's result, not the tag's -1.
    EXPECT_EQ(facade.ReadData("song.fake", 0, meta, 8, store, abort), 1);
    // Tags are read before the header, with the given tag types passed through.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"ReadTag 8", "ReadHeader"}));
    EXPECT_FALSE(meta.MetaExists("OLD"));
    EXPECT_STREQ(meta.MetaGet("TITLE", 0), "from file");
    EXPECT_EQ(meta.CoverGetCount(), 0u);
    EXPECT_EQ(meta.BinaryGetCount(), 0u);
    EXPECT_FALSE(meta.InfoExists("covers"));
    EXPECT_FALSE(meta.InfoExists("tag"));
    EXPECT_STREQ(meta.InfoGet("filename_ext"), "song.fake");
    // tag_size is prepended plus appended: 1024 + 128 = 1152. subsong is the one asked for, and
    // subsong_count falls back to 1 because the handler gave none.
    EXPECT_STREQ(meta.InfoGet("tag_size"), "1152");
    EXPECT_STREQ(meta.InfoGet("subsong"), "0");
    EXPECT_STREQ(meta.InfoGet("subsong_count"), "1");
}

TEST_F(FacadeTest, ReadDataKeepsTheHandlersSubsongCountAndHeaderResult) {
    log.subsong_count = "3";
    log.header_result = -2;
    // The header's -2 becomes ReadData's result, and the handler's count of 3 is not replaced by
    // the default.
    EXPECT_EQ(facade.ReadData("song.fake", 0, meta, -1, store, abort), -2);
    EXPECT_STREQ(meta.InfoGet("subsong_count"), "3");
}

TEST_F(FacadeTest, ReadTagClearsFirstButLeavesTheSubsongFields) {
    fill_previous();
    // ReadTag alone returns the tag result and makes no other handler call.
    EXPECT_EQ(facade.ReadTag("song.fake", 0, meta, 2, store, abort), 1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"ReadTag 2"}));
    EXPECT_FALSE(meta.MetaExists("OLD"));
    // With both sizes 0 the computed tag_size is "0", and ReadTag does not set subsong.
    EXPECT_STREQ(meta.InfoGet("tag_size"), "0");
    EXPECT_FALSE(meta.InfoExists("subsong"));
}

TEST_F(FacadeTest, ReadHeaderAloneRecomputesTheTagSize) {
    log.prepended = 10;
    log.appended = 5;
    facade.ReadTag("song.fake", 0, meta, -1, store, abort);
    // A stale tag_size that ReadHeader must overwrite.
    meta.InfoSet("tag_size", "999");
    EXPECT_EQ(facade.ReadHeader("song.fake", 0, meta, abort), 1);
    // ReadHeader sums the sizes that ReadTag left in the record: 10 + 5 = 15.
    EXPECT_STREQ(meta.InfoGet("tag_size"), "15");
    EXPECT_STREQ(meta.MetaGet("TITLE", 0), "from file");  // nothing cleared
    EXPECT_STREQ(meta.InfoGet("subsong_count"), "1");
}

TEST_F(FacadeTest, WriteAndRemovePassThrough) {
    // WriteTag's -1 and RemoveTag's 0 come back unchanged, each after one handler call.
    EXPECT_EQ(facade.WriteTag("song.fake", 5, meta, -1, store, abort), -1);
    EXPECT_EQ(facade.RemoveTag("song.fake", 0, -1, abort), 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"WriteTag", "RemoveTag"}));
    std::uint32_t count = 0;
    EXPECT_EQ(facade.GetSubsongCount("song.fake", count, abort), 1);  // the interface default
    EXPECT_EQ(count, 1u);
}

TEST_F(FacadeTest, NoHandler) {
    // The fake factory and the real table both give no handler for ".XYZ", so both fronts must
    // leave the same results.
    for (SAudioFile* f : {&facade, &real}) {
        meta_data::SMetaData_v2 record;
        record.InfoSet("filename_ext", "song.XYZ");
        record.InfoSet("tag", "ID3v2");
        // Without a handler ReadData fails with -1. It still clears the record and fills the
        // subsong and tag size fields with defaults, keeping filename_ext.
        EXPECT_EQ(f->ReadData("/music/song.XYZ", 0, record, -1, store, abort), -1);
        EXPECT_EQ(record.MetaGetCount() + record.CoverGetCount() + record.BinaryGetCount(), 0u);
        EXPECT_FALSE(record.InfoExists("tag"));
        EXPECT_FALSE(record.InfoExists("tag_read"));
        EXPECT_FALSE(record.InfoExists("tag_size"));
        EXPECT_STREQ(record.InfoGet("tag_size_appended"), "0");
        EXPECT_STREQ(record.InfoGet("tag_size_prepended"), "0");
        EXPECT_STREQ(record.InfoGet("subsong"), "0");
        EXPECT_STREQ(record.InfoGet("subsong_count"), "1");
        EXPECT_STREQ(record.InfoGet("filename_ext"), "song.XYZ");

        // ReadTag leaves the record exactly as it was.
        meta_data::SMetaData_v2 untouched;
        untouched.MetaSet("A", "1");
        untouched.InfoSet("tag", "x");
        EXPECT_EQ(f->ReadTag("/music/song.XYZ", 0, untouched, -1, store, abort), -1);
        EXPECT_STREQ(untouched.MetaGet("A", 0), "1");
        EXPECT_STREQ(untouched.InfoGet("tag"), "x");
        EXPECT_EQ(untouched.InfoGetCount(), 1u);

        meta_data::SMetaData_v2 header;
        // ReadHeader fails but still sets the default subsong_count.
        EXPECT_EQ(f->ReadHeader("/music/song.XYZ", 0, header, abort), -1);
        EXPECT_STREQ(header.InfoGet("subsong_count"), "1");

        // WriteTag without a handler returns 0, unlike the -1 of the other calls. GetSubsongCount
        // fails but sets count to 1.
        EXPECT_EQ(f->WriteTag("/music/song.XYZ", 0, record, -1, store, abort), 0);
        EXPECT_EQ(f->RemoveTag("/music/song.XYZ", 0, -1, abort), -1);
        std::uint32_t count = 0;
        EXPECT_EQ(f->GetSubsongCount("/music/song.XYZ", count, abort), -1);
        EXPECT_EQ(count, 1u);
    }
    // No fake handler method ran for either front.
    EXPECT_TRUE(log.calls.empty());
}

TEST(ID3v2Setting, HoldsWhatWasSet) {
    // The ID3v2 type is a setting shared by all tests, so the old value is put back.
    const VLTagID3v2Type before = GetID3v2Type();
    SetID3v2Type(1);
    EXPECT_EQ(GetID3v2Type(), 1);
    SetID3v2Type(before);
}

// A FIFO waits in open() for a writer and a folder cannot be read as a file: neither reaches a
// handler, so no call blocks, and nothing in the folder changes.
TEST_F(FacadeTest, EntriesOtherThanRegularFilesReachNoHandler) {
    velora_test::temp_folder folder;
    const std::string fifo = folder.file("x.fake");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = folder.file("album.fake");
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    for (const std::string& path : {fifo, directory}) {
        std::uint32_t count = 0;
        // A write gets a failure result of its own, kAudioFileWriteFailed. Every other call gives
        // kAudioFileFailed.
        EXPECT_EQ(facade.GetSubsongCount(path.c_str(), count, abort), kAudioFileFailed);
        EXPECT_EQ(facade.ReadData(path.c_str(), 0, meta, -1, store, abort), kAudioFileFailed);
        EXPECT_EQ(facade.ReadHeader(path.c_str(), 0, meta, abort), kAudioFileFailed);
        EXPECT_EQ(facade.ReadTag(path.c_str(), 0, meta, -1, store, abort), kAudioFileFailed);
        EXPECT_EQ(facade.WriteTag(path.c_str(), 0, meta, -1, store, abort), kAudioFileWriteFailed);
        EXPECT_EQ(facade.RemoveTag(path.c_str(), 0, -1, abort), kAudioFileFailed);
    }
    // No handler method ran, though both names end in ".fake".
    EXPECT_TRUE(log.calls.empty());
    // The real table blocks no more than the fake one on a FIFO named like an MP3.
    const std::string named_mp3 = folder.file("y.mp3");
    ASSERT_EQ(::mkfifo(named_mp3.c_str(), 0600), 0);
    EXPECT_EQ(real.ReadData(named_mp3.c_str(), 0, meta, -1, store, abort), kAudioFileFailed);
}

}  // namespace
