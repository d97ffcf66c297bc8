// velora-format: reads each file's tags through the engine's bridge and evaluates a format string
// against them as the application does, printing one line of JSON per file:
//
//   velora-format [--mask N] FORMAT FILE...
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

#include "bridge/cvl_audio_file.h"
#include "bridge/cvl_metadata.h"
#include "format/vl_formatter.h"
#include "format/vl_formatter_service.h"
#include "model/vl_bridge_qt.h"

namespace {

constexpr char kUsage[] = "usage: velora-format [--mask N] FORMAT FILE...\n";

// The text as a JSON string literal.
std::string jsonQuote(const QString& text) {
    std::string out = "\"";
    for (const char c : text.toStdString()) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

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

int main(int argc, char** argv) {
    std::int64_t mask = -1;
    std::vector<std::string> arguments;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        if (arg == "--mask" && arguments.empty()) {
            if (k + 1 >= argc) {
                std::fputs(kUsage, stderr);
                return 2;
            }
            const std::string_view value = argv[++k];
            const auto [end, status] =
                std::from_chars(value.data(), value.data() + value.size(), mask);
            if (status != std::errc() || end != value.data() + value.size()) {
                std::fprintf(stderr, "bad mask: %s\n", argv[k]);
                return 2;
            }
            continue;
        }
        arguments.emplace_back(arg);
    }
    if (arguments.size() < 2) {
        std::fputs(kUsage, stderr);
        return 2;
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
    return allDone ? 0 : 1;
}
