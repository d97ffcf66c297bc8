// Loading a library into the model: enumerate a folder and read every file (tags, covers, stream
// information, file dates) on all cores, against the same load with one worker, the engine's own
// read loop, and TagLib reading the same files in one thread as single-threaded editors load
// (tags with the whole property map, stream information, the MD5 of every picture).
//
//   build-bench/bin/model_load_bench FOLDER [--count N] [--runs R]
//
// FOLDER is a library made by bench/make-bench-library.py. Its audio files are hard-linked (or
// copied, across file systems) into a private folder beside it until there are N of them
// (default 10,000); the folder is removed at the end. Every pass reads warm files: one untimed
// pass of each reader comes first, and emptying the model between loads is not timed. Each
// figure is the best of R passes (default 3) of wall-clock time; the machine's load average is
// printed with them, since other work skews them. The engine's read loop is shown twice: freeing
// each record at once (as library_bench reads) and keeping them all, as a loader must.
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/rifffile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "bridge/cvl_audio_file.h"
#include "core/allocator_settings.h"
#include "core/md5.h"
#include "model/vl_metadata_service.h"
#include "settings/preferences.h"

namespace {

namespace fs = std::filesystem;

// ---- The library
// ---------------------------------------------------------------------------------

std::vector<fs::path> audioFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const QString& path :
         VLMetadataService::enumerateFolder({QFile::decodeName(folder.c_str())})) {
        const fs::path file(QFile::encodeName(path).toStdString());
        if (fs::is_regular_file(file))
            files.push_back(file);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A folder holding exactly `count` audio files: links to (or copies of) the library's files in
// turn, named so that each keeps its extension.
class ScaledLibrary {
public:
    ScaledLibrary(const fs::path& library, std::size_t count)
        : folder_(library.parent_path() /
                  ("." + library.filename().string() + ".model_load_bench")) {
        const std::vector<fs::path> sources = audioFilesIn(library);
        if (sources.empty())
            throw std::runtime_error("no audio files in " + library.string());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (std::size_t i = 0; i < count; ++i) {
            const fs::path& source = sources[i % sources.size()];
            char prefix[32];
            std::snprintf(prefix, sizeof prefix, "%05zu-", i);
            const fs::path target = folder_ / (prefix + source.filename().string());
            std::error_code error;
            fs::create_hard_link(source, target, error);
            if (error) {
                fs::copy_file(source, target);
                copied_ = true;
            }
        }
        sourceCount_ = sources.size();
    }
    ~ScaledLibrary() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    const fs::path& folder() const { return folder_; }
    std::size_t sourceCount() const { return sourceCount_; }
    bool copied() const { return copied_; }

private:
    fs::path folder_;
    std::size_t sourceCount_ = 0;
    bool copied_ = false;
};

// ---- The readers
// -----------------------------------------------------------------------------------

void digest(const TagLib::ByteVector& bytes, std::size_t& pictures) {
    md5_context context;
    md5_init(context);
    md5_update(context, bytes.data(), bytes.size());
    char hex[33];
    md5_hex(context, hex);
    pictures += hex[0] != 0;
}

void digestID3v2(TagLib::ID3v2::Tag* tag, std::size_t& pictures) {
    if (!tag)
        return;
    for (const auto* frame : tag->frameList("APIC")) {
        if (const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame))
            digest(picture->picture(), pictures);
    }
}

void digestAPE(TagLib::APE::Tag* tag, std::size_t& pictures) {
    if (!tag)
        return;
    for (const auto& [key, item] : tag->itemListMap()) {
        if (item.type() == TagLib::APE::Item::Binary && key.startsWith("COVER ART"))
            digest(item.binaryData(), pictures);
    }
}

void digestXiph(TagLib::Ogg::XiphComment* tag, std::size_t& pictures) {
    if (!tag)
        return;
    for (const auto* picture : tag->pictureList()) digest(picture->data(), pictures);
}

// Tags (the whole property map), stream information and the MD5 of every picture.
std::size_t readWithTagLib(const fs::path& path) {
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull())
        return 0;
    std::size_t work = ref.file()->properties().size();
    if (const auto* properties = ref.audioProperties())
        work += std::size_t(properties->lengthInMilliseconds() > 0);
    TagLib::File* file = ref.file();
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        digestID3v2(mpeg->ID3v2Tag(), work);
        digestAPE(mpeg->APETag(), work);
    } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
        for (const auto* picture : flac->pictureList()) digest(picture->data(), work);
        digestXiph(flac->xiphComment(), work);
    } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (mp4->tag() && mp4->tag()->contains("covr")) {
            for (const auto& cover : mp4->tag()->item("covr").toCoverArtList())
                digest(cover.data(), work);
        }
    } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
        digestXiph(vorbis->tag(), work);
    } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
        digestXiph(opus->tag(), work);
    } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(file)) {
        digestAPE(wavpack->APETag(), work);
    } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file)) {
        digestAPE(mpc->APETag(), work);
    } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) {
        digestAPE(ape->APETag(), work);
    } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
        digestID3v2(wav->ID3v2Tag(), work);
    } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) {
        digestID3v2(aiff->tag(), work);
    }
    return work;
}

// ---- Timing
// ----------------------------------------------------------------------------------------

double secondsOf(const std::function<void()>& pass) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of `runs` timed passes after one untimed one; `setup` runs untimed before each.
double best(int runs, const std::function<void()>& pass,
            const std::function<void()>& setup = nullptr) {
    if (setup)
        setup();
    pass();
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        if (setup)
            setup();
        fastest = std::min(fastest, secondsOf(pass));
    }
    return fastest;
}

struct Options {
    fs::path library;
    std::size_t count = 10000;
    int runs = 3;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            options.count = std::strtoul(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (argv[i][0] != '-' && options.library.empty()) {
            options.library = argv[i];
        } else {
            options.library.clear();
            break;
        }
    }
    return options;
}

void printRow(const char* what, double seconds, std::size_t files) {
    std::printf("%-34s %8.3f s %10.0f files/s\n", what, seconds, double(files) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    velora_process::ApplyAllocatorSettings();
    const Options options = parse(argc, argv);
    if (options.library.empty() || options.count == 0) {
        std::fprintf(stderr, "usage: %s FOLDER [--count N] [--runs R]\n", argv[0]);
        return 2;
    }
    const std::string loadBefore = loadAverage();
    try {
        const ScaledLibrary scaled(fs::canonical(options.library), options.count);
        const QString folder = QFile::decodeName(scaled.folder().c_str());
        std::vector<fs::path> files = audioFilesIn(scaled.folder());

        QTemporaryDir settingsFolder;
        Preferences preferences(settingsFolder.filePath("Velora.ini"));
        const std::int64_t readMask = preferences.tagTypeMP3Read();
        VLMetadataService service(preferences);

        QStringList found;
        const double enumerate =
            best(options.runs, [&] { found = VLMetadataService::enumerateFolder({folder}); });
        const auto load = [&](int threads, bool enumerating) {
            service.setLoadThreadCount(threads);
            return best(
                options.runs,
                [&] {
                    service.loadFiles(
                        enumerating ? VLMetadataService::enumerateFolder({folder}) : found, nullptr,
                        false);
                },
                [&] { service.removeAll(); });
        };
        const double allCores = load(0, true);
        const std::size_t loaded = std::size_t(service.count());
        const double oneWorker = load(1, true);
        const double oneWorkerLoadOnly = load(1, false);
        const double engineLoop = best(options.runs, [&] {
            CVLMetaDataStore store;
            for (const fs::path& file : files) {
                CVLMetaData meta;
                CVLAudioFile::ReadData(file.string(), 0, readMask, meta, store);
            }
        });
        // The same, keeping every record as a loader must (freed untimed).
        std::vector<CVLMetaData> kept;
        const double engineLoopKeeping = best(
            options.runs,
            [&] {
                CVLMetaDataStore store;
                for (const fs::path& file : files) {
                    CVLMetaData meta;
                    CVLAudioFile::ReadData(file.string(), 0, readMask, meta, store);
                    kept.push_back(meta);
                }
            },
            [&] { std::vector<CVLMetaData>().swap(kept); });
        std::vector<CVLMetaData>().swap(kept);
        std::size_t taglibWork = 0;
        const double taglib = best(options.runs, [&] {
            for (const fs::path& file : files) taglibWork += readWithTagLib(file);
        });

        std::printf("%zu files (%s %zu of %s), %u cores, warm page cache, best of %d\n", loaded,
                    scaled.copied() ? "copies of" : "hard links to", scaled.sourceCount(),
                    options.library.c_str(), std::thread::hardware_concurrency(), options.runs);
        std::printf("load average before: %s, after: %s\n\n", loadBefore.c_str(),
                    loadAverage().c_str());
        printRow("enumerate only", enumerate, found.size());
        printRow("enumerate + load, all cores", allCores, loaded);
        printRow("enumerate + load, one worker", oneWorker, loaded);
        printRow("load only, one worker", oneWorkerLoadOnly, loaded);
        printRow("engine read loop, one thread", engineLoop, files.size());
        printRow("the same, keeping the records", engineLoopKeeping, files.size());
        printRow("TagLib with picture MD5, one thread", taglib, files.size());
        std::printf("\nall cores / TagLib (rate)          %8.2f x\n", taglib / allCores);
        std::printf("all cores / one worker (rate)      %8.2f x\n", oneWorker / allCores);
        std::printf("load only, one worker / engine loop (time) %8.2f (keeping: %.2f)\n",
                    oneWorkerLoadOnly / engineLoop, oneWorkerLoadOnly / engineLoopKeeping);
        if (loaded != files.size())
            std::printf("warning: the model loaded %zu of %zu files\n", loaded, files.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "model_load_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
