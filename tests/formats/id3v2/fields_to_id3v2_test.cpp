#include "formats/id3v2/fields_to_id3v2.h"

#include "core/stream_memory.h"
#include "formats/id3v2/id3v2_bytes.h"
#include "formats/id3v2/id3v2_codec.h"
#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_text.h"
#include "formats/id3v2/id3v2_to_fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace id3v2_bytes;
using FrameList = std::vector<std::pair<std::string, Bytes>>;

constexpr int32_t kV24Utf8 = 3;
constexpr int32_t kV23Utf16 = 1;
constexpr int32_t kV23Latin = 0;

FrameList Frames(const TID3v2Tag& tag) {
    FrameList frames;
    for (const auto& frame : tag.frames) {
        frames.emplace_back(ID3v2FrameIdText(frame.identifier), frame.payload);
    }
    return frames;
}

void AddFrame(TID3v2Tag& tag, const char* id, const Bytes& payload) {
    TID3v2Frame& frame = AppendID3v2Frame(tag);
    frame.identifier = ID3v2FrameId(id);
    frame.payload = payload;
}

Bytes Utf16(std::u16string_view text) {
    Bytes out = B({0xFF, 0xFE});
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    return out + B({0, 0});
}

class FieldsToID3v2Test : public ::testing::Test {
protected:
    FrameList Write(int32_t type) {
        TID3v2Tag tag;
        FieldsToID3v2FramesAs(type, tag, record_, store_);
        return Frames(tag);
    }

    void Add(const char* name, std::initializer_list<const char*> values) {
        for (const char* value : values) record_.MetaAdd(name, value);
    }

    meta_data::SMetaData_v2 record_;
    meta_data::SMetaDataInMemoryStore store_;
};

TEST_F(FieldsToID3v2Test, TextEncodingFollowsTheSetting) {
    Add("TITLE", {"D\u00E9j\u00E0"});
    EXPECT_EQ(Write(kV23Latin), (FrameList{{"TIT2", B({0, 'D', 0xE9, 'j', 0xE0, 0})}}));
    EXPECT_EQ(Write(kV23Utf16), (FrameList{{"TIT2", B({1}) + Utf16(u"D\u00E9j\u00E0")}}));
    EXPECT_EQ(Write(kV24Utf8), (FrameList{{"TIT2", Utf8("D\u00E9j\u00E0") + B({0})}}));
    record_.MetaSet("TITLE", "A");
    record_.MetaAdd("TITLE", "B");
    EXPECT_EQ(Write(kV24Utf8), (FrameList{{"TIT2", B({3, 'A', 0, 'B', 0})}}));
}

TEST_F(FieldsToID3v2Test, TextThatLatin1CannotHoldIsNotLost) {
    Add("TITLE", {"\u65E5\u672C \u20AC"});
    EXPECT_EQ(Write(kV23Latin), (FrameList{{"TIT2", B({1}) + Utf16(u"\u65E5\u672C \u20AC")}}));
    // Numbers and dates are ISO-8859-1 in every setting, unless their text needs more.
    record_.MetaRemoveAll();
    Add("TRACK", {"3/12"});
    Add("YEAR", {"\u0662\u0660\u0662\u0661"});
    for (int32_t type : {kV23Latin, kV23Utf16, kV24Utf8}) {
        const FrameList frames = Write(type);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0], (std::pair<std::string, Bytes>{"TRCK", Latin("3/12") + B({0})}));
        EXPECT_EQ(frames[1].second[0], type == kV24Utf8 ? 3 : 1) << "setting " << type;
    }
    // The picture description likewise; the mime type stays ISO-8859-1.
    record_.MetaRemoveAll();
    auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
    cover->SetDescription("\u5C01\u9762");
    cover->SetMimeType("image/png");
    cover->SetType(3);
    auto data = std::make_shared<meta_data::SMetaDataCoverData>();
    const Bytes png = B({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0});
    data->SetData(png.data(), png.size());
    record_.CoverAdd(cover, data, store_);
    EXPECT_EQ(Write(kV24Utf8), (FrameList{{"APIC", B({3}) + S("image/png") + B({0, 3}) +
                                                       S("\u5C01\u9762") + B({0}) + png}}));
    cover->SetDescription("Front");
    EXPECT_EQ(Write(kV24Utf8),
              (FrameList{{"APIC", Latin("image/png") + B({0, 3}) + S("Front") + B({0}) + png}}));
}

TEST_F(FieldsToID3v2Test, UnknownSettingFailsAtTheFirstTextFrame) {
    Add("TITLE", {"x"});
    EXPECT_THROW(Write(7), id3parser::writeError);
    EXPECT_THROW(Write(2), id3parser::writeError);
}

TEST_F(FieldsToID3v2Test, StepsDecideTheFrameOrder) {
    Add("TITLE", {"t"});
    Add("MY FIELD", {"m"});
    Add("ALBUM", {"a"});
    Add("ARTIST", {"r"});
    Add("ACOUSTID_ID", {"id"});
    Add("WWW Shop", {"http://one", "http://two"});
    Add("replaygain_track_gain", {"-6.50 dB"});
    std::vector<std::string> ids;
    for (const auto& [id, payload] : Write(kV24Utf8)) ids.push_back(id);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"TALB", "TPE1", "TIT2", "TXXX", "TXXX", "WXXX", "TXXX"}));
    const FrameList frames = Write(kV24Utf8);
    EXPECT_EQ(frames[3].second, B({3}) + Strings({"MY FIELD", "m", ""}));
    EXPECT_EQ(frames[4].second, B({3}) + Strings({"Acoustid Id", "id", ""}));
    EXPECT_EQ(frames[5].second, B({3}) + Strings({"Shop", "http://one"}));
    EXPECT_EQ(frames[6].second, B({3}) + Strings({"replaygain_track_gain", "-6.50 dB", ""}));
}

TEST_F(FieldsToID3v2Test, VersionOnlySteps) {
    Add("MOOD", {"Calm"});
    Add("DATE", {"1705"});
    Add("INVOLVEDPEOPLE", {"producer:A;mixer:B;"});
    Add("ORIGYEAR", {"1999"});
    EXPECT_EQ(Write(kV23Utf16), (FrameList{{"TDAT", Latin("1705") + B({0})},
                                           {"IPLS", B({1}) + Utf16(u"producer") + Utf16(u"A") +
                                                        Utf16(u"mixer") + Utf16(u"B")},
                                           {"TORY", B({1}) + Utf16(u"1999")},
                                           {"TXXX", B({1}) + Utf16(u"MOOD") + Utf16(u"Calm")}}));
    EXPECT_EQ(Write(kV24Utf8),
              (FrameList{{"TIPL", B({3}) + Strings({"producer", "A", "mixer", "B", ""})},
                         {"TMOO", Utf8("Calm") + B({0})},
                         {"TDOR", Utf8("1999") + B({0})},
                         {"TXXX", B({3}) + Strings({"DATE", "1705", ""})}}));
}

// ID3v2.3 takes four digits in TYER; the rest of an ID3v2.4 timestamp goes into TDAT and TIME
// unless the record has those fields itself. ID3v2.4 takes every value whole.
TEST_F(FieldsToID3v2Test, YearAsID3v23Frames) {
    const auto latin = [](const char* text) { return Latin(text) + B({0}); };
    struct Case {
        std::vector<std::pair<const char*, const char*>> fields;
        FrameList expected;
    };
    const Case cases[] = {
        {{{"YEAR", "2011"}}, {{"TYER", latin("2011")}}},
        {{{"YEAR", "2011-05"}}, {{"TYER", latin("2011")}}},
        {{{"YEAR", "2011-05-06"}}, {{"TYER", latin("2011")}, {"TDAT", latin("0605")}}},
        {{{"YEAR", "2011-05-06T07:08:09"}},
         {{"TYER", latin("2011")}, {"TDAT", latin("0605")}, {"TIME", latin("0708")}}},
        {{{"YEAR", "2011-05-06 07:08"}}, {{"TYER", latin("2011")}, {"TDAT", latin("0605")}}},
        {{{"YEAR", "2011-5-6"}}, {{"TYER", latin("2011")}}},
        {{{"YEAR", "20110506"}}, {{"TYER", latin("2011")}}},
        {{{"YEAR", "May 2011"}}, {{"TYER", latin("May 2011")}}},
        {{{"YEAR", "201"}}, {{"TYER", latin("201")}}},
        // Every value is cut; the first one gives day and time.
        {{{"YEAR", "2011-05-06"}, {"YEAR", "2012-01-02"}},
         {{"TYER", Latin("2011") + B({0}) + S("2012") + B({0})}, {"TDAT", latin("0605")}}},
        // The record's own DATE and TIME fields win (DATE as TDAT, TIME as TXXX).
        {{{"YEAR", "2011-05-06T07:08"}, {"DATE", "3112"}, {"time", "noon"}},
         {{"TDAT", latin("3112")},
          {"TYER", latin("2011")},
          {"TXXX", B({0}) + Strings({"time", "noon", ""})}}},
    };
    for (const Case& c : cases) {
        record_.MetaRemoveAll();
        for (const auto& [name, value] : c.fields) record_.MetaAdd(name, value);
        EXPECT_EQ(Write(kV23Latin), c.expected) << c.fields[0].second;
        const FrameList v24 = Write(kV24Utf8);
        ASSERT_FALSE(v24.empty());
        const auto tdrc = std::find_if(v24.begin(), v24.end(),
                                       [](const auto& frame) { return frame.first == "TDRC"; });
        ASSERT_NE(tdrc, v24.end());
        EXPECT_EQ(tdrc->second[0], 0);
        EXPECT_EQ(GetID3v2TextValue(tdrc->second, 0), c.fields[0].second);
    }
}

// Languages that the record cannot hold come back from the tag being replaced: a comment, or
// lyrics without a language of their own, take the language of an old frame with the same
// description and text (compared as text, whatever either frame's encoding), each old frame
// once. Lyrics that name their language keep it.
TEST_F(FieldsToID3v2Test, RebuildKeepsTheLanguagesOfTheOldFrames) {
    TID3v2Tag old;
    const auto add = [&](const char* id, const Bytes& payload) {
        TID3v2Frame& frame = AppendID3v2Frame(old);
        frame.identifier = ID3v2FrameId(id);
        frame.payload = payload;
    };
    add("COMM", B({3}) + S("deu") + Strings({"desc", "x"}));
    add("COMM", B({1}) + S("fra") + Utf16(u"") + Utf16(u"y"));
    add("COMM", B({0}) + S("deu") + Strings({"", "y"}));
    add("COMM", B({0}) + S("ita") + Strings({"", "old text"}));
    add("COMM", B({9}) + S("nld") + Strings({"", "z"}));  // no valid encoding: lends nothing
    add("COMM", B({0, 'n'}));                             // cut short: lends nothing
    add("USLT", B({3}) + S("deu") + Strings({"", "words"}));
    add("USLT", B({3}) + S("fra") + Strings({"", "words"}));
    add("PRIV", S("owner") + B({0, 1}));
    Add("COMMENT desc", {"x"});
    Add("COMMENT", {"y", "y", "z", "new text"});
    Add("UNSYNCEDLYRICS", {"words", "eng||words"});

    TID3v2Tag tag;
    RebuildID3v2FramesAs(kV24Utf8, tag, old, record_, store_);
    // Frame ids, with the language of comments and lyrics.
    const auto languages = [](const TID3v2Tag& written) {
        std::vector<std::string> result;
        for (const auto& [id, payload] : Frames(written)) {
            const bool text = id == "COMM" || id == "USLT";
            result.push_back(text ? id + ":" + std::string(payload.begin() + 1, payload.begin() + 4)
                                  : id);
        }
        return result;
    };
    EXPECT_EQ(languages(tag),
              (std::vector<std::string>{"COMM:deu", "COMM:fra", "COMM:deu", "COMM:eng", "COMM:eng",
                                        "USLT:deu", "USLT:eng", "PRIV"}));
    // Without the old tag every language is the default, as before.
    tag.frames.clear();
    FieldsToID3v2FramesAs(kV24Utf8, tag, record_, store_);
    EXPECT_EQ(languages(tag),
              (std::vector<std::string>{"COMM:eng", "COMM:eng", "COMM:eng", "COMM:eng", "COMM:eng",
                                        "USLT:eng", "USLT:eng"}));
}

// Reading names each comment's language beside the fields; a copy of that record written into
// another tag (no old frames to lend) gives every comment its language back, also with a tab, a
// line break and a backslash in description and text. The record's languages come before an
// old frame's.
TEST_F(FieldsToID3v2Test, CommentLanguagesTravelWithTheRecord) {
    TID3v2Tag read;
    const auto add = [](TID3v2Tag& tag, const Bytes& payload) {
        TID3v2Frame& frame = AppendID3v2Frame(tag);
        frame.identifier = ID3v2FrameId("COMM");
        frame.payload = payload;
    };
    add(read, B({3}) + S("deu") + Strings({"", "Hallo"}));
    add(read, B({3}) + S("fra") + Strings({"a\tb\\", "ligne\nsuivante"}));
    add(read, B({3}) + S("ita") + Strings({"", ""}));             // no value: nothing to carry
    add(read, B({3}) + B({'e', 0, 'g'}) + Strings({"", "odd"}));  // no language code
    meta_data::SMetaData_v2 copy;
    ID3v2FramesToFields(read, copy, store_);
    EXPECT_EQ(copy.MetaFind("COMMENT deu"), meta_data::npos) << "no field names a language";
    const std::vector<ID3v2CommentLanguage> carried = ID3v2CommentLanguages(copy);
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[1].description, "a\tb\\");
    EXPECT_EQ(carried[1].text, "ligne\nsuivante");
    // A second read into the same record starts afresh.
    ID3v2FramesToFields(read, copy, store_);
    EXPECT_EQ(ID3v2CommentLanguages(copy).size(), 2u);

    const auto languages = [](const TID3v2Tag& written) {
        std::vector<std::string> result;
        for (const auto& [id, payload] : Frames(written))
            result.push_back(std::string(payload.begin() + 1, payload.begin() + 4));
        return result;
    };
    TID3v2Tag written;
    FieldsToID3v2FramesAs(kV24Utf8, written, copy, store_);
    EXPECT_EQ(languages(written), (std::vector<std::string>{"deu", "eng", "fra"}));

    TID3v2Tag old;
    add(old, B({3}) + S("nld") + Strings({"", "Hallo"}));
    written.frames.clear();
    RebuildID3v2FramesAs(kV24Utf8, written, old, copy, store_);
    EXPECT_EQ(languages(written), (std::vector<std::string>{"deu", "eng", "fra"}));
}

// Text frames kept from an ID3v2.4 tag (no field of the record replaces them) take UTF-16 when the
// tag is written as ID3v2.3, which has neither UTF-8 nor UTF-16BE: string for string, an empty one
// and a last one without terminator included. An ID3v2.4 save, and frames of other kinds, keep
// their bytes.
TEST_F(FieldsToID3v2Test, KeptTextFramesOfID3v24TakeAnEncodingID3v23Knows) {
    const Bytes be = B({2, 0, 'a', 0, 0, 0, 0, 0x59, 0x1C});  // "a", "", U+591C (no terminator)
    struct Case {
        const char* id;
        Bytes payload;
        Bytes as_id3v23;
    };
    const Case cases[] = {
        {"TPRO", Utf8("a\u00E9") + B({0, 0}) + S("b"),
         B({1}) + Utf16(u"a\u00E9") + Utf16(u"") + B({0xFF, 0xFE, 'b', 0})},
        {"TPRO", be, B({1}) + Utf16(u"a") + Utf16(u"") + B({0xFF, 0xFE, 0x1C, 0x59})},
        {"TXXX", Utf8("") + B({0}) + S("x") + B({0}), B({1}) + Utf16(u"") + Utf16(u"x")},
        {"WXXX", Utf8("d\u00E9") + B({0}), B({1}) + Utf16(u"d\u00E9")},
        {"TPRO", Latin("a") + B({0}), Latin("a") + B({0})},
        {"TPRO", Utf8(""), B({1})},
        {"GEOB", Utf8("a") + B({0}), Utf8("a") + B({0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + ", case " + std::to_string(&c - cases));
        TID3v2Tag old;
        old.major_version = 4;
        AddFrame(old, c.id, c.payload);
        for (const int32_t type : {kV23Utf16, kV23Latin, kV24Utf8}) {
            TID3v2Tag tag;
            RebuildID3v2FramesAs(type, tag, old, record_, store_);
            EXPECT_EQ(Frames(tag), (FrameList{{c.id, type == kV24Utf8 ? c.payload : c.as_id3v23}}));
        }
    }
}

// TIME is no frame the mapping reads, so an old one stays through a rewrite, unless the year
// writes a TIME of its own.
TEST_F(FieldsToID3v2Test, RebuildReplacesAnOldTimeOnlyWithANewOne) {
    TID3v2Tag old;
    for (const char* id : {"TYER", "TIME", "PRIV"}) {
        TID3v2Frame& frame = AppendID3v2Frame(old);
        frame.identifier = ID3v2FrameId(id);
        frame.payload = Latin("0102") + B({0});
    }
    const auto ids = [&](const char* year) {
        record_.MetaSet("YEAR", year);
        TID3v2Tag tag;
        RebuildID3v2FramesAs(kV23Utf16, tag, old, record_, store_);
        std::vector<std::string> result;
        for (const auto& [id, payload] : Frames(tag)) {
            result.push_back(id + ":" + GetID3v2TextValue(payload, 0));
        }
        return result;
    };
    EXPECT_EQ(ids("2011-05-06T07:08"),
              (std::vector<std::string>{"TYER:2011", "TDAT:0605", "TIME:0708", "PRIV:0102"}));
    EXPECT_EQ(ids("2011"), (std::vector<std::string>{"TYER:2011", "TIME:0102", "PRIV:0102"}));
}

// A rewrite of an ID3v2.3 tag writes the date its record holds. Read back and saved with another
// field, every date stays as it was: TYER, TDAT and TIME, and a TDRC frame another tagger wrote
// beside TYER (byte for byte). A year without the DATE field the file's TDAT gave is the whole
// date: the day and time it has, or none, the old TDAT and TIME gone with the old day.
TEST_F(FieldsToID3v2Test, RebuildWritesTheDateTheRecordHolds) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Bytes>> old;
        std::vector<const char*> years;  // none: the year as read
        bool keep_date;                  // whether the DATE field read stays
        std::vector<std::string> frames;
    };
    const Bytes tdrc_utf16 = B({1}) + Utf16(u"2018-07-01");
    const auto text = [](const char* value) { return Latin(value) + B({0}); };
    const std::vector<std::pair<const char*, Bytes>> dated = {
        {"TYER", text("2019")}, {"TDAT", text("1503")}, {"TIME", text("1020")}};
    const std::vector<std::pair<const char*, Bytes>> both = {
        {"TDRC", tdrc_utf16}, {"TYER", text("2019")}, {"TDAT", text("1503")}};
    const Case cases[] = {
        {"saved as read", dated, {}, true, {"TDAT:1503", "TYER:2019", "TIME:1020"}},
        {"a day typed", dated, {"2021-06-01"}, false, {"TYER:2021", "TDAT:0106"}},
        {"a time typed",
         dated,
         {"2021-06-01T08:09"},
         false,
         {"TYER:2021", "TDAT:0106", "TIME:0809"}},
        {"a year typed", dated, {"2022"}, false, {"TYER:2022"}},
        {"the year emptied", dated, {nullptr}, false, {}},
        {"a TIME without a day stays",
         {{"TYER", text("2019")}, {"TIME", text("1020")}},
         {},
         false,
         {"TYER:2019", "TIME:1020"}},
        {"TDRC beside TYER saved as read",
         both,
         {},
         true,
         {"TDAT:1503", "TDRC:2018-07-01", "TYER:2019"}},
        {"TDRC beside TYER, a year typed", both, {"2022"}, false, {"TYER:2022"}},
        {"TDRC beside TYER, its date alone left",
         both,
         {"2018-07-01"},
         false,
         {"TYER:2018", "TDAT:0107"}},
        {"TDRC alone", {{"TDRC", tdrc_utf16}}, {}, true, {"TYER:2018", "TDAT:0107"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2Tag old;
        old.major_version = 3;
        for (const auto& [id, payload] : c.old) AddFrame(old, id, payload);
        meta_data::SMetaData_v2 record;
        ID3v2FramesToFields(old, record, store_);
        record.MetaSet("COMMENT", "Saved");
        if (!c.years.empty()) {
            record.MetaRemove("YEAR");
            for (const char* year : c.years) {
                if (year != nullptr)
                    record.MetaAdd("YEAR", year);
            }
        }
        if (!c.keep_date)
            record.MetaRemove("DATE");
        TID3v2Tag tag;
        RebuildID3v2FramesAs(kV23Latin, tag, old, record, store_);
        std::vector<std::string> written;
        for (const TID3v2Frame& frame : tag.frames) {
            const std::string id = ID3v2FrameIdText(frame.identifier);
            if (id == "COMM")
                continue;
            written.push_back(id + ":" + GetID3v2TextValue(frame.payload, 0));
            if (id == "TDRC")
                EXPECT_EQ(frame.payload, tdrc_utf16) << "TDRC as it was";
        }
        EXPECT_EQ(written, c.frames);
    }
}

// An ID3v2.3 date (TYER "2011", TDAT "0605", maybe TIME "0708") saved as ID3v2.4 keeps its day in
// TDRC, where every reader looks, instead of in a TXXX:DATE; the old TIME then joins it and is
// not carried over. Any other year or date is written as before, and ID3v2.3 is not touched.
TEST_F(FieldsToID3v2Test, ID3v23DateSavedAsID3v24) {
    struct Case {
        std::vector<const char*> years;
        std::vector<const char*> dates;
        const char* old_time;  // the old tag's TIME frame, if any
        std::vector<std::string> v24;
    };
    const Case cases[] = {
        {{"2011"}, {"0605"}, nullptr, {"TDRC:2011-05-06"}},
        {{"2011"}, {"0605"}, "0708", {"TDRC:2011-05-06T07:08"}},
        {{"2011"}, {"0605"}, "2460", {"TDRC:2011-05-06", "TIME:2460"}},
        {{"2012"}, {"2902"}, nullptr, {"TDRC:2012-02-29"}},
        {{"2011", "2012"}, {"0605"}, nullptr, {"TDRC:2011-05-06|2012"}},
        {{"2011"}, {"2902"}, "0708", {"TDRC:2011", "TXXX:DATE|2902", "TIME:0708"}},
        {{"2011"}, {"3104"}, nullptr, {"TDRC:2011", "TXXX:DATE|3104"}},
        {{"2011"}, {"0013"}, nullptr, {"TDRC:2011", "TXXX:DATE|0013"}},
        {{"2011"}, {"605"}, nullptr, {"TDRC:2011", "TXXX:DATE|605"}},
        {{"2011"}, {"0605", "0706"}, nullptr, {"TDRC:2011", "TXXX:DATE|0605|0706"}},
        {{"2011-05"}, {"0605"}, nullptr, {"TDRC:2011-05", "TXXX:DATE|0605"}},
        {{}, {"0605"}, "0708", {"TXXX:DATE|0605", "TIME:0708"}},
    };
    const auto text = [](const TID3v2Frame& frame) {
        std::string values;
        const size_t count = CountID3v2TextValues(frame.payload);
        for (size_t i = 0; i < count; ++i) {
            const std::string value = GetID3v2TextValue(frame.payload, i);
            if (!value.empty())
                values += (values.empty() ? "" : "|") + value;
        }
        return ID3v2FrameIdText(frame.identifier) + ":" + values;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dates[0] + std::string(" ") + (c.old_time ? c.old_time : "-"));
        record_.MetaRemoveAll();
        for (const char* year : c.years) record_.MetaAdd("YEAR", year);
        for (const char* date : c.dates) record_.MetaAdd("DATE", date);
        TID3v2Tag old;
        if (c.old_time != nullptr) {
            TID3v2Frame& time = AppendID3v2Frame(old);
            time.identifier = ID3v2FrameId("TIME");
            time.payload = Latin(c.old_time);
        }
        TID3v2Tag tag;
        RebuildID3v2FramesAs(kV24Utf8, tag, old, record_, store_);
        std::vector<std::string> written;
        for (const TID3v2Frame& frame : tag.frames) written.push_back(text(frame));
        EXPECT_EQ(written, c.v24);
    }
    // ID3v2.3 keeps the frames it has.
    record_.MetaRemoveAll();
    Add("YEAR", {"2011"});
    Add("DATE", {"0605"});
    TID3v2Tag old;
    TID3v2Frame& time = AppendID3v2Frame(old);
    time.identifier = ID3v2FrameId("TIME");
    time.payload = Latin("0708");
    TID3v2Tag tag;
    RebuildID3v2FramesAs(kV23Latin, tag, old, record_, store_);
    std::vector<std::string> written;
    for (const TID3v2Frame& frame : tag.frames) written.push_back(text(frame));
    EXPECT_EQ(written, (std::vector<std::string>{"TDAT:0605", "TYER:2011", "TIME:0708"}));
}

// Reading puts the time of a TIME frame beside the fields; a write into a tag without a TIME
// frame gives the date that time back (a TIME frame beside the day in ID3v2.3, the time of TDRC
// in ID3v2.4); a TIME frame the old tag has stays the time.
TEST_F(FieldsToID3v2Test, TheTimeOfADateTravelsWithTheRecord) {
    TID3v2Tag read;
    read.major_version = 3;
    for (const auto& [id, text] : {std::pair{"TYER", "2011"},
                                   {"TDAT", "0605"},
                                   {"TIME", "2460"},
                                   {"TIME", "0708"},
                                   {"TIME", "0102"}}) {
        TID3v2Frame& frame = AppendID3v2Frame(read);
        frame.identifier = ID3v2FrameId(id);
        frame.payload = Latin(text) + B({0});
    }
    meta_data::SMetaData_v2 record;
    ID3v2FramesToFields(read, record, store_);
    EXPECT_STREQ(record.InfoGet(kInfoID3v2Time), "0708") << "the first valid time";
    EXPECT_STREQ(record.InfoGet("id3v2_unknown_frames"), "TIME, TIME, TIME");

    struct Case {
        int32_t type;
        const char* old_time;  // the old tag's TIME frame, if any
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {kV24Utf8, nullptr, {"TDRC:2011-05-06T07:08"}},
        {kV23Latin, nullptr, {"TDAT:0605", "TYER:2011", "TIME:0708"}},
        {kV24Utf8, "0102", {"TDRC:2011-05-06T01:02"}},
        {kV23Latin, "0102", {"TDAT:0605", "TYER:2011", "TIME:0102"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.old_time ? c.old_time : " without TIME"));
        TID3v2Tag old;
        if (c.old_time != nullptr)
            AddFrame(old, "TIME", Latin(c.old_time) + B({0}));
        TID3v2Tag tag;
        RebuildID3v2FramesAs(c.type, tag, old, record, store_);
        std::vector<std::string> written;
        for (const TID3v2Frame& frame : tag.frames)
            written.push_back(ID3v2FrameIdText(frame.identifier) + ":" +
                              GetID3v2TextValue(frame.payload, 0));
        EXPECT_EQ(written, c.frames);
    }
    // A year without a day takes no time.
    record.MetaRemove("DATE");
    TID3v2Tag tag;
    FieldsToID3v2FramesAs(kV23Latin, tag, record, store_);
    EXPECT_EQ(Frames(tag), (FrameList{{"TYER", Latin("2011") + B({0})}}));
}

TEST_F(FieldsToID3v2Test, Comments) {
    Add("COMMENT", {"x"});
    Add("COMMENT itunnorm", {"y"});
    Add("COMMENT  My Note", {"z"});
    Add("COMMENT iTunPGAP", {"1"});
    EXPECT_EQ(Write(kV23Utf16),
              (FrameList{{"COMM", B({1}) + S("eng") + Utf16(u"") + Utf16(u"x")},
                         {"COMM", B({0}) + S("eng") + Strings({"iTunNORM", "y", "", ""})},
                         {"COMM", B({1}) + S("eng") + Utf16(u"My Note") + Utf16(u"z")},
                         {"COMM", B({0}) + S("eng") + Strings({"iTunPGAP", "1", "", "", ""})}}));
    // In ID3v2.4 a zero separates values: the iTunes comments end with one terminator.
    EXPECT_EQ(Write(kV24Utf8),
              (FrameList{{"COMM", B({3}) + S("eng") + Strings({"", "x", ""})},
                         {"COMM", B({0}) + S("eng") + Strings({"iTunNORM", "y", ""})},
                         {"COMM", B({3}) + S("eng") + Strings({"My Note", "z", ""})},
                         {"COMM", B({0}) + S("eng") + Strings({"iTunPGAP", "1", ""})}}));
}

TEST_F(FieldsToID3v2Test, SpecialForms) {
    Add("MOVEMENT", {"2"});
    Add("MOVEMENTTOTAL", {"5"});
    Add("UNSYNCEDLYRICS", {"deu||Text", "a|b", "jpn|d|l1|l2"});
    Add("COMPILATION", {"1", "0", "x"});
    Add("PODCAST", {"0", "1"});
    Add("MUSICIANCREDITS", {"no pairs"});
    EXPECT_EQ(Write(kV24Utf8), (FrameList{{"TCMP", B({0, '1', 0})},
                                          {"TCMP", B({0, '0', 0})},
                                          {"TCMP", B({0, '0', 0})},
                                          {"PCST", B({0, 0, 0, 0})},
                                          {"TMCL", Bytes{}},
                                          {"USLT", B({3}) + S("deu") + Strings({"", "Text", ""})},
                                          {"USLT", B({3}) + S("eng") + Strings({"", "a|b", ""})},
                                          {"USLT", B({3}) + S("jpn") + Strings({"d", "l1|l2", ""})},
                                          {"MVIN", B({0, '2', '/', '5'})}}));
    record_.MetaRemoveAll();
    Add("MOVEMENT", {"2/5/x"});
    Add("MOVEMENTTOTAL", {"9"});
    EXPECT_EQ(Write(kV24Utf8), (FrameList{{"MVIN", Latin("2/5_x")}}));
    record_.MetaRemoveAll();
    Add("MOVEMENTTOTAL", {"9"});  // without MOVEMENT it is an ordinary field
    EXPECT_EQ(Write(kV24Utf8), (FrameList{{"TXXX", B({3}) + Strings({"MOVEMENTTOTAL", "9", ""})}}));
}

TEST_F(FieldsToID3v2Test, UrlFramesStayLatin1) {
    Add("WWWARTIST", {"http://a.example/\u00E9", "http://b.example/"});
    EXPECT_EQ(Write(kV24Utf8),
              (FrameList{{"WOAR", S("http://a.example/\xE9")}, {"WOAR", S("http://b.example/")}}));
}

TEST_F(FieldsToID3v2Test, CoversNeedTheirPayload) {
    auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
    auto data = std::make_shared<meta_data::SMetaDataCoverData>();
    data->SetData("0123456789ab", 12);
    record_.CoverAdd(cover, data, store_);
    EXPECT_EQ(Write(kV23Latin).size(), 1u);
    store_.RemoveAll();
    EXPECT_THROW(Write(kV23Latin), id3parser::writeError);
}

TEST(RemoveManagedID3v2FramesTest, KeepsUnmappedFramesInOrder) {
    TID3v2Tag tag;
    for (const char* id : {"TIT2", "PRIV", "APIC", "GEOB", "TXXX", "RVA2", "WXXX", "TPE1"}) {
        AppendID3v2Frame(tag).identifier = ID3v2FrameId(id);
    }
    // An encrypted frame was never read into the record, so nothing replaces it.
    tag.frames.back().stored = TID3v2StoredForm{4, 0, 0x04};
    RemoveManagedID3v2Frames(tag);
    std::vector<std::string> ids;
    for (const auto& frame : tag.frames) ids.push_back(ID3v2FrameIdText(frame.identifier));
    EXPECT_EQ(ids, (std::vector<std::string>{"PRIV", "GEOB", "RVA2", "TPE1"}));
}

// A TXXX or WXXX frame that reading turns into no field was never shown, so a rewrite keeps it as
// it was, behind the new frames, as it keeps the frames the mapping does not know. A named TXXX
// is the record's to replace, and a new frame with the description of a kept one takes its
// place: a tag holds one user-defined frame per description.
TEST_F(FieldsToID3v2Test, RebuildKeepsUserFramesThatGiveNoField) {
    TID3v2Tag old;
    AddFrame(old, "TIT2", B({3}) + S("Old"));
    AddFrame(old, "TXXX", B({3}) + Strings({"", "empty description"}));
    AddFrame(old, "TXXX", B({3}) + Strings({"MOOD_X", "gone"}));
    AddFrame(old, "TXXX", B({1}) + Utf16(u"only a description"));
    AddFrame(old, "TXXX", B({0}) + Strings({"EMPTY VALUE", ""}));
    AddFrame(old, "TXXX", B({0}) + Strings({"shadowed", ""}));
    AddFrame(old, "WXXX", B({0}) + Strings({"site", ""}));
    AddFrame(old, "WXXX", B({0}) + Strings({"shop", "http://shop.example/"}));
    Add("TITLE", {"New"});
    Add("SHADOWED", {"new"});

    const FrameList kept = {{"TXXX", B({3}) + Strings({"", "empty description"})},
                            {"TXXX", B({1}) + Utf16(u"only a description")},
                            {"TXXX", B({0}) + Strings({"EMPTY VALUE", ""})},
                            {"WXXX", B({0}) + Strings({"site", ""})}};
    TID3v2Tag tag;
    RebuildID3v2FramesAs(kV24Utf8, tag, old, record_, store_);
    FrameList expected = {{"TIT2", B({3}) + S("New") + B({0})},
                          {"TXXX", B({3}) + Strings({"SHADOWED", "new"}) + B({0})}};
    expected.insert(expected.end(), kept.begin(), kept.end());
    EXPECT_EQ(Frames(tag), expected);

    TID3v2Tag removed = old;
    RemoveManagedID3v2Frames(removed);
    FrameList left = kept;
    left.insert(left.begin() + 3, {"TXXX", B({0}) + Strings({"shadowed", ""})});
    EXPECT_EQ(Frames(removed), left);
}

// An ID3v2.3 TCON frame whose text another program wrote without the escape ("(Paren) genre")
// gives no genre, so a rewrite keeps it as it was until the record writes a genre of its own. In
// ID3v2.4 the same text is the genre, and a record without it takes it away.
TEST_F(FieldsToID3v2Test, RebuildKeepsAGenreFrameThatGivesNoGenre) {
    const Bytes unescaped = B({0}) + S("(Paren) genre") + B({0});
    const auto rebuilt = [&](int version, const char* genre) {
        TID3v2Tag old;
        old.major_version = static_cast<uint8_t>(version);
        AddFrame(old, "TCON", unescaped);
        AddFrame(old, "TIT2", B({0}) + S("Old") + B({0}));
        record_.MetaRemoveAll();
        Add("TITLE", {"New"});
        if (genre != nullptr)
            Add("GENRE", {genre});
        TID3v2Tag tag;
        RebuildID3v2FramesAs(kV23Latin, tag, old, record_, store_);
        return Frames(tag);
    };
    const std::pair<std::string, Bytes> title{"TIT2", B({0}) + S("New") + B({0})};
    EXPECT_EQ(rebuilt(3, nullptr), (FrameList{title, {"TCON", unescaped}}));
    EXPECT_EQ(rebuilt(3, "Rock"), (FrameList{{"TCON", B({0}) + S("Rock") + B({0})}, title}));
    EXPECT_EQ(rebuilt(4, nullptr), (FrameList{title}));
}

// A genre that starts with "(" reads back as itself from either version: ID3v2.3 writes it with
// the escape "((", ID3v2.4 only where its plain text would read as something else.
TEST_F(FieldsToID3v2Test, GenreStartingWithAParenthesisReadsBackAsWritten) {
    struct Case {
        const char* genre;
        const char* v23;
        const char* v24;
    };
    const Case cases[] = {
        {"(Paren) genre", "((Paren) genre", "(Paren) genre"},
        {"((x", "(((x", "(((x"},
        {"(17)", "((17)", "((17)"},
        {"(RX) mix", "((RX) mix", "((RX) mix"},
        {"(", "((", "("},
        {"Rock", "Rock", "Rock"},
    };
    for (const Case& c : cases) {
        for (const int32_t type : {kV23Latin, kV24Utf8}) {
            SCOPED_TRACE(std::string(c.genre) + " with setting " + std::to_string(type));
            record_.MetaSet("GENRE", c.genre);
            TID3v2Tag tag;
            FieldsToID3v2FramesAs(type, tag, record_, store_);
            const FrameList frames = Frames(tag);
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0],
                      (std::pair<std::string, Bytes>{
                          "TCON", B({type}) + S(type == kV24Utf8 ? c.v24 : c.v23) + B({0})}));
            tag.major_version = type == kV24Utf8 ? 4 : 3;
            meta_data::SMetaData_v2 back;
            ID3v2FramesToFields(tag, back, store_);
            ASSERT_EQ(back.MetaEnumValueCount(back.MetaFind("GENRE")), 1u);
            EXPECT_STREQ(back.MetaGet("GENRE", 0), c.genre);
        }
    }
}

// A record written under each setting, rendered, parsed and read back, gives the same fields.
TEST_F(FieldsToID3v2Test, RoundTripThroughEachSetting) {
    const std::vector<std::pair<const char*, std::vector<const char*>>> fields = {
        {"ALBUM", {"\u591C\u660E\u3051\u306E\u6B4C \U0001F305"}},
        {"ARTIST", {"Bj\u00F6rk", "Sigur R\u00F3s"}},
        {"COMMENT", {"Fixture comment \u2013 \u00FC"}},
        {"COMMENT Notiz", {"Gr\u00FC\u00DFe"}},
        {"TRACK", {"3/12"}},
        {"DISCNUMBER", {"1/2"}},
        {"GENRE", {"Electronic", "Ambient"}},
        {"INVOLVEDPEOPLE", {"producer:A;mixer:B;"}},
        {"COMPILATION", {"1"}},
        {"TITLE", {"Caf\u00E9 \u00C6r\u00F8"}},
        {"UNSYNCEDLYRICS", {"jpn||\u4E00\u884C\u76EE\nSecond line"}},
        {"UNIQUEFILEID", {"owner|id-1"}},
        {"MUSICBRAINZ_TRACKID", {"3f0e9c1a-5b2d-4c7e-9a8f-0123456789ab"}},
        {"RATING WMP", {"4"}},
        {"RATING MM", {"4.5"}},
        {"POPULARIMETER", {"someone@example|200|7"}},
        {"WWWARTIST", {"http://artist.example/"}},
        {"MOVEMENTNAME", {"Allegro"}},
        {"MOVEMENT", {"2"}},
        {"MOVEMENTTOTAL", {"4"}},
        {"GROUPING", {"g"}},
        {"MUSICBRAINZ_ALBUMID", {"album-id"}},
        {"REPLAYGAIN_TRACK_GAIN", {"-6.50 dB"}},
        {"MY FIELD", {"one", "two"}},
        {"WWW Shop", {"http://shop.example/"}},
    };
    for (const auto& [name, values] : fields) {
        for (const char* value : values) record_.MetaAdd(name, value);
    }
    auto cover = std::make_shared<meta_data::SMetaDataCover_v2>();
    cover->SetDescription("Front \u00C6r\u00F8 \u2605");
    cover->SetMimeType("image/jpeg");
    auto data = std::make_shared<meta_data::SMetaDataCoverData>();
    const Bytes jpeg = B({0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    data->SetData(jpeg.data(), jpeg.size());
    record_.CoverAdd(cover, data, store_);

    for (int32_t type : {kV24Utf8, kV23Utf16, kV23Latin}) {
        TID3v2Tag tag;
        FieldsToID3v2FramesAs(type, tag, record_, store_);
        Bytes bytes;
        stream_io::stream_writer_vector_append_ref_t<Bytes> writer(bytes);
        velora_io::abort_callback_impl abort;
        WriteID3v2TagVersion(tag, type == kV24Utf8 ? 4 : 3, writer, 0, 0, abort);
        TID3v2Tag parsed;
        ParseID3v2Tag(parsed, bytes.data(), bytes.size(), abort);
        meta_data::SMetaData_v2 back;
        ID3v2FramesToFields(parsed, back, store_);
        for (const auto& [name, values] : fields) {
            const size_t i = back.MetaFind(name);
            ASSERT_NE(i, meta_data::npos) << name << " with setting " << type;
            std::vector<std::string> got;
            for (size_t j = 0; j < back.MetaEnumValueCount(i); ++j) {
                got.emplace_back(back.MetaEnumValue(i, j));
            }
            EXPECT_EQ(got, std::vector<std::string>(values.begin(), values.end()))
                << name << " with setting " << type;
        }
        EXPECT_EQ(back.MetaGetCount(), fields.size()) << "setting " << type;
        ASSERT_EQ(back.CoverGetCount(), 1u);
        std::shared_ptr<meta_data::IMetaDataCover> read_cover;
        back.CoverGet(0, read_cover);
        EXPECT_STREQ(read_cover->GetDescription(), cover->GetDescription());
        EXPECT_STREQ(read_cover->GetMD5(), cover->GetMD5());
    }
}

}  // namespace
