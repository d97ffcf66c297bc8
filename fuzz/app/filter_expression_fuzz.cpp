// The file list's filter language: an expression parsed (keywords, quotes, groups, a plain
// search) and matched against a record with values in many fields and against an empty one.
// The model's parser agrees with the class: a filter exactly when the expression parses, and
// the same answer for each record.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bridge/cvl_metadata.h"
#include "filelist/vl_file_filter.h"
#include "fuzz_check.h"

namespace {

const CVLMetaData& FullRecord() {
    static const CVLMetaData record = [] {
        CVLMetaData meta;
        meta.metaAdd("ARTIST", "The Beatles");
        meta.metaAdd("ARTIST", "Billy Preston");
        meta.metaAdd("TITLE", "Get Back (Live) \"take 2\"");
        meta.metaAdd("ALBUM", "Let It Be");
        meta.metaAdd("TRACK", "12/12");
        meta.metaAdd("YEAR", "1970");
        meta.metaAdd("GENRE", "Rock");
        meta.metaAdd("BPM", "-3.5e2");
        meta.metaAdd("COMMENT", "");
        meta.infoSet("_codec", "MP3");
        meta.infoSet("_filename", "12 Get Back.mp3");
        meta.infoSet("_length_seconds", "187");
        return meta;
    }();
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString expression = velora_fuzz::Utf8Text(data, size);
    static const CVLMetaData empty;
    const VLFileFilterRecordParser parser;
    const std::unique_ptr<const VLRecordFilter> parsed = parser.parse(expression);
    try {
        const VLFileFilter filter(expression);
        VELORA_FUZZ_CHECK(parsed != nullptr);
        const bool full = filter.matches(FullRecord());
        const bool none = filter.matches(empty);
        VELORA_FUZZ_CHECK(parsed->matches(FullRecord()) == full);
        VELORA_FUZZ_CHECK(parsed->matches(empty) == none);
    } catch (const VLFileFilterError&) {
        VELORA_FUZZ_CHECK(parsed == nullptr);
    }
    (void)containsFilterKeyword(expression);
    (void)VLFileFilter::keywordIndex(expression);
    return 0;
}
