// Adjust cover on one record with one cover: a 3000 x 3000 JPEG brought down to 500 pixels
// (decode, scale, encode), and a 400 x 400 JPEG that already fits, which is left as it is after
// reading its header only. Reports milliseconds per cover. Aim: below 1 ms for the cover that
// fits.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include "actions/vl_action_environment.h"
#include "actions/vl_actions.h"
#include "bridge/cvl_metadata.h"

namespace {

// The image plug-ins are found through the application object.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "adjust_cover_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

QByteArray jpegOfSide(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) line[x] = qRgb(x % 256, y % 256, (x * y) % 256);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

class BenchEnvironment : public VLActionEnvironment {
public:
    CVLMetaDataStore& payloadStore() override { return store; }
    std::optional<QUrl> startFolderAccess(const QUrl& folder, VLFileBookmarkAccessIntent) override {
        return folder;
    }
    void stopFolderAccess(const QUrl&) override {}
    void reportError(const VLError&) override {}

    CVLMetaDataStore store;
};

void adjustOneCover(benchmark::State& state, int side, quint64 expectedUpdates) {
    ensureApplication();
    BenchEnvironment environment;
    const QByteArray bytes = jpegOfSide(side);
    CVLMetaData original;
    CVLMetaDataCover cover;
    cover.SetMimetype("image/jpeg");
    CVLMetaDataCoverData data;
    data.SetData(bytes.constData(), std::size_t(bytes.size()));
    original.metaAddCover(cover, data, environment.store);
    VLActionAdjustCover action;

    for (auto _ : state) {
        state.PauseTiming();
        CVLMetaData meta;
        meta.copy(original);
        state.ResumeTiming();
        VLActionExecutionContext context{.environment = &environment};
        action.apply(meta, context);
        if (context.tagUpdateCount != expectedUpdates)
            state.SkipWithError("the cover was not adjusted as expected");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_AdjustLargeJpegTo500(benchmark::State& state) {
    adjustOneCover(state, 3000, 1);
}

void BM_AdjustCoverThatFits(benchmark::State& state) {
    adjustOneCover(state, 400, 0);
}

}  // namespace

BENCHMARK(BM_AdjustLargeJpegTo500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustCoverThatFits)->Unit(benchmark::kMillisecond);
