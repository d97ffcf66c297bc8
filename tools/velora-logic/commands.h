// The subcommands of velora-logic. Each takes the arguments after its name and answers the
// program's exit status: 0 when every result is good, 1 when the output is or holds an
// {"error": ...}, 2 for bad arguments.
#pragma once

#include <string>
#include <vector>

int runFormatCommand(const std::vector<std::string>& arguments);
int runScriptCommand(const std::vector<std::string>& arguments);
int runActionCommand(const std::vector<std::string>& arguments);
int runFilterCommand(const std::vector<std::string>& arguments);
int runLegacyActionsCommand(const std::vector<std::string>& arguments);
int runPlaylistReadCommand(const std::vector<std::string>& arguments);
int runPlaylistWriteCommand(const std::vector<std::string>& arguments);
int runSourceUrlCommand(const std::vector<std::string>& arguments);
int runSourceParseCommand(const std::vector<std::string>& arguments);

constexpr int kExitGood = 0;
constexpr int kExitError = 1;
constexpr int kExitBadArguments = 2;
