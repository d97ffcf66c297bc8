// velora-logic: the application's logic from the command line, for tests and scripts.
//
//   velora-logic format [--mask N] FORMAT FILE...
//   velora-logic action ACTION_JSON FILE...
//   velora-logic filter EXPRESSION FILE...
//   velora-logic legacy-actions FILE.vla
//   velora-logic playlist-read FILE
//   velora-logic playlist-write [--extended] [--relative] OUT FILE...
//   velora-logic script SCRIPT_FILE INPUT_FILE [--url URL] [--line-offset N]
//                       [--settings JSON_FILE] [--user-settings JSON_FILE]
//   velora-logic source-url SOURCE_FILE_OR_KIND [FIELD=VALUE ...] [source options]
//   velora-logic source-parse SOURCE_FILE_OR_KIND RESPONSE_FILE [--release] [--file-count N]
//                             [--url URL] [source options]
//
// Every subcommand prints JSON (source-url an address on one line, or JSON for an error) and
// exits with 0 when every result is good, 1 when the output is or holds an {"error": ...}, and
// 2 for bad arguments.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"

namespace {

struct Subcommand {
    std::string_view name;
    int (*run)(const std::vector<std::string>&);
};

constexpr Subcommand kSubcommands[] = {
    {"format", &runFormatCommand},
    {"script", &runScriptCommand},
    {"action", &runActionCommand},
    {"filter", &runFilterCommand},
    {"legacy-actions", &runLegacyActionsCommand},
    {"playlist-read", &runPlaylistReadCommand},
    {"playlist-write", &runPlaylistWriteCommand},
    {"source-url", &runSourceUrlCommand},
    {"source-parse", &runSourceParseCommand},
};

constexpr char kUsage[] =
    "usage: velora-logic format [--mask N] FORMAT FILE...\n"
    "       velora-logic action ACTION_JSON FILE...\n"
    "       velora-logic script SCRIPT_FILE INPUT_FILE [--url URL] [--line-offset N]\n"
    "                           [--settings JSON_FILE] [--user-settings JSON_FILE]\n"
    "       velora-logic filter EXPRESSION FILE...\n"
    "       velora-logic legacy-actions FILE.vla\n"
    "       velora-logic playlist-read FILE\n"
    "       velora-logic playlist-write [--extended] [--relative] OUT FILE...\n"
    "       velora-logic source-url SOURCE_FILE_OR_KIND [FIELD=VALUE ...] [source options]\n"
    "       velora-logic source-parse SOURCE_FILE_OR_KIND RESPONSE_FILE [--release]\n"
    "                                 [--file-count N] [--url URL] [source options]\n";

}  // namespace

int main(int argc, char** argv) {
    // The application object names the program's own folders (the tag sources' among them).
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitBadArguments;
    }
    const std::string_view name = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    for (const Subcommand& subcommand : kSubcommands) {
        if (subcommand.name == name)
            return subcommand.run(arguments);
    }
    std::fputs(kUsage, stderr);
    return kExitBadArguments;
}
