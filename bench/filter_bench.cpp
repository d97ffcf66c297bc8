// One filter run of the file list: an expression parsed once and evaluated against 10,000
// records, as the model does for every loaded file when the filter text changes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "filelist/vl_file_filter.h"

namespace {

constexpr int kRecords = 10000;

// The records are built on the first call, before any timed loop, and shared by every benchmark in
// this file.
const std::vector<CVLMetaData>& records() {
    static const std::vector<CVLMetaData> all = [] {
        std::vector<CVLMetaData> list;
        list.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            CVLMetaData meta;
            meta.metaAdd("TITLE", "Title of track " + std::to_string(i));
            meta.metaAdd("ARTIST", "Artist " + std::to_string(i % 500));
            // Every seventh record carries a second ARTIST value, "Guest", and every fifth has a
            // COMMENT, so HAS and MISSING find both matches and misses.
            if (i % 7 == 0)
                meta.metaAdd("ARTIST", "Guest");
            meta.metaAdd("ALBUM", "Album " + std::to_string(i % 2000));
            meta.metaAdd("TRACK", std::to_string(i % 20 + 1));
            // GENRE is "Rock" for every third record and "Jazz" for the rest.
            meta.metaAdd("GENRE", i % 3 == 0 ? "Rock" : "Jazz");
            // DATE runs from 1960 to 2019, so DATE GREATER 1990 splits the records.
            meta.metaAdd("DATE", std::to_string(1960 + i % 60));
            if (i % 5 == 0)
                meta.metaAdd("COMMENT", "live recording");
            meta.infoSetFolderpath("/music/Artist/Album");
            meta.infoSetFilename("Track " + std::to_string(i) + ".mp3");
            list.push_back(meta);
        }
        return list;
    }();
    return all;
}

// Parses the expression and evaluates it against every record; one iteration is one run.
void filterRun(benchmark::State& state, const QString& expression) {
    const auto& metas = records();
    for (auto _ : state) {
        // The filter is built inside the loop, so parsing counts toward each timed run.
        const VLFileFilter filter(expression);
        std::size_t matches = 0;
        // The match count goes through DoNotOptimize so that the evaluations are not discarded.
        for (const CVLMetaData& meta : metas) matches += filter.matches(meta) ? 1 : 0;
        benchmark::DoNotOptimize(matches);
    }
    // Items per second reads as records filtered per second.
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SimpleSearch(benchmark::State& state) {
    filterRun(state, "artist 42");
}
BENCHMARK(BM_SimpleSearch)->Unit(benchmark::kMillisecond);

void BM_FieldConditions(benchmark::State& state) {
    filterRun(state, "ARTIST HAS guest OR GENRE IS rock AND NOT COMMENT MISSING");
}
BENCHMARK(BM_FieldConditions)->Unit(benchmark::kMillisecond);

void BM_NumberComparison(benchmark::State& state) {
    filterRun(state, "DATE GREATER 1990 AND TRACK LESS 5");
}
BENCHMARK(BM_NumberComparison)->Unit(benchmark::kMillisecond);

void BM_FormatStringPattern(benchmark::State& state) {
    // The escaped quotes pass the pattern to the filter inside double quotes.
    filterRun(state, "%artist% - %title% MATCHES \"Artist 4.* - Title.*7$\"");
}
BENCHMARK(BM_FormatStringPattern)->Unit(benchmark::kMillisecond);

}  // namespace
