// The Tag Sources menu is built anew every time it opens: the folder walked and every source
// file read up to its "name". Measures that build over 300 source files of a realistic size
// (keys before the name, scripts after it) in groups and subfolders, with settings files
// beside them. Aim: under 50 ms.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "tagsources/vl_tag_sources_menu.h"

Q_LOGGING_CATEGORY(tagSourcesMenuBenchLog, "velora.bench.tagSourcesMenu")

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

void BM_TagSourcesMenu300(benchmark::State& state) {
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("Sources/"));
    QByteArray script;
    for (int line = 0; line < 400; ++line)
        script += "findline \"<td class=\\\"title\\\">\"\nsayuntil \"</td>\"\n";
    for (int i = 0; i < 300; ++i) {
        const QString name = i % 3 == 0   ? QStringLiteral("Group%1#Source %2.src").arg(i % 7).arg(i)
                             : i % 3 == 1 ? QStringLiteral("Sub%1/Source %2.src").arg(i % 5).arg(i)
                                          : QStringLiteral("Source %1.src").arg(i);
        const QByteArray body = "[Encoding]=url-utf-8\n[IndexUrl]=https://example.invalid/s?q=%s\n"
                                "[AlbumUrl]=https://example.invalid/r/%s\n[Name]=Source " +
                                QByteArray::number(i) + "\n[IndexFormat]=%_url%|%Artist%\n"
                                "[ParserScriptIndex]=...\n" + script +
                                "[ParserScriptAlbum]=...\n" + script;
        write(folder + name, body);
        if (i % 10 == 0)
            write(folder + QStringLiteral("Group%1#Options %2.settings").arg(i % 7).arg(i), "{}");
    }
    for (auto _ : state) {
        const QList<VLTagSourcesMenuItem> items =
            tagSourceMenuItems(folder, tagSourcesMenuBenchLog());
        benchmark::DoNotOptimize(items.size());
    }
}
BENCHMARK(BM_TagSourcesMenu300)->Unit(benchmark::kMillisecond);

}  // namespace
