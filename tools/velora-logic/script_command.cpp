// velora-logic script: runs a tag-source script over a text the way a tag source does, and
// prints the run's output fields in order, or the failed run's error:
//
//   velora-logic script SCRIPT_FILE INPUT_FILE [--url URL] [--line-offset N]
//                       [--settings JSON_FILE] [--user-settings JSON_FILE]
//
//   {"outputs": {NAME: VALUE, ...}}   or   {"error": TEXT}
//
// Script and input are read as UTF-8 and otherwise passed unchanged; the settings documents
// default to JSON null, and text that is not JSON reads as null. A trace goes to the program's
// tag-sources folder. Exit status: 0 for outputs, 1 for an error, 2 for bad arguments (a file
// missing or not UTF-8, a bad line offset or URL).
#include <QUrl>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/vl_localized_error.h"
#include "base/vl_unicode.h"
#include "commands.h"
#include "tagsources/script/vl_web_source_parser.h"
#include "tool_json.h"

namespace {

constexpr char kUsage[] =
    "usage: velora-logic script SCRIPT_FILE INPUT_FILE [--url URL] [--line-offset N]\n"
    "                           [--settings JSON_FILE] [--user-settings JSON_FILE]\n";

struct ScriptArguments {
    std::vector<std::string> files;
    std::optional<std::string> url;
    std::optional<std::string> lineOffset;
    std::optional<std::string> settings;
    std::optional<std::string> userSettings;
};

std::optional<ScriptArguments> parseArguments(const std::vector<std::string>& argv) {
    ScriptArguments parsed;
    for (std::size_t k = 0; k < argv.size(); ++k) {
        const std::string_view arg = argv[k];
        std::optional<std::string>* option = nullptr;
        if (arg == "--url")
            option = &parsed.url;
        else if (arg == "--line-offset")
            option = &parsed.lineOffset;
        else if (arg == "--settings")
            option = &parsed.settings;
        else if (arg == "--user-settings")
            option = &parsed.userSettings;
        if (option == nullptr) {
            parsed.files.emplace_back(arg);
            continue;
        }
        if (k + 1 >= argv.size() || option->has_value())
            return std::nullopt;
        *option = argv[++k];
    }
    if (parsed.files.size() != 2)
        return std::nullopt;
    return parsed;
}

int badArgument(const std::string& message) {
    std::fprintf(stderr, "%s\n%s", message.c_str(), kUsage);
    return kExitBadArguments;
}

// A settings document: JSON null when none is named, or when its text is not JSON.
std::optional<VLJSONValue> readSettings(const std::optional<std::string>& path) {
    if (!path)
        return VLJSONValue();
    const auto text = readUtf8File(*path);
    if (!text)
        return std::nullopt;
    return VLJSONValue::parse(*text);
}

}  // namespace

int runScriptCommand(const std::vector<std::string>& argv) {
    const auto arguments = parseArguments(argv);
    if (!arguments) {
        std::fputs(kUsage, stderr);
        return kExitBadArguments;
    }
    const auto script = readUtf8File(arguments->files[0]);
    if (!script)
        return badArgument("cannot read the script as UTF-8: " + arguments->files[0]);
    const auto input = readUtf8File(arguments->files[1]);
    if (!input)
        return badArgument("cannot read the input as UTF-8: " + arguments->files[1]);
    std::uint64_t lineOffset = 0;
    if (arguments->lineOffset) {
        const auto value = vlunicode::readUInt64(QString::fromStdString(*arguments->lineOffset));
        if (!value)
            return badArgument("bad line offset: " + *arguments->lineOffset);
        lineOffset = *value;
    }
    QUrl url;
    if (arguments->url) {
        url = QUrl(QString::fromStdString(*arguments->url), QUrl::TolerantMode);
        if (!url.isValid() || url.isEmpty())
            return badArgument("bad URL: " + *arguments->url);
    }
    const auto settings = readSettings(arguments->settings);
    if (!settings)
        return badArgument("cannot read the settings as UTF-8: " + *arguments->settings);
    const auto userSettings = readSettings(arguments->userSettings);
    if (!userSettings)
        return badArgument("cannot read the user settings as UTF-8: " + *arguments->userSettings);

    try {
        const VLScriptOutputs outputs =
            VLWebSourceParser::run(*input, *script, *settings, *userSettings, lineOffset, url);
        std::string line = "{\"outputs\": {";
        bool first = true;
        for (const auto& field : outputs.fields()) {
            if (!first)
                line += ", ";
            line += jsonQuote(field.name) + ": " + jsonQuote(field.value);
            first = false;
        }
        line += "}}\n";
        std::fputs(line.c_str(), stdout);
        return kExitGood;
    } catch (const VLLocalizedError& error) {
        std::printf("{\"error\": %s}\n", jsonQuote(error.localizedDescription()).c_str());
        return kExitError;
    }
}
