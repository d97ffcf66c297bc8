// Reading and writing speed of the engine against TagLib on the same files in the same run.
//
//   build-bench/bin/library_bench [FOLDER] [--only EXT] [--no-write] [--benchmark_... options]
//
// FOLDER defaults to $VELORA_BENCH_DIR, else tests/fixtures; bench/make-bench-library.py makes a
// folder of 2,000+ mixed tagged files (with --own-covers, every file has a large cover of its
// own). --only EXT keeps the files whose name ends in .EXT (one format's figures). Every file of
// the folder is handled once per iteration, and each iteration is a first look at the folder:
//  - read: through the bridge (CVLAudioFile::ReadData, all tag types, into a payload store made
//    for the pass, which names every new picture by the MD5 of its bytes) and through TagLib
//    (FileRef with average audio properties, then the MD5 of every picture's bytes with the
//    engine's own MD5 code, so that both sides do the same work);
//  - write one field: the title, read and saved the way an editor does it (the engine: ReadData,
//    change the record, WriteTag; TagLib: FileRef, the MD5 of the pictures, setTitle, save).
//    Writes run on two private copies of the folder (one per library, made beside it and
//    removed at the end), and each iteration alternates between two titles of the same length,
//    so the files stay the same size. The first pass over a fresh copy is timed on its own and
//    not part of the benchmark: there each library brings the files to its own layout (tag
//    version, padding, chunk order), which can mean rewriting whole files; the benchmark
//    measures the edits that follow.
// Google Benchmark reports the time per pass and the files per second (wall-clock time: writes
// wait for the disk); afterwards a summary gives each library's rate and the ratio, per
// operation.
#include <benchmark/benchmark.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tag.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/cvl_audio_file.h"
#include "core/allocator_settings.h"
#include "core/md5.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> g_files;

// Files per second of every finished benchmark, by name.
std::map<std::string, double> g_rates;

// Counts the passes of every benchmark, so that each pass can start with a new payload store.
int g_pass_serial = 0;

std::vector<std::string> files_in(const fs::path& folder, const std::string& extension) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && (extension.empty() || name.ends_with("." + extension)))
            files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// MP3s get the tags TagLib writes to them (ID3v2 and ID3v1); the other handlers write the
// kinds their format carries.
std::int64_t write_mask(const std::string& name) {
    return name.ends_with(".mp3") ? (tag_type::id3v2 | tag_type::id3v1) : tag_type::all;
}

// The payload store of the current pass: a new one for each pass, as a process that opens the
// folder has, so that every picture not seen earlier in the pass is digested.
CVLMetaDataStore& store_of_pass() {
    static int store_pass = -1;
    static std::unique_ptr<CVLMetaDataStore> store;
    if (store_pass != g_pass_serial) {
        store.reset();
        store = std::make_unique<CVLMetaDataStore>();
        store_pass = g_pass_serial;
    }
    return *store;
}

void read_with_velora(const std::string& path, int) {
    CVLMetaData meta;
    benchmark::DoNotOptimize(CVLAudioFile::ReadData(path, 0, -1, meta, store_of_pass()));
    benchmark::DoNotOptimize(meta.metaGetCount());
}

// TagLib's side of the payload store's work: the MD5 of a picture's bytes.
void digest(const TagLib::ByteVector& bytes) {
    md5_context ctx;
    md5_init(ctx);
    md5_update(ctx, bytes.data(), bytes.size());
    char hex[33];
    md5_hex(ctx, hex);
    benchmark::DoNotOptimize(hex);
}

void digest_id3v2_pictures(const TagLib::ID3v2::Tag* tag) {
    if (!tag)
        return;
    for (const auto* frame : tag->frameList("APIC")) {
        if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
            digest(picture->picture());
    }
}

void digest_xiph_pictures(TagLib::Ogg::XiphComment* comment) {
    if (!comment)
        return;
    for (const auto* picture : comment->pictureList()) digest(picture->data());
}

// APE binary items hold a file name, a zero byte and the picture.
void digest_ape_pictures(const TagLib::APE::Tag* tag) {
    if (!tag)
        return;
    for (const auto& [key, item] : tag->itemListMap()) {
        if (item.type() != TagLib::APE::Item::Binary)
            continue;
        const TagLib::ByteVector value = item.binaryData();
        const int name_end = value.find('\0');
        digest(name_end < 0 ? value : value.mid(static_cast<unsigned>(name_end) + 1));
    }
}

// The MD5 of every picture TagLib found, in the formats of the benchmark folder.
void digest_taglib_pictures(TagLib::File* file) {
    if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
        digest_id3v2_pictures(mp3->ID3v2Tag());
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        for (const auto* picture : flac->pictureList()) digest(picture->data());
        digest_xiph_pictures(flac->xiphComment());
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (mp4->tag() && mp4->tag()->contains("covr")) {
            for (const auto& cover : mp4->tag()->item("covr").toCoverArtList())
                digest(cover.data());
        }
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        digest_xiph_pictures(vorbis->tag());
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        digest_xiph_pictures(opus->tag());
    } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) {
        digest_ape_pictures(wavpack->APETag());
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        digest_id3v2_pictures(wav->ID3v2Tag());
    }
}

void read_with_taglib(const std::string& path, int) {
    TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
    if (!file.isNull() && file.tag())
        benchmark::DoNotOptimize(file.tag()->title().size());
    if (file.audioProperties())
        benchmark::DoNotOptimize(file.audioProperties()->lengthInSeconds());
    if (!file.isNull())
        digest_taglib_pictures(file.file());
}

// The two titles written in turn; the same length keeps every file's size stable.
const char* title_for_pass(int pass) {
    return pass % 2 ? "Benchmark title B" : "Benchmark title A";
}

void write_with_velora(const std::string& path, int pass) {
    CVLMetaDataStore& store = store_of_pass();
    CVLMetaData meta;
    if (CVLAudioFile::ReadData(path, 0, -1, meta, store) != kAudioFileDone)
        return;
    meta.metaSet("title", title_for_pass(pass));
    benchmark::DoNotOptimize(CVLAudioFile::WriteTag(path, 0, write_mask(path), meta, store));
}

void write_with_taglib(const std::string& path, int pass) {
    TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
    if (file.isNull() || !file.tag())
        return;
    digest_taglib_pictures(file.file());
    file.tag()->setTitle(title_for_pass(pass));
    benchmark::DoNotOptimize(file.save());
}

using file_operation = void (*)(const std::string& path, int pass);

void run_over_folder(benchmark::State& state, const fs::path& folder, file_operation operation) {
    int pass = 0;
    for (auto _ : state) {
        ++g_pass_serial;
        for (const auto& name : g_files) operation((folder / name).string(), pass);
        ++pass;
    }
    const double files = static_cast<double>(state.iterations() * g_files.size());
    state.counters["files_per_second"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
}

// A private copy of the folder for one library's writes; removed by remove_write_copies().
std::vector<fs::path> g_write_copies;

fs::path make_write_copy(const fs::path& folder, const std::string& library) {
    std::string name = ".";
    name += folder.filename().string();
    name += ".library_bench-";
    name += library;
    const fs::path copy = folder.parent_path() / name;
    fs::remove_all(copy);
    fs::create_directory(copy);
    for (const auto& name : g_files) fs::copy_file(folder / name, copy / name);
    g_write_copies.push_back(copy);
    return copy;
}

void remove_write_copies() {
    for (const auto& copy : g_write_copies) {
        std::error_code ignored;
        fs::remove_all(copy, ignored);
    }
}

// Files per second of one pass over a fresh copy, for the summary.
std::map<std::string, double> g_first_pass_rates;

void time_first_pass(const std::string& name, const fs::path& folder, file_operation operation) {
    ++g_pass_serial;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& file : g_files) operation((folder / file).string(), 1);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    g_first_pass_rates[name] = static_cast<double>(g_files.size()) / seconds.count();
}

void register_benchmark(const std::string& name, fs::path folder, file_operation operation) {
    benchmark::RegisterBenchmark(
        name.c_str(),
        [folder, operation](benchmark::State& s) { run_over_folder(s, folder, operation); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Collects files-per-second from the benchmark reports for the summary.
class rate_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            const auto counter = run.counters.find("files_per_second");
            if (counter != run.counters.end() && run.run_type == Run::RT_Iteration)
                g_rates[run.run_name.function_name] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void print_ratio(const char* operation, const std::map<std::string, double>& rates,
                 const std::string& velora, const std::string& taglib) {
    const auto v = rates.find(velora);
    const auto t = rates.find(taglib);
    if (v == rates.end() || t == rates.end())
        return;
    std::printf("%-11s Velora %8.0f files/s   TagLib %8.0f files/s   Velora / TagLib = %.2f\n",
                operation, v->second, t->second, t->second > 0 ? v->second / t->second : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
    // Both libraries run under the allocator settings of the application.
    velora_process::ApplyAllocatorSettings();
    benchmark::Initialize(&argc, argv);
    fs::path folder = VELORA_FIXTURES_DIR;
    if (const char* env = std::getenv("VELORA_BENCH_DIR"); env && *env)
        folder = env;
    bool with_writes = true;
    std::string only_extension;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-write") == 0) {
            with_writes = false;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only_extension = argv[++i];
        } else if (argv[i][0] != '-') {
            folder = argv[i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [FOLDER] [--only EXT] [--no-write] [--benchmark_... options]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        folder = fs::canonical(folder);
        g_files = files_in(folder, only_extension);
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "library_bench: %s\n", e.what());
        return 2;
    }
    if (g_files.empty()) {
        std::fprintf(stderr, "library_bench: no files in %s\n", folder.c_str());
        return 2;
    }
    std::printf("%zu files in %s\n", g_files.size(), folder.c_str());

    register_benchmark("Read/Velora", folder, read_with_velora);
    register_benchmark("Read/TagLib", folder, read_with_taglib);
    if (with_writes) {
        try {
            const fs::path velora_copy = make_write_copy(folder, "velora");
            const fs::path taglib_copy = make_write_copy(folder, "taglib");
            time_first_pass("Write/Velora", velora_copy, write_with_velora);
            time_first_pass("Write/TagLib", taglib_copy, write_with_taglib);
            register_benchmark("Write/Velora", velora_copy, write_with_velora);
            register_benchmark("Write/TagLib", taglib_copy, write_with_taglib);
        } catch (const fs::filesystem_error& e) {
            std::fprintf(stderr, "library_bench: cannot copy the folder for writing: %s\n",
                         e.what());
            remove_write_copies();
            return 2;
        }
    }
    rate_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    remove_write_copies();

    std::printf("\n%zu files\n", g_files.size());
    print_ratio("read", g_rates, "Read/Velora", "Read/TagLib");
    print_ratio("write", g_rates, "Write/Velora", "Write/TagLib");
    print_ratio("first write", g_first_pass_rates, "Write/Velora", "Write/TagLib");
    return 0;
}
