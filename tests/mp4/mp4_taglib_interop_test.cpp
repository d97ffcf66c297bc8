// The fields the engine reads from MP4 files equal TagLib's for the same files.
#ifdef VELORA_HAVE_TAGLIB

#include <gtest/gtest.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4properties.h>
#include <taglib/mp4tag.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/id3v2/txxx_names.h"
#include "mp4/lib4pm/item_list.h"
#include "mp4/mp4_file.h"

namespace {

// Joins the name to the build-configured fixtures folder without checking that the file exists, so
// a missing fixture first shows as a failed ReadTag or an invalid TagLib file.
std::string fixture(const char* name) {
    return std::string(VELORA_FIXTURES_DIR) + "/" + name;
}

using values_t = std::vector<std::string>;

// How TagLib's value of an atom is compared with the record.
enum class form { text, pair, integer, boolean, byte, unsigned_int, long_long, media_kind };

// One row of the table that compare_item searches by TagLib key. It names the record field that
// holds the value and how TagLib's item is turned into the record's string form; total_field names
// the second record field, which gets the total of a pair atom.
struct atom_field {
    const char* atom;   // TagLib's item key
    const char* field;  // the record field
    form how;
    const char* total_field = nullptr;  // pairs only
};

// Every atom that occurs in the fixtures below.
const atom_field kAtoms[] = {
    {"\xC2\xA9nam", "TITLE", form::text},
    {"\xC2\xA9"
     "ART",
     "ARTIST", form::text},
    {"\xC2\xA9"
     "alb",
     "ALBUM", form::text},
    {"\xC2\xA9gen", "GENRE", form::text},
    {"\xC2\xA9"
     "day",
     "YEAR", form::text},
    {"\xC2\xA9"
     "cmt",
     "COMMENT", form::text},
    {"\xC2\xA9wrt", "COMPOSER", form::text},
    {"\xC2\xA9lyr", "UNSYNCEDLYRICS", form::text},
    {"\xC2\xA9wrk", "WORK", form::text},
    {"\xC2\xA9mvn", "MOVEMENTNAME", form::text},
    {"aART", "ALBUMARTIST", form::text},
    {"tvnn", "TVNETWORK", form::text},
    {"trkn", "TRACK", form::pair, "TOTALTRACKS"},
    {"disk", "DISCNUMBER", form::pair, "TOTALDISCS"},
    {"tmpo", "BPM", form::integer},
    {"cpil", "COMPILATION", form::boolean},
    {"pgap", "ITUNESGAPLESS", form::boolean},
    {"pcst", "PODCAST", form::boolean},
    {"hdvd", "ITUNESHDVIDEO", form::boolean},
    {"rtng", "ITUNESADVISORY", form::byte},
    {"shwm", "SHOWMOVEMENT", form::boolean},
    {"\xC2\xA9mvi", "MOVEMENT", form::integer},
    {"\xC2\xA9mvc", "MOVEMENTTOTAL", form::integer},
    {"tvsn", "TVSEASON", form::unsigned_int},
    {"tves", "TVEPISODE", form::unsigned_int},
    {"cnID", "ITUNESCATALOGID", form::unsigned_int},
    {"geID", "ITUNESGENREID", form::unsigned_int},
    {"atID", "ITUNESARTISTID", form::unsigned_int},
    {"cmID", "ITUNESCOMPOSERID", form::unsigned_int},
    {"sfID", "ITUNESCOUNTRYID", form::unsigned_int},
    {"plID", "ITUNESALBUMID", form::long_long},
    {"stik", "ITUNESMEDIATYPE", form::media_kind},
};

// Gathers every value the record holds under a field name, in enumeration order. An absent field
// gives an empty vector, so comparing with an empty expectation asserts that the field is missing.
values_t record_values(const meta_data::IMetaData_v2& meta, const std::string& name) {
    values_t out;
    const size_t i = meta.MetaFind(name.c_str());
    if (i == meta_data::npos)
        return out;
    for (size_t j = 0; j < meta.MetaEnumValueCount(i); ++j) out.push_back(meta.MetaEnumValue(i, j));
    return out;
}

// Converts each TagLib string to UTF-8 with to8Bit(true), so it compares byte for byte with the
// record's values.
values_t taglib_strings(const TagLib::StringList& list) {
    values_t out;
    for (const auto& s : list) out.push_back(s.to8Bit(true));
    return out;
}

// Turns both a lone CR and a CR LF pair into one LF, and copies a lone LF as it is. For example,
// "a\r\nb\rc" becomes "a\nb\nc". The test expects the record's lyrics to use LF line breaks only.
std::string without_cr(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out.push_back('\n');
            // Skipping the LF that follows a CR keeps a CR LF pair from becoming two line breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Checks one TagLib item against the record. Freeform keys are matched by their name, known atoms
// through kAtoms, and any other key fails the test, so an atom that a fixture adds cannot go
// unchecked.
void compare_item(const std::string& key, const TagLib::MP4::Item& item,
                  const meta_data::IMetaData_v2& meta) {
    SCOPED_TRACE(key);
    // Freeform keys have the form "----:mean:name". The name starts after the second colon, which
    // is found by searching from index 5; for example, "----:x:MOOD" gives "MOOD".
    if (key.rfind("----:", 0) == 0) {
        const std::string name = key.substr(key.find(':', 5) + 1);
        // A name that the TXXX table maps to a record field is looked up under that field; any
        // other name is looked up as it stands.
        const auto field = TxxxDescriptionToField(name);
        const std::string record_name = field ? std::string(*field) : name;
        // For ReplayGain fields only TagLib's last value is expected, so the record must hold
        // exactly one value even when the item holds several.
        if (IsReplayGainField(record_name)) {
            EXPECT_EQ(record_values(meta, record_name),
                      values_t{taglib_strings(item.toStringList()).back()});
        } else {
            EXPECT_EQ(record_values(meta, record_name), taglib_strings(item.toStringList()));
        }
        return;
    }
    // Linear search over kAtoms, comparing the UTF-8 key with each row's byte string.
    for (const auto& atom : kAtoms) {
        if (key != atom.atom)
            continue;
        const values_t got = record_values(meta, atom.field);
        switch (atom.how) {
            case form::text: {
                values_t expected = taglib_strings(item.toStringList());
                if (std::string(atom.field) == "UNSYNCEDLYRICS")
                    for (auto& v : expected) v = without_cr(v);
                EXPECT_EQ(got, expected);
                break;
            }
            // The first number must be the field's only value. A total of zero means the total
            // field must be absent: "3 of 0" expects TRACK "3" and no TOTALTRACKS.
            case form::pair: {
                const auto pair = item.toIntPair();
                EXPECT_EQ(got, values_t{std::to_string(pair.first)});
                const values_t total = record_values(meta, atom.total_field);
                EXPECT_EQ(total, pair.second ? values_t{std::to_string(pair.second)} : values_t{});
                break;
            }
            case form::integer:
                EXPECT_EQ(got, values_t{std::to_string(item.toInt())});
                break;
            case form::boolean:
                // Booleans are expected as the text "1" or "0".
                EXPECT_EQ(got, values_t{item.toBool() ? "1" : "0"});
                break;
            case form::byte:
                EXPECT_EQ(got, values_t{std::to_string(item.toByte())});
                break;
            case form::unsigned_int:
                EXPECT_EQ(got, values_t{std::to_string(item.toUInt())});
                break;
            case form::long_long:
                EXPECT_EQ(got, values_t{std::to_string(item.toLongLong())});
                break;
            // The media kind byte is expected as the text lib4pm::media_kind_text gives, not as a
            // number.
            case form::media_kind:
                EXPECT_EQ(got, values_t{lib4pm::media_kind_text(item.toByte())});
                break;
        }
        return;
    }
    // Reached only when a non-freeform key matched no row of kAtoms.
    ADD_FAILURE() << "no comparison for TagLib item " << key;
}

// For each fixture, reads the tag and header with the engine, opens the same file with TagLib,
// compares the items (unless the engine read a Nero block), then compares the stream properties.
TEST(Mp4TagLibInterop, FieldsAndStreamInformationMatch) {
    for (const char* name : {"m4a-aac-tagged.m4a", "m4a-alac.m4a", "m4a-itunes-items.m4a",
                             "m4b-chapters.m4b", "m4b-nero.m4b", "mp4-ac3.m4a", "m4v-avc-aac.m4v",
                             "mp4-fragmented.m4a", "m4a-moov-first.m4a"}) {
        SCOPED_TRACE(name);
        const std::string path = fixture(name);
        SMp4File handler;
        meta_data::SMetaData_v2 meta;
        meta_data::SMetaDataInMemoryStore store;
        velora_io::abort_callback_impl abort;
        // Both reads must return 1. A failed ASSERT returns from the whole test, so later fixtures
        // in the list go unchecked.
        ASSERT_EQ(handler.ReadTag(path.c_str(), 0, meta, -1, store, abort), 1);
        ASSERT_EQ(handler.ReadHeader(path.c_str(), 0, meta, abort), 1);

        TagLib::MP4::File file(path.c_str());
        ASSERT_TRUE(file.isValid());
        // The engine reports "MP4 Nero" as the "tag" info when it took the tags from a Nero block.
        const bool nero = std::string(meta.InfoGet("tag")) == "MP4 Nero";
        if (!nero) {
            // TagLib knows no Nero block: its item list is what the engine shows without one.
            for (const auto& [key, item] : file.tag()->itemMap()) {
                const std::string k = key.to8Bit(true);
                // Covers are compared by count, order, bytes and MIME type: the i-th engine cover
                // must match the i-th TagLib picture. The cover's bytes are fetched from the store
                // by the cover's MD5.
                if (k == "covr") {
                    const auto art = item.toCoverArtList();
                    ASSERT_EQ(meta.CoverGetCount(), art.size());
                    size_t i = 0;
                    for (const auto& picture : art) {
                        std::shared_ptr<meta_data::IMetaDataCover> cover;
                        meta.CoverGet(i++, cover);
                        const auto data = store.GetCoverData(cover->GetMD5());
                        ASSERT_NE(data, nullptr);
                        EXPECT_EQ(data->GetSize(), picture.data().size());
                        EXPECT_EQ(
                            std::memcmp(data->GetData(), picture.data().data(), data->GetSize()),
                            0);
                        // Any TagLib format other than PNG is expected as JPEG.
                        EXPECT_STREQ(cover->GetMimeType(),
                                     picture.format() == TagLib::MP4::CoverArt::PNG ? "image/png"
                                                                                    : "image/jpeg");
                    }
                    continue;
                }
                compare_item(k, item, meta);
            }
        }

        const auto* props = file.audioProperties();
        ASSERT_NE(props, nullptr);
        // continue skips the stream checks for this fixture only.
        if (props->codec() == TagLib::MP4::Properties::Unknown)
            continue;  // AC-3: TagLib reads nothing
        EXPECT_EQ(meta.InfoGetInt("samplerate"), props->sampleRate());
        // TagLib counts milliseconds from the same media duration; the engine rounds to seconds.
        // TagLib reads no movie fragments, so a fragmented file has no length there.
        if (std::string(name) != "mp4-fragmented.m4a") {
            // Rounds TagLib's milliseconds to the nearest second: 5499 ms gives 5 and 5500 ms
            // gives 6.
            EXPECT_EQ(meta.InfoGetInt("length_seconds"),
                      std::llround(props->lengthInMilliseconds() / 1000.0));
        }
        // In the ALAC branch the channel count is compared directly and the bitrate is not
        // compared.
        if (props->codec() == TagLib::MP4::Properties::ALAC) {
            EXPECT_STREQ(meta.InfoGet("codec"), "MPEG-4 ALAC");
            EXPECT_EQ(meta.InfoGetInt("mode"), props->channels());
            // TagLib's ALAC bitrate is the cookie's nominal figure; the engine measures the stream.
        } else {
            EXPECT_STREQ(meta.InfoGet("codec"), "MPEG-4 AAC");
            // TagLib takes the channel count of the sample entry, which ffmpeg fills with 2 for
            // mono AAC; the engine takes the decoder configuration's (1, as ffprobe says).
            EXPECT_EQ(meta.InfoGetInt("mode"), 1);
            // TagLib takes the average bitrate from "esds"; the engine computes it from the
            // sample sizes. Both describe the same stream.
            EXPECT_NEAR(static_cast<double>(meta.InfoGetInt("bitrate")), props->bitrate(), 3.0);
        }
    }
}

}  // namespace

#endif  // VELORA_HAVE_TAGLIB
