// Evaluations per second of typical file-list and copy formats against 100,000 records. Each
// format string is scanned once (the per-thread cache) and evaluated for every record, as the
// file list does for every cell of a column.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "format/vl_formatter_service.h"

namespace {

constexpr int kRecords = 100000;

// The records are built once on first use and shared across benchmarks, outside every timed loop.
const std::vector<CVLMetaData>& records() {
    static const std::vector<CVLMetaData> all = [] {
        std::vector<CVLMetaData> list;
        list.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            CVLMetaData meta;
            meta.metaAdd("TITLE", "Title of track " + std::to_string(i));
            meta.metaAdd("ARTIST", "Artist " + std::to_string(i % 500));
            if (i % 7 == 0)
                meta.metaAdd("ARTIST", "Guest");
            meta.metaAdd("ALBUM", "Album " + std::to_string(i % 2000));
            meta.metaAdd("TRACK", std::to_string(i % 20 + 1));
            // Only every third record has DISCNUMBER, so the copy format meets that field both
            // present and absent.
            if (i % 3 == 0)
                meta.metaAdd("DISCNUMBER", "1");
            meta.metaAdd("GENRE", "Rock");
            meta.metaAdd("YEAR", "1999");
            // The records carry codec and bitrate info but no tool info.
            meta.infoSet("codec", "MP3");
            meta.infoSet("bitrate", "320");
            meta.infoSetFolderpath("/music/Artist/Album");
            meta.infoSetFilename("Track " + std::to_string(i) + ".mp3");
            list.push_back(meta);
        }
        return list;
    }();
    return all;
}

void evaluateAll(benchmark::State& state, const QString& format, bool numbered) {
    const auto& metas = records();
    const VLFormatterService& service = VLFormatterService::shared();
    const VLDynamicInfo none;
    // Here one iteration is one evaluation: i keeps rising across iterations and picks the records
    // in turn, wrapping modulo 100,000.
    std::size_t i = 0;
    for (auto _ : state) {
        const CVLMetaData& meta = metas[i % metas.size()];
        const QString text =
            numbered
                ? service.format(format, meta, VLFormatterService::dynamicInfo(qint64(i), kRecords))
                : service.format(format, meta, none);
        benchmark::DoNotOptimize(text.constData());
        ++i;
    }
    // Since each iteration is one evaluation, items per second reads as evaluations per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_CopyFormat(benchmark::State& state) {
    evaluateAll(state,
                "[%_counter%. ][%artist% - ]['['%album%[ CD%discnumber%][ #$num(%track%,2)]']' "
                "]%title%",
                state.range(0) != 0);
}
// The copy format runs once with the counter info (numbered 1) and once without it (numbered 0).
BENCHMARK(BM_CopyFormat)->Arg(0)->Arg(1)->ArgName("numbered");

void BM_TitleColumn(benchmark::State& state) {
    // After C++ unescaping, the format text is $metasep(title,\\).
    evaluateAll(state, "$metasep(title,\\\\)", false);
}
BENCHMARK(BM_TitleColumn);

void BM_FieldOnly(benchmark::State& state) {
    evaluateAll(state, "%title%", false);
}
BENCHMARK(BM_FieldOnly);

void BM_CodecColumn(benchmark::State& state) {
    evaluateAll(state, "%_codec%[ (%_tool%)]", false);
}
BENCHMARK(BM_CodecColumn);

void BM_FileNameFormat(benchmark::State& state) {
    // This combines the $if2 fallback from ALBUMARTIST to ARTIST with $num padding and $caps in
    // one path-like format.
    evaluateAll(state, "$if2(%albumartist%,%artist%)/%album%/$num(%track%,2) - $caps(%title%)",
                false);
}
BENCHMARK(BM_FileNameFormat);

}  // namespace
