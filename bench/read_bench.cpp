// Reading speed of the engine against TagLib on the same files in the same run.
//
//   build/bin/read_bench [FOLDER] [--benchmark_... options]
//
// FOLDER defaults to $VELORA_BENCH_DIR, else tests/fixtures. Every regular file of the folder is
// read once per iteration: through the bridge (CVLAudioFile ReadData, all tag types) and through
// TagLib (FileRef with audio properties). Google Benchmark reports the time per pass and the
// files per second; afterwards a summary gives the median time per file for each reader and the
// ratio of the two.
#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/cvl_audio_file.h"

namespace {

using clock_type = std::chrono::steady_clock;

std::vector<std::string> g_files;

// Per-file times of every read, per reader, in nanoseconds.
std::vector<double> g_velora_times;
std::vector<double> g_taglib_times;

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void read_with_velora(const std::string& path) {
    static CVLMetaDataStore store;
    CVLMetaData meta;
    benchmark::DoNotOptimize(CVLAudioFile::ReadData(path, 0, -1, meta, store));
    benchmark::DoNotOptimize(meta.metaGetCount());
}

void read_with_taglib(const std::string& path) {
    TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!file.isNull() && file.tag())
        benchmark::DoNotOptimize(file.tag()->title().size());
    if (file.audioProperties())
        benchmark::DoNotOptimize(file.audioProperties()->lengthInSeconds());
}

template <void (*Read)(const std::string&)>
void read_all(benchmark::State& state, std::vector<double>* times) {
    for (auto _ : state) {
        for (const auto& path : g_files) {
            const auto start = clock_type::now();
            Read(path);
            times->push_back(
                std::chrono::duration<double, std::nano>(clock_type::now() - start).count());
        }
    }
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * g_files.size()), benchmark::Counter::kIsRate);
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

void print_summary() {
    const double velora = median(g_velora_times);
    const double taglib = median(g_taglib_times);
    std::printf("\n%zu files; median time per file: Velora %.1f us, TagLib %.1f us", g_files.size(),
                velora / 1000, taglib / 1000);
    if (velora > 0)
        std::printf("; TagLib / Velora = %.2f", taglib / velora);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string folder = VELORA_FIXTURES_DIR;
    if (const char* env = std::getenv("VELORA_BENCH_DIR"); env && *env)
        folder = env;
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [FOLDER] [--benchmark_... options]\n", argv[0]);
        return 2;
    }
    if (argc == 2)
        folder = argv[1];
    try {
        g_files = files_in(folder);
    } catch (const std::filesystem::filesystem_error& e) {
        std::fprintf(stderr, "read_bench: %s\n", e.what());
        return 2;
    }
    if (g_files.empty()) {
        std::fprintf(stderr, "read_bench: no files in %s\n", folder.c_str());
        return 2;
    }
    std::printf("Reading %zu files of %s\n", g_files.size(), folder.c_str());

    benchmark::RegisterBenchmark("VeloraReadData", [](benchmark::State& s) {
        read_all<read_with_velora>(s, &g_velora_times);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("TagLibFileRef", [](benchmark::State& s) {
        read_all<read_with_taglib>(s, &g_taglib_times);
    })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
