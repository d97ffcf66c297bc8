// The format-string language: a format scanned and run against a record with values in many
// fields and against an empty one, plain and with field replacements and a set of characters
// to replace (as file names are made). Every run either ends with a formatter error or gives a
// result within the output cap; the closing-delimiter search stays inside the text.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "bridge/cvl_metadata.h"
#include "format/vl_formatter.h"
#include "format/vl_formatter_error.h"
#include "format/vl_formatter_output.h"
#include "format/vl_formatter_record.h"
#include "fuzz_check.h"

namespace {

const CVLMetaData& FullRecord() {
    static const CVLMetaData record = [] {
        CVLMetaData meta;
        meta.metaAdd("ARTIST", "The Artist");
        meta.metaAdd("ARTIST", "Second Artist");
        meta.metaAdd("TITLE", "Part 1: Intro / Überture");
        meta.metaAdd("ALBUM", "Album");
        meta.metaAdd("TRACK", "5/12");
        meta.metaAdd("DISCNUMBER", "2");
        meta.metaAdd("YEAR", "1999-03-01");
        meta.metaAdd("GENRE", "Rock");
        meta.metaAdd("COMMENT", "line one\nline two\t\"quoted\" 'single' $x %y% [z]");
        meta.metaAdd("EMPTY", "");
        meta.infoSet("_codec", "FLAC");
        meta.infoSet("_length", "3:25");
        meta.infoSet("_length_seconds", "205.5");
        meta.infoSet("_bitrate", "1011");
        meta.infoSet("_filename", "05 Intro");
        meta.infoSet("_folderpath", "/music/The Artist/Album");
        return meta;
    }();
    return record;
}

void Run(const QString& format, const CVLMetaData& meta, bool fileNameSettings) {
    const VLMetaDataRecord record(meta);
    const VLDynamicInfo dynamic{{QStringLiteral("counter"), QStringLiteral("3")},
                                {QStringLiteral("counter_total"), QStringLiteral("12")},
                                {QStringLiteral("total_files"), QStringLiteral("12")}};
    std::optional<VLReplacementList> replacements;
    std::optional<vlunicode::VLCharacterSet> invalid;
    QString replacement;
    if (fileNameSettings) {
        replacements = VLReplacementList{{QStringLiteral("/"), QStringLiteral("-")},
                                         {QStringLiteral("a"), QStringLiteral("aa")}};
        invalid = vlunicode::VLCharacterSet::ofCharacters(u"/:\\*?");
        replacement = QStringLiteral("_");
    }
    VLFormatter formatter(format, record, dynamic, replacements, invalid, replacement);
    try {
        formatter.evaluate();
    } catch (const VLFormatterError&) {
        return;
    }
    VELORA_FUZZ_CHECK(formatter.result().size() <= VLFormatterOutput::kMaxLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString format = velora_fuzz::Utf8Text(data, size);
    static const CVLMetaData empty;
    Run(format, FullRecord(), false);
    Run(format, empty, false);
    Run(format, FullRecord(), true);

    // Positions count user-perceived characters, never more than the UTF-16 units.
    const qsizetype found = VLFormatter::findClosingDelimiter(format, 0, u",)]");
    VELORA_FUZZ_CHECK(found >= 0 && found <= format.size());
    return 0;
}
