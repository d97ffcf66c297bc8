// The text actions on "_ALL" over 100,000 in-memory records (a file name and eight fields each):
// case conversion, replace and replace with regular expression. Reports records per second in
// "items_per_second". Aim: at least 20,000 records per second for each.
#include <benchmark/benchmark.h>

#include <QString>
#include <vector>

#include "actions/vl_actions.h"
#include "bridge/cvl_metadata.h"

namespace {

// Also serves as the totalFilesCount of each context and as the multiplier for items processed.
constexpr int kRecords = 100'000;

std::vector<CVLMetaData> makeRecords() {
    std::vector<CVLMetaData> records(kRecords);
    for (int k = 0; k < kRecords; ++k) {
        CVLMetaData& meta = records[std::size_t(k)];
        meta.infoSetFolderpath("/music/Some Artist/Some Album/");
        // The names run "01. …" to "20. …" with two digits and contain "feat.", giving the replace
        // and regular-expression actions something to match.
        meta.infoSetFilename(QStringLiteral("%1. some track title feat. guest.mp3")
                                 .arg(k % 20 + 1, 2, 10, QLatin1Char('0'))
                                 .toStdString());
        meta.metaAdd("ARTIST", "some artist feat. someone");
        meta.metaAdd("TITLE", QStringLiteral("track number %1").arg(k).toStdString());
        meta.metaAdd("ALBUM", "the album of the year");
        meta.metaAdd("GENRE", "Rock");
        meta.metaAdd("DATE", "1999");
        meta.metaAdd("TRACKNUMBER", QString::number(k % 20 + 1).toStdString());
        meta.metaAdd("COMMENT", "a comment with some words in it");
        meta.metaAdd("ALBUMARTIST", "Some Artist");
    }
    return records;
}

// Each iteration applies the action to fresh copies of all records.
void runOverRecords(benchmark::State& state, VLAction& action) {
    // The source records are built once, before the timed loop.
    const std::vector<CVLMetaData> originals = makeRecords();
    for (auto _ : state) {
        // Copying is paused so that only apply is timed; fresh copies are needed because apply
        // changes the records, and each iteration must start from the same input.
        state.PauseTiming();
        std::vector<CVLMetaData> records(originals.size());
        for (std::size_t k = 0; k < records.size(); ++k) records[k].copy(originals[k]);
        state.ResumeTiming();
        for (std::size_t k = 0; k < records.size(); ++k) {
            // Each record gets its own context with its index among the kRecords records.
            VLActionExecutionContext context{.currentItemIndex = qint64(k),
                                             .totalFilesCount = kRecords};
            action.apply(records[k], context);
            // Reading tagUpdateCount through DoNotOptimize keeps the work of apply from being
            // dropped.
            benchmark::DoNotOptimize(context.tagUpdateCount);
        }
    }
    // Items are iterations times records, so items_per_second reads as records per second.
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_CaseConversion(benchmark::State& state) {
    VLActionCaseConversion action;
    action.field = "_ALL";
    action.caseConversionType = VLActionCaseConversionType::mixed;
    runOverRecords(state, action);
}

void BM_Replace(benchmark::State& state) {
    VLActionReplace action;
    action.field = "_ALL";
    action.original = "feat.";
    action.replace = "ft.";
    action.isMatchWord = true;
    runOverRecords(state, action);
}

void BM_RegexpReplace(benchmark::State& state) {
    VLActionRegexpReplace action;
    action.field = "_ALL";
    // In the action this is ^(\d+)\. followed by a space, with $1 as the first group, so a value
    // starting "01. " becomes "01 - ".
    action.regexp = "^(\\d+)\\. ";
    action.replacement = "$1 - ";
    runOverRecords(state, action);
}

}  // namespace

// Each benchmark makes one pass over all 100,000 records.
BENCHMARK(BM_CaseConversion)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Replace)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RegexpReplace)->Unit(benchmark::kMillisecond)->Iterations(1);
