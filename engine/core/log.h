// The engine's log. Messages go to a sink that the application may replace; by default
// they are written to standard error (info lines only with VELORA_ENGINE_LOG=info). Texts are
// printf formats; every argument is public. Notices tell what the engine did to the user's folders
// on its own (a removal of what an interrupted write left); they are shown by default, like errors.
#pragma once

#include <functional>
#include <string_view>

namespace velora_log {

enum class level { info, error, notice };

using sink = std::function<void(level, std::string_view message)>;

// Replaces the sink; an empty function restores the default (standard error).
void set_sink(sink new_sink);

void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
void notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one ready-made message.
void write(level lvl, std::string_view message);

}  // namespace velora_log
