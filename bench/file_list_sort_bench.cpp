// Sorting the file list: 10,000 loaded files ordered by a format column, as a header click does
// on the sort queue (the order computed from the model's snapshot, then published), and the
// table's first screen of cells evaluated afterwards.
//
// The files are hard links to one small MP3 fixture, named "Track N.mp3" and loaded in a
// shuffled order; loading them is not timed.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <random>

#include "filelist/vl_file_list_table_model.h"
#include "model/vl_metadata_service.h"
#include "settings/preferences.h"

namespace {

constexpr int kFiles = 10000;

struct LoadedList {
    QTemporaryDir folder;
    QTemporaryDir settings;
    std::unique_ptr<Preferences> preferences;
    std::unique_ptr<VLMetadataService> service;

    LoadedList() {
        preferences = std::make_unique<Preferences>(settings.filePath("Velora.ini"));
        service = std::make_unique<VLMetadataService>(*preferences);
        const QString fixture = QStringLiteral(VELORA_FIXTURES_DIR "/mp3-notag.mp3");
        QStringList paths;
        for (int i = 0; i < kFiles; ++i) {
            const QString path = folder.filePath(QStringLiteral("Track %1.mp3").arg(i));
            if (!QFile::link(fixture, path) && !QFile::copy(fixture, path))
                continue;
            paths.append(path);
        }
        std::shuffle(paths.begin(), paths.end(), std::mt19937(42));
        service->loadFiles(paths, nullptr, true);
    }
};

LoadedList& loaded() {
    static LoadedList list;
    return list;
}

// One sort of the whole list by the key, alternating the direction so that every run reorders.
void sortBy(benchmark::State& state, const QString& key) {
    VLMetadataService& service = *loaded().service;
    bool ascending = true;
    for (auto _ : state) {
        const bool published = service.publishSortedOrder(service.sortedOrder(key, ascending));
        benchmark::DoNotOptimize(published);
        ascending = !ascending;
    }
    state.SetItemsProcessed(state.iterations() * service.count());
}

// The Filename column's sort key.
void BM_SortByFilenameColumn(benchmark::State& state) {
    sortBy(state, QStringLiteral("%_filename%"));
}
BENCHMARK(BM_SortByFilenameColumn)->Unit(benchmark::kMillisecond)->UseRealTime();

// A key with a function call per record.
void BM_SortByComputedKey(benchmark::State& state) {
    sortBy(state, QStringLiteral("$lower(%_filename%) %_length%"));
}
BENCHMARK(BM_SortByComputedKey)->Unit(benchmark::kMillisecond)->UseRealTime();

// After the sort the list shows its first 40 rows of the default columns.
void BM_FirstScreenAfterSort(benchmark::State& state) {
    VLMetadataService& service = *loaded().service;
    VLFileListTableModel model(service.metaDataStore());
    model.setColumns(Preferences::defaultColumns());
    for (auto _ : state) {
        model.resetToSnapshot(service.snapshot());
        for (int row = 0; row < 40; ++row) {
            for (int section = 1; section < model.columnCount(); ++section)
                benchmark::DoNotOptimize(model.data(model.index(row, section)));
        }
    }
}
BENCHMARK(BM_FirstScreenAfterSort)->Unit(benchmark::kMillisecond);

}  // namespace
