// velora-logic playlist-read and playlist-write: the application's playlist reader and writer.
//
//   velora-logic playlist-read FILE
//       ["/abs/path", ...]          the files the playlist or path list names, in order (they
//                                   need not exist; relative entries against the list's folder)
//   velora-logic playlist-write [--extended] [--relative] OUT FILE...
//       {"path": OUT, "result": 1}  OUT written as the playlist command writes it: UTF-8 without
//                                   byte-order mark, plain or extended, absolute paths or paths
//                                   relative to OUT's folder, each file's tags read for #EXTINF
//
// Either prints {"error": TEXT} when the list cannot be read or written. Exit status: 0 on
// success, 1 for an error, 2 for bad arguments.
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/vl_bridge_qt.h"
#include "base/vl_text_file_reader.h"
#include "bridge/cvl_audio_file.h"
#include "bridge/cvl_metadata.h"
#include "commands.h"
#include "platform/vl_error_service.h"
#include "shell/vl_playlist_reader.h"
#include "shell/vl_playlist_writer.h"
#include "shell/vl_text_export.h"
#include "tool_json.h"

namespace {

constexpr char kReadUsage[] = "usage: velora-logic playlist-read FILE\n";
constexpr char kWriteUsage[] =
    "usage: velora-logic playlist-write [--extended] [--relative] OUT FILE...\n";

QString absolutePath(const std::string& argument) {
    return QFileInfo(vlbridge::fromEnginePath(argument)).absoluteFilePath();
}

void printError(const QString& text) {
    std::printf("{\"error\": %s}\n", jsonQuote(text).c_str());
}

// A record as the model reads a loaded file: file name and folder, tags and stream information.
// A file that cannot be read keeps its path, as a loaded row does.
CVLMetaData readRecord(const QString& path, const CVLMetaDataStore& store) {
    CVLMetaData meta;
    const QFileInfo info(path);
    vlbridge::infoSetFolderpath(meta, info.path() + u'/');
    vlbridge::infoSetFilename(meta, info.fileName());
    vlbridge::readData(path, 0, -1, meta, store);
    return meta;
}

}  // namespace

int runPlaylistReadCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        std::fputs(kReadUsage, stderr);
        return kExitBadArguments;
    }
    const QString path = absolutePath(arguments.front());
    QString text;
    try {
        text = readTextFile(path);
    } catch (const std::exception& error) {
        printError(VLError::from(error).localizedDescription);
        return kExitError;
    }
    std::string out = "[";
    bool first = true;
    for (const QUrl& url : playlistURLs(text, QUrl::fromLocalFile(path))) {
        out += first ? "" : ", ";
        out += jsonQuote(url.toLocalFile());
        first = false;
    }
    out += "]\n";
    std::fputs(out.c_str(), stdout);
    return kExitGood;
}

int runPlaylistWriteCommand(const std::vector<std::string>& arguments) {
    PlaylistFormat format = PlaylistFormat::plain;
    PlaylistPathFormat pathFormat = PlaylistPathFormat::absolute;
    std::vector<std::string> operands;
    for (const std::string& argument : arguments) {
        if (operands.empty() && argument == "--extended") {
            format = PlaylistFormat::extended;
        } else if (operands.empty() && argument == "--relative") {
            pathFormat = PlaylistPathFormat::relative;
        } else {
            operands.push_back(argument);
        }
    }
    if (operands.size() < 2) {
        std::fputs(kWriteUsage, stderr);
        return kExitBadArguments;
    }

    // Past a file-size limit the write should fail with an error, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    const QString out = absolutePath(operands.front());
    const CVLMetaDataStore store;
    std::vector<CVLMetaData> metas;
    for (std::size_t k = 1; k < operands.size(); ++k)
        metas.push_back(readRecord(absolutePath(operands[k]), store));

    const QString text = writeM3UPlaylist(metas, QUrl::fromLocalFile(out), format, pathFormat);
    if (text.isEmpty()) {
        printError(QStringLiteral("No file to list."));
        return kExitError;
    }
    if (const std::optional<QString> failure = saveTextFile(text, out)) {
        printError(*failure);
        return kExitError;
    }
    std::printf("{\"path\": %s, \"result\": 1}\n", jsonQuote(out).c_str());
    return kExitGood;
}
