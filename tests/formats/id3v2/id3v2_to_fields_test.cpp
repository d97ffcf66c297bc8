/*
 * Tests ID3v2FramesToFields, which turns the frames of a parsed tag into named fields, covers and
 * binary items in a record, plus info entries about the tag. TagOf builds a tag of a chosen major
 * version from pairs of identifier and payload. The fixture reads each tag into a record and store
 * that persist between reads within one test. Each read replaces the record's fields but leaves
 * earlier info entries in place, so later checks see info from before, and some tests remove it
 * first.
 */
#include "formats/id3v2/id3v2_to_fields.h"

#include "formats/id3v2/id3v2_bytes.h"
#include "formats/id3v2/id3v2_exceptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace id3v2_bytes;

TID3v2Tag TagOf(int version, std::vector<std::pair<std::string, Bytes>> frames) {
    TID3v2Tag tag;
    tag.major_version = static_cast<uint8_t>(version);
    for (auto& [id, payload] : frames) {
        TID3v2Frame& frame = AppendID3v2Frame(tag);
        frame.identifier = ID3v2FrameId(id);
        frame.payload = std::move(payload);
    }
    return tag;
}

// Returns no values for an absent field, so a missing field compares equal to an empty list.
std::vector<std::string> Values(const meta_data::IMetaData_v2& record, const char* field) {
    std::vector<std::string> values;
    const size_t i = record.MetaFind(field);
    if (i == meta_data::npos)
        return values;
    for (size_t j = 0; j < record.MetaEnumValueCount(i); ++j) {
        values.emplace_back(record.MetaEnumValue(i, j));
    }
    return values;
}

// Names come in record order, which follows the first appearance of each field among the frames.
std::vector<std::string> Names(const meta_data::IMetaData_v2& record) {
    std::vector<std::string> names;
    for (size_t i = 0; i < record.MetaGetCount(); ++i) names.emplace_back(record.MetaEnumName(i));
    return names;
}

using V = std::vector<std::string>;

class ID3v2ToFieldsTest : public ::testing::Test {
protected:
    void Read(const TID3v2Tag& tag) { ID3v2FramesToFields(tag, record_, store_); }

    // Cover and binary bytes land in store_, while the record keeps their MD5s to find them.
    meta_data::SMetaData_v2 record_;
    meta_data::SMetaDataInMemoryStore store_;
};

TEST_F(ID3v2ToFieldsTest, TextAndUrlFrames) {
    // The field set here is gone after the read, while the info entry survives it.
    record_.MetaSet("OLD", "gone");
    record_.InfoSet("codec", "MP3");
    // Repeated frames add values to one field, an empty text frame adds none, and TYER and TDRC
    // both go to YEAR.
    Read(TagOf(3, {{"TIT2", B({0, 'A', 0, 'B'})},
                   {"TPE1", Utf8("x")},
                   {"TIT2", Latin("")},
                   {"TYER", Latin("2021")},
                   {"TDRC", Latin("2021-05-17")},
                   {"TORY", Latin("1999")},
                   {"WFED", Latin("http://feed")},
                   {"WOAR", S("http://artist/\xE9")},
                   {"TSSE", B({1, 0xFF, 0xFE, 'e', 0})}}));
    EXPECT_EQ(Names(record_), (V{"TITLE", "ARTIST", "YEAR", "ORIGYEAR", "PODCASTURL", "WWWARTIST",
                                 "ENCODERSETTINGS"}));
    EXPECT_EQ(Values(record_, "TITLE"), (V{"A", "B"}));
    EXPECT_EQ(Values(record_, "YEAR"), (V{"2021", "2021-05-17"}));
    EXPECT_EQ(Values(record_, "WWWARTIST"), V{"http://artist/\u00E9"});
    EXPECT_STREQ(record_.InfoGet("codec"), "MP3");
    // The one UTF-16 frame sets the encoding info, even though most frames are Latin.
    EXPECT_STREQ(record_.InfoGet("id3v2_character_encoding"), "UTF-16");
}

// A UTF-8 TCON leaves the info at the Latin of TRCK, while a UTF-8 TIT2 changes it.
TEST_F(ID3v2ToFieldsTest, EncodingInfoPrefersOrdinaryFrames) {
    Read(TagOf(4, {{"TRCK", Latin("3")}, {"TCON", Utf8("Rock")}}));
    EXPECT_STREQ(record_.InfoGet("id3v2_character_encoding"), "ISO-8859-1");
    Read(TagOf(4, {{"TRCK", Latin("3")}, {"TIT2", Utf8("t")}, {"TYER", Latin("1")}}));
    EXPECT_STREQ(record_.InfoGet("id3v2_character_encoding"), "UTF-8");
}

TEST_F(ID3v2ToFieldsTest, GenreForms) {
    // In ID3v2.3 a bare or bracketed number and a bracketed RX are references, a doubled bracket
    // escapes a literal one, and an unknown code or empty string gives nothing; the bare 200 is
    // outside the table and is kept as text.
    Read(TagOf(3, {{"TCON", B({0}) + Strings({"(17)", "17", "Rock", "(RX)", "((Live)", "(XY)",
                                              "200", "", ""})}}));
    // Values that map to the same name are all kept.
    EXPECT_EQ(Values(record_, "GENRE"), (V{"Rock", "Rock", "Rock", "Remix", "(Live)", "200"}));
    Read(
        TagOf(3, {{"TCON", Latin("(CR)")}, {"TCON", Latin("(148)")}, {"TCON", Latin("(0)Blues")}}));
    EXPECT_EQ(Values(record_, "GENRE"), (V{"Cover", "Blues"}));
}

// ID3v2.4 has no "(" references but the numbers and "(RX)" and "(CR)" that old taggers still
// write there: any other "(" begins the text, where ID3v2.3 (above) starts no genre with it.
TEST_F(ID3v2ToFieldsTest, GenreTextStartingWithAParenthesisInID3v24) {
    Read(TagOf(4, {{"TCON", B({3}) + Strings({"(Paren) genre", "(17)", "((Live)", "(XY)",
                                              "(4)(XY)Disco Inferno", "("})}}));
    // After a reference, the whole remaining text is kept as another value, including an unknown
    // bracketed code.
    EXPECT_EQ(Values(record_, "GENRE"),
              (V{"(Paren) genre", "Rock", "(Live)", "(XY)", "Disco", "(XY)Disco Inferno", "("}));
}

// ID3v2.3 references followed by a text that refines them: every reference and the text are
// values, as TagLib and mutagen read them; a text that repeats a referenced name adds nothing.
TEST_F(ID3v2ToFieldsTest, GenreReferencesWithRefinement) {
    const std::pair<const char*, V> cases[] = {
        {"(4)(17)Eurodisco", {"Disco", "Rock", "Eurodisco"}},
        {"(17)Rock", {"Rock"}},
        {"(17)(4)Rock", {"Rock", "Disco"}},
        {"(4)(17)", {"Disco", "Rock"}},
        {"(RX)(CR)Live Mix", {"Remix", "Cover", "Live Mix"}},
        {"(9)((Live)", {"Metal", "(Live)"}},
        {"(0)12", {"Blues", "Other"}},
        {"(148)(17)", {"Rock"}},
        {"(4)(XY)Disco Inferno", {"Disco"}},  // "(XY)" starts no genre, as on its own
        {"(17x)(4)", {"Rock"}},               // a number without ")" ends the string
        {"(4)(17", {"Disco", "Rock"}},
    };
    for (const auto& [text, genres] : cases) {
        SCOPED_TRACE(text);
        Read(TagOf(3, {{"TCON", Latin(text)}}));
        EXPECT_EQ(Values(record_, "GENRE"), genres);
    }
}

TEST_F(ID3v2ToFieldsTest, SpecialFrames) {
    // PCST sets PODCAST to 1 from its four zero bytes, and MVIN splits at the slash into number
    // and total.
    Read(TagOf(4, {{"TCMP", Latin("1")},
                   {"PCST", B({0, 0, 0, 0})},
                   {"MVIN", Latin("3/12")},
                   {"TIPL", B({0}) + Strings({"producer", "A", "mixer", "B"})},
                   {"IPLS", B({0}) + Strings({"x", "y"})},
                   {"TMCL", B({3}) + Strings({"guitar", "J\u00F6rg"})}}));
    EXPECT_EQ(Values(record_, "COMPILATION"), V{"1"});
    EXPECT_EQ(Values(record_, "PODCAST"), V{"1"});
    EXPECT_EQ(Values(record_, "MOVEMENT"), V{"3"});
    EXPECT_EQ(Values(record_, "MOVEMENTTOTAL"), V{"12"});
    // TIPL and IPLS both join their pairs as role:name; into one value per frame, and TMCL does
    // the same into MUSICIANCREDITS.
    EXPECT_EQ(Values(record_, "INVOLVEDPEOPLE"), (V{"producer:A;mixer:B;", "x:y;"}));
    EXPECT_EQ(Values(record_, "MUSICIANCREDITS"), V{"guitar:J\u00F6rg;"});
    // Without a slash MVIN gives no total.
    Read(TagOf(4, {{"MVIN", Latin("3")}}));
    EXPECT_EQ(Values(record_, "MOVEMENT"), V{"3"});
    EXPECT_FALSE(record_.MetaExists("MOVEMENTTOTAL"));
}

TEST_F(ID3v2ToFieldsTest, UserDefinedFrames) {
    // Table descriptions map to fields in any case and merge into one field, other descriptions
    // become field names as written with each later string a value, and a TXXX with only a
    // description or an empty one adds nothing.
    Read(TagOf(3, {{"TXXX", B({0}) + Strings({"MusicBrainz Album Id", "id1"})},
                   {"TXXX", B({0}) + Strings({"MUSICBRAINZ ALBUM ID", "id2"})},
                   {"TXXX", B({0}) + Strings({"MOOD_X", "a", "b"})},
                   {"TXXX", Latin("only a description")},
                   {"TXXX", B({0}) + Strings({"", "value"})},
                   {"WXXX", B({1, 0xFF, 0xFE, 'S', 0, 0, 0}) + S("http://shop")},
                   {"WXXX", B({0}) + Strings({"", "http://plain"})}}));
    // WXXX becomes WWW, a space and its description, or WWW alone when the description is empty.
    EXPECT_EQ(Names(record_), (V{"MUSICBRAINZ_ALBUMID", "MOOD_X", "WWW S", "WWW"}));
    EXPECT_EQ(Values(record_, "MUSICBRAINZ_ALBUMID"), (V{"id1", "id2"}));
    EXPECT_EQ(Values(record_, "MOOD_X"), (V{"a", "b"}));
    EXPECT_EQ(Values(record_, "WWW S"), V{"http://shop"});
    EXPECT_EQ(Values(record_, "WWW"), V{"http://plain"});
}

TEST_F(ID3v2ToFieldsTest, CommentsAndLyrics) {
    // COMM skips its three-byte language: an empty description gives COMMENT, any other gives
    // COMMENT plus the description, and a frame with no terminator after the description is
    // dropped. USLT keeps language, description and text joined by |, and a zero language reads as
    // eng.
    Read(TagOf(3, {{"COMM", B({0}) + Strings({"deu", "x"})},
                   {"COMM", B({0}) + Strings({"engiTunNORM", " 0000"})},
                   {"COMM", B({1}) + S("eng") + B({0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 't', 0})},
                   {"COMM", Latin("engno terminator")},
                   {"USLT", B({0, 0, 0, 0}) + Strings({"d", "t"})},
                   {"USLT", B({0}) + Strings({"jpn", "line1\nline2"})}}));
    EXPECT_EQ(Values(record_, "COMMENT"), V{"x"});
    EXPECT_EQ(Values(record_, "COMMENT iTunNORM"), V{" 0000"});
    EXPECT_EQ(Values(record_, "COMMENT d"), V{"t"});
    EXPECT_EQ(Values(record_, "UNSYNCEDLYRICS"), (V{"eng|d|t", "jpn||line1\nline2"}));
}

TEST_F(ID3v2ToFieldsTest, Pictures) {
    const Bytes jpeg = B({0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8});
    // The second string holds the picture type byte and then the description; the literal is split
    // so that the hex escape stops before the B.
    Read(TagOf(3, {{"APIC", B({0}) +
                                Strings({"image/jpeg",
                                         "\x04"
                                         "Back",
                                         ""}) +
                                jpeg},
                   {"APIC", B({0}) + Strings({"image/png", "\x03", ""}) + B({1, 2, 3})}}));
    ASSERT_EQ(record_.CoverGetCount(), 1u);  // the second holds fewer than 11 picture bytes
    std::shared_ptr<meta_data::IMetaDataCover> cover;
    record_.CoverGet(0, cover);
    EXPECT_STREQ(cover->GetMimeType(), "image/jpeg");
    EXPECT_STREQ(cover->GetDescription(), "Back");
    EXPECT_EQ(cover->GetType(), 4u);
    EXPECT_EQ(cover->GetSize(), jpeg.size());
    // Picture bytes are fetched from the store by MD5, since the cover holds only their
    // description.
    const auto data = store_.GetCoverData(cover->GetMD5());
    ASSERT_TRUE(data != nullptr);
    EXPECT_EQ(Bytes(data->GetData(), data->GetData() + data->GetSize()), jpeg);

    // ID3v2.2 PIC: three-letter image format.
    meta_data::SMetaData_v2 record;
    // Under major version 2 the frame is parsed with a three-letter format in place of a MIME
    // string, and that format reads as image/ followed by the letters.
    ID3v2FramesToFields(TagOf(2, {{"APIC", B({1}) + S("PNG") + B({3, 0xFF, 0xFE, 0, 0}) + jpeg}}),
                        record, store_);
    ASSERT_EQ(record.CoverGetCount(), 1u);
    record.CoverGet(0, cover);
    EXPECT_STREQ(cover->GetMimeType(), "image/PNG");
    EXPECT_EQ(cover->GetType(), 3u);

    // An APIC payload holding no more than a MIME string throws exception_id3v2 rather than being
    // skipped.
    EXPECT_THROW(Read(TagOf(3, {{"APIC", Latin("image/png")}})), exception_id3v2);
    EXPECT_THROW(Read(TagOf(3, {{"APIC", Latin("image/jpeg-no-terminator")}})), exception_id3v2);
}

TEST_F(ID3v2ToFieldsTest, UnknownFramesAreListed) {
    Read(TagOf(4, {{"PRIV", Strings({"x", "data"})},
                   {"GEOB", B({0, 1})},
                   {"PRIV", Strings({"", "d"})},
                   {"TIT2", Latin("t")}}));
    // Frames that are not read are listed in order, PRIV with its owner in parentheses unless the
    // owner is empty, while known frames beside them are still read.
    EXPECT_STREQ(record_.InfoGet("id3v2_unknown_frames"), "PRIV (x), GEOB, PRIV");
    EXPECT_EQ(Values(record_, "TITLE"), V{"t"});

    // Frames kept as found (encrypted, or not inflating) are listed and never read as values,
    // whatever their identifier; a bad encoding byte in them fails nothing.
    TID3v2Tag kept = TagOf(4, {{"TPE1", B({9, 'x'})}, {"PRIV", Strings({"owner", "d"})}});
    // Giving each frame a stored form makes it a frame kept as found.
    for (auto& frame : kept.frames) frame.stored = TID3v2StoredForm{4, 0, 0x04};
    // Info survives reads, so the earlier list is removed to see only this read's list.
    record_.InfoRemove("id3v2_unknown_frames");
    Read(kept);
    EXPECT_STREQ(record_.InfoGet("id3v2_unknown_frames"), "TPE1, PRIV");
    EXPECT_TRUE(Names(record_).empty());
}

TEST_F(ID3v2ToFieldsTest, FailuresKeepWhatWasRead) {
    // The bad encoding byte of TPE1 throws parseError and stops the read: TITLE, read before it,
    // stays, and TALB is never reached.
    EXPECT_THROW(
        Read(TagOf(3, {{"TIT2", Latin("a")}, {"TPE1", B({9, 'x'})}, {"TALB", Latin("b")}})),
        id3parser::parseError);
    EXPECT_EQ(Names(record_), V{"TITLE"});
}

}  // namespace
