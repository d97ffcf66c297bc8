// velora-logic format: reads each file's tags through the engine's bridge and evaluates a format
// string against them as the application does, printing one line of JSON per file:
//
//   velora-logic format [--mask N] FORMAT FILE...
//
//   {"path": P, "result": R, "text": T}   R: the read's result code, T: the evaluated text
//   {"path": P, "error": E}               E: the format string's error
//
// The dynamic fields "counter", "counter_total" and "total_files" number the files in argument
// order. Exit status: 0 when every file was read (result 1) and formatted, 1 otherwise, 2 for bad
// arguments.
#include <QString>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_file.h"
#include "bridge/cvl_metadata.h"
#include "commands.h"
#include "format/vl_formatter.h"
#include "format/vl_formatter_service.h"
#include "tool_json.h"

namespace {

constexpr char kUsage[] = "usage: velora-logic format [--mask N] FORMAT FILE...\n";

// A record read as the model reads a loaded file: file name and folder first, then the tags and
// stream information.
VLAudioFileResult readRecord(const std::string& path, std::int64_t mask, CVLMetaData& meta,
                             const CVLMetaDataStore& store) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::filesystem::path& full = error ? std::filesystem::path(path) : absolute;
    meta.infoSetFolderpath(full.parent_path().string());
    meta.infoSetFilename(full.filename().string());
    return CVLAudioFile::ReadData(path, 0, mask, meta, store);
}

}  // namespace

int runFormatCommand(const std::vector<std::string>& argv) {
    std::int64_t mask = -1;
    std::vector<std::string> arguments;
    for (std::size_t k = 0; k < argv.size(); ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--mask" && arguments.empty()) {
            if (k + 1 >= argv.size()) {
                std::fputs(kUsage, stderr);
                return kExitBadArguments;
            }
            const std::string_view value = argv[++k];
            const auto [end, status] =
                std::from_chars(value.data(), value.data() + value.size(), mask);
            if (status != std::errc() || end != value.data() + value.size()) {
                std::fprintf(stderr, "bad mask: %s\n", argv[k].c_str());
                return kExitBadArguments;
            }
            continue;
        }
        arguments.emplace_back(arg);
    }
    if (arguments.size() < 2) {
        std::fputs(kUsage, stderr);
        return kExitBadArguments;
    }

    const QString format = QString::fromLocal8Bit(arguments.front());
    const std::int64_t total = std::int64_t(arguments.size()) - 1;
    const CVLMetaDataStore store;
    bool allDone = true;
    for (std::int64_t index = 0; index < total; ++index) {
        const std::string& path = arguments[std::size_t(index) + 1];
        CVLMetaData meta;
        const VLAudioFileResult result = readRecord(path, mask, meta, store);
        const VLMetaDataRecord record(meta);
        VLFormatter formatter(format, record, VLFormatterService::dynamicInfo(index, total));
        const std::string quotedPath = jsonQuote(vlbridge::fromEnginePath(path));
        try {
            formatter.evaluate();
        } catch (const VLFormatterError& error) {
            std::printf("{\"path\": %s, \"error\": %s}\n", quotedPath.c_str(),
                        jsonQuote(error.localizedDescription()).c_str());
            allDone = false;
            continue;
        }
        std::printf("{\"path\": %s, \"result\": %d, \"text\": %s}\n", quotedPath.c_str(),
                    int(result), jsonQuote(formatter.result()).c_str());
        if (result != 1)
            allDone = false;
    }
    return allDone ? kExitGood : kExitError;
}
