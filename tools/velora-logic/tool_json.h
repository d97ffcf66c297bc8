// Small helpers of the velora-logic subcommands: JSON string literals and strict UTF-8 files.
#pragma once

#include <QString>
#include <optional>
#include <string>

// The text as a JSON string literal (UTF-8, control characters escaped).
std::string jsonQuote(const QString& text);

// The whole file decoded as UTF-8; nothing when it cannot be read or is not valid UTF-8.
std::optional<QString> readUtf8File(const std::string& path);
