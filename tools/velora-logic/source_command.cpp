// velora-logic source-url and source-parse: a tag source's addresses and readers without a
// window or a network.
//
//   velora-logic source-url SOURCE [FIELD=VALUE ...] [source options]
//       the search address as built (before URL parsing), one line of plain text; for a
//       source without a search address the release address, with the values put in
//       unencoded exactly when the first input's value begins with "http"
//   velora-logic source-parse SOURCE RESPONSE_FILE [--release] [--file-count N] [--url URL]
//                             [source options]
//       {"rows": [{KEY: TEXT, ...}, ...]}  or, with --release, {"records": [...]}
//
// SOURCE is a built-in kind named as VLWebSourceType names it ("discogs", "musicbrainz", ...)
// or a user-defined source file, loaded as the main view loads it. FIELD is the name of one of
// the source's search inputs; VALUE (cut at the first "=") is prepared as an edit prepares it;
// inputs not named are empty.
//
// A built-in kind's response is decoded as the download service decodes it (a JSON object or
// array) and read by the source; a source file's response (UTF-8) runs through its index
// script, whose "Output" gives the rows, or with --release through its album script, whose
// fields give one record per track or per file (--file-count, default 1).
//
// Source options set this run's configuration; the stored settings are not read:
//   --discogs-endpoint URL  --discogs-key K  --discogs-secret S  --musicbrainz-endpoint URL
//   --coverart-endpoint URL  --cover-size N (as the stored cover size N would; default 1200)
//
// {"error": TEXT} when a source file cannot be loaded, a response is not the expected
// document or a script fails. Exit status: 0, 1 with an error, 2 for bad arguments.
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/vl_bridge_qt.h"
#include "base/vl_unicode.h"
#include "commands.h"
#include "json_writer.h"
#include "platform/vl_error_service.h"
#include "tagsources/vl_download_service.h"
#include "tagsources/vl_web_source.h"
#include "tagsources/vl_web_source_custom.h"
#include "tool_json.h"

namespace {

constexpr char kUrlUsage[] =
    "usage: velora-logic source-url SOURCE_FILE_OR_KIND [FIELD=VALUE ...] [source options]\n";
constexpr char kParseUsage[] =
    "usage: velora-logic source-parse SOURCE_FILE_OR_KIND RESPONSE_FILE [--release]\n"
    "                                 [--file-count N] [--url URL] [source options]\n";
constexpr char kSourceOptionsUsage[] =
    "source options: --discogs-endpoint URL --discogs-key K --discogs-secret S\n"
    "                --musicbrainz-endpoint URL --coverart-endpoint URL --cover-size N\n";

struct SourceArguments {
    std::vector<std::string> positional;
    VLWebSourceConfiguration configuration = VLWebSourceConfiguration::defaults();
    bool release = false;
    std::optional<std::string> fileCount;
    std::optional<std::string> url;
};

// The text options every source subcommand takes, and where each one goes.
QString* configurationText(VLWebSourceConfiguration& configuration, std::string_view option) {
    if (option == "--discogs-endpoint")
        return &configuration.discogsEndpoint;
    if (option == "--discogs-key")
        return &configuration.discogsConsumerKey;
    if (option == "--discogs-secret")
        return &configuration.discogsConsumerSecret;
    if (option == "--musicbrainz-endpoint")
        return &configuration.musicBrainzEndpoint;
    if (option == "--coverart-endpoint")
        return &configuration.coverArtArchiveEndpoint;
    return nullptr;
}

// Options anywhere after the subcommand; everything else is positional. withParseOptions
// admits --release, --file-count and --url.
std::optional<SourceArguments> parseArguments(const std::vector<std::string>& argv,
                                              bool withParseOptions) {
    SourceArguments parsed;
    std::vector<std::string_view> seen;
    for (std::size_t k = 0; k < argv.size(); ++k) {
        const std::string_view arg = argv[k];
        if (!arg.starts_with("--")) {
            parsed.positional.emplace_back(arg);
            continue;
        }
        for (const std::string_view earlier : seen) {
            if (earlier == arg)
                return std::nullopt;  // each option once
        }
        seen.push_back(arg);
        if (withParseOptions && arg == "--release") {
            parsed.release = true;
            continue;
        }
        if (k + 1 >= argv.size())
            return std::nullopt;
        const std::string& value = argv[++k];
        if (QString* text = configurationText(parsed.configuration, arg)) {
            *text = QString::fromStdString(value);
        } else if (arg == "--cover-size") {
            const auto raw = vlunicode::readInt64(QString::fromStdString(value));
            if (!raw)
                return std::nullopt;
            // The stored setting's rule: 1 to 4 name a size, anything else the default.
            parsed.configuration.coverSize = musicBrainzCoverSizeTypeFromRawValue(*raw).value_or(
                MusicBrainzCoverSizeType::thumbnail1200);
        } else if (withParseOptions && arg == "--file-count") {
            parsed.fileCount = value;
        } else if (withParseOptions && arg == "--url") {
            parsed.url = value;
        } else {
            return std::nullopt;
        }
    }
    return parsed;
}

int badArguments(const char* usage, const std::string& message = {}) {
    if (!message.empty())
        std::fprintf(stderr, "%s\n", message.c_str());
    std::fputs(usage, stderr);
    std::fputs(kSourceOptionsUsage, stderr);
    return kExitBadArguments;
}

int printError(const QString& text) {
    std::printf("{\"error\": %s}\n", jsonQuote(text).c_str());
    return kExitError;
}

// A built-in kind by its case name ("custom" is no built-in kind), else none.
std::optional<VLWebSourceType> builtInKind(const std::string& argument) {
    const auto type = webSourceTypeFromName(QString::fromStdString(argument));
    if (!type || *type == VLWebSourceType::custom)
        return std::nullopt;
    return type;
}

// The source the argument names: a built-in kind, or a source file loaded as the main view
// loads it. Throws the load's error.
std::shared_ptr<VLWebSource> makeSource(const std::string& argument,
                                        const VLWebSourceConfiguration& configuration) {
    if (const auto type = builtInKind(argument))
        return makeWebSource(*type, configuration);
    auto source = std::dynamic_pointer_cast<VLWebSourceCustom>(
        makeWebSource(VLWebSourceType::custom, configuration));
    source->load(QFileInfo(vlbridge::fromEnginePath(argument)).absoluteFilePath());
    return source;
}

// FIELD=VALUE arguments to the values map of the source's inputs, each value prepared as an
// edit prepares it; none (with a message) for an unknown or repeated input.
std::optional<VLSearchValues> searchValues(const VLWebSource& source,
                                           const std::vector<std::string>& assignments,
                                           std::string& message) {
    VLSearchValues values;
    for (const VLWebSourceSearchField& field : source.searchFields())
        values.insert(field.name, QString());
    std::vector<QString> named;
    for (const std::string& assignment : assignments) {
        const QString text = QString::fromStdString(assignment);
        const qsizetype equals = text.indexOf(u'=');
        const QString name = equals < 0 ? text : text.left(equals);
        if (equals < 0 || !values.contains(name) ||
            std::find(named.begin(), named.end(), name) != named.end()) {
            message = "not a search input of the source, or given twice: " + assignment;
            return std::nullopt;
        }
        named.push_back(name);
        values.insert(name, source.prepareSearchValue(name, text.mid(equals + 1)));
    }
    return values;
}

// The address the search step loads first: the search address, or for a source without one
// the release address, unencoded when the first input's value is a web address.
QString firstAddress(const VLWebSource& source, const VLSearchValues& values) {
    if (!source.indexUrl().isEmpty())
        return source.searchURLText(values);
    const auto fields = source.searchFields();
    const QString firstValue = fields.empty() ? QString() : values.value(fields.front().name);
    return source.releaseURL(values, !firstValue.startsWith(QLatin1String("http")));
}

void printRecords(const char* name, const QList<VLTagSourceRecord>& records) {
    tagtool::json_writer writer;
    writer.begin_object();
    writer.key(name);
    writer.begin_array();
    for (const VLTagSourceRecord& record : records) {
        writer.begin_object();
        for (auto it = record.cbegin(); it != record.cend(); ++it) {
            writer.key(it.key().toStdString());
            writer.string(it.value().toStdString());
        }
        writer.end_object();
    }
    writer.end_array();
    writer.end_object();
    std::printf("%s\n", writer.text().c_str());
}

// A built-in source's response: decoded as a download is, then read by the source.
QList<VLTagSourceRecord> readBuiltInResponse(const VLWebSource& source, const QByteArray& body,
                                             bool release) {
    const VLJSONValue document = VLDownloadService::decodeJSONDocument(body);
    return release ? source.parseRelease(document) : source.parseSearchResults(document);
}

}  // namespace

int runSourceUrlCommand(const std::vector<std::string>& argv) {
    const auto arguments = parseArguments(argv, false);
    if (!arguments || arguments->positional.empty())
        return badArguments(kUrlUsage);
    std::shared_ptr<VLWebSource> source;
    try {
        source = makeSource(arguments->positional.front(), arguments->configuration);
    } catch (const std::exception& error) {
        return printError(VLError::from(error).localizedDescription);
    }
    std::string message;
    const std::vector<std::string> assignments(arguments->positional.begin() + 1,
                                               arguments->positional.end());
    const auto values = searchValues(*source, assignments, message);
    if (!values)
        return badArguments(kUrlUsage, message);
    std::printf("%s\n", firstAddress(*source, *values).toStdString().c_str());
    return kExitGood;
}

int runSourceParseCommand(const std::vector<std::string>& argv) {
    const auto arguments = parseArguments(argv, true);
    if (!arguments || arguments->positional.size() != 2)
        return badArguments(kParseUsage);
    qsizetype fileCount = 1;
    if (arguments->fileCount) {
        const auto count = vlunicode::readUInt64(QString::fromStdString(*arguments->fileCount));
        if (!count || *count > 1'000'000)
            return badArguments(kParseUsage, "bad file count: " + *arguments->fileCount);
        fileCount = qsizetype(*count);
    }
    QUrl url;
    if (arguments->url) {
        url = QUrl(QString::fromStdString(*arguments->url), QUrl::TolerantMode);
        if (!url.isValid() || url.isEmpty())
            return badArguments(kParseUsage, "bad URL: " + *arguments->url);
    }
    const std::string& sourceArgument = arguments->positional[0];
    const std::string& responseFile = arguments->positional[1];
    try {
        const auto source = makeSource(sourceArgument, arguments->configuration);
        const char* name = arguments->release ? "records" : "rows";
        if (builtInKind(sourceArgument)) {
            QFile file(vlbridge::fromEnginePath(responseFile));
            if (!file.open(QIODevice::ReadOnly))
                return badArguments(kParseUsage, "cannot read the response: " + responseFile);
            printRecords(name, readBuiltInResponse(*source, file.readAll(), arguments->release));
            return kExitGood;
        }
        const auto text = readUtf8File(responseFile);
        if (!text)
            return badArguments(kParseUsage, "cannot read the response as UTF-8: " + responseFile);
        const auto& custom = static_cast<const VLWebSourceCustom&>(*source);
        printRecords(name, arguments->release ? custom.runAlbumScript(*text, fileCount, url)
                                              : custom.runIndexScript(*text, url));
        return kExitGood;
    } catch (const std::exception& error) {
        return printError(VLError::from(error).localizedDescription);
    }
}
