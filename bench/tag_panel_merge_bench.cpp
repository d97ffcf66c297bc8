// The tag panel's merge of a large selection: Open selects every loaded file, and the panel then
// merges all of them on the main thread (mergeSelection over the default panel rows).
//
// The records are generated in memory: 10,000 files in albums of 12 tracks, each with a title, a
// track number, artist, album artist, album, year and genre, and the same front cover, so the
// cover comparison runs through the whole selection.
#include <benchmark/benchmark.h>

#include <QString>
#include <string>
#include <vector>

#include "base/vl_bridge_qt.h"
#include "settings/preferences.h"
#include "settings/vl_genre_service.h"
#include "tagpanel/vl_tag_panel_layout.h"
#include "tagpanel/vl_tag_panel_merge.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kTracksPerAlbum = 12;

struct Selection {
    CVLMetaDataStore store;
    std::vector<CVLMetaData> records;
    QList<VLTagPanelRow> rows = tagPanelRows(Preferences::defaultTagPanelFields());
    QStringList offeredGenres = VLGenreService::shared().names();
};

void addCover(CVLMetaData& record, CVLMetaDataStore& store) {
    static const std::string bytes(20000, '\x5a');
    CVLMetaDataCover cover;
    cover.SetMimetype("image/jpeg");
    CVLMetaDataCoverData data;
    data.SetData(bytes.data(), bytes.size());
    record.metaAddCover(cover, data, store);
}

// albums: how many albums the files are spread over (1 puts every file on the same album).
Selection makeSelection(int albums) {
    Selection selection;
    selection.records.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const int album = (i / kTracksPerAlbum) % albums;
        CVLMetaData record;
        vlbridge::metaAdd(record, "TITLE", QStringLiteral("Song number %1").arg(i));
        vlbridge::metaAdd(record, "TRACK", QString::number(i % kTracksPerAlbum + 1));
        vlbridge::metaAdd(record, "ARTIST", QStringLiteral("Artist %1").arg(album % 50));
        vlbridge::metaAdd(record, "ALBUMARTIST", QStringLiteral("Artist %1").arg(album % 50));
        vlbridge::metaAdd(record, "ALBUM", QStringLiteral("Album %1").arg(album));
        vlbridge::metaAdd(record, "YEAR", QString::number(1970 + album % 40));
        vlbridge::metaAdd(record, "GENRE", QStringLiteral("Genre %1").arg(album % 10));
        vlbridge::infoSetFolderpath(record, QStringLiteral("/music/album %1/").arg(album));
        addCover(record, selection.store);
        selection.records.push_back(record);
    }
    return selection;
}

void mergeAll(benchmark::State& state, const Selection& selection) {
    for (auto _ : state) {
        const VLTagPanelDisplay display = mergeSelection(selection.rows, selection.records,
                                                         selection.store, selection.offeredGenres);
        benchmark::DoNotOptimize(display.valueLists.size());
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

// A library: most rows differ from the second album on.
void BM_MergeLibrarySelection(benchmark::State& state) {
    static const Selection selection = makeSelection(kFiles / kTracksPerAlbum + 1);
    mergeAll(state, selection);
}
BENCHMARK(BM_MergeLibrarySelection)->Unit(benchmark::kMillisecond)->UseRealTime();

// One huge album: only the title and track rows differ; the others stay common to the end.
void BM_MergeOneAlbumSelection(benchmark::State& state) {
    static const Selection selection = makeSelection(1);
    mergeAll(state, selection);
}
BENCHMARK(BM_MergeOneAlbumSelection)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
