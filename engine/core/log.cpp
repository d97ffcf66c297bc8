/*
 * Messages from error, info and notice are formatted by vwrite into one string and passed to
 * write, which hands them to the application's sink or, when none is set, to standard error. The
 * sink and its mutex are function-local statics built on first use. set_sink and write take the
 * same mutex, so a sink is never replaced while it runs, and a sink must not call write or
 * set_sink itself, since std::mutex does not allow a second lock by the same thread.
 */
#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace velora_log {
namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

sink& current_sink() {
    static sink instance;
    return instance;
}

// Info lines are diagnostics: the default sink shows them only when VELORA_ENGINE_LOG=info,
// so that reading a large folder does not flood standard error.
bool show_info_on_stderr() {
    // The variable is read once, at the first info message; changing it later has no effect in
    // this process.
    static const bool show = [] {
        const char* setting = std::getenv("VELORA_ENGINE_LOG");
        return setting != nullptr && std::string_view(setting) == "info";
    }();
    return show;
}

const char* level_name(level lvl) {
    switch (lvl) {
        case level::error:
            return "error";
        case level::notice:
            return "notice";
        case level::info:
            break;
    }
    return "info";
}

void write_to_stderr(level lvl, std::string_view message) {
    if (lvl == level::info && !show_info_on_stderr())
        return;
    std::fprintf(stderr, "velora-engine [%s] %.*s\n", level_name(lvl),
                 static_cast<int>(message.size()), message.data());
}

void vwrite(level lvl, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    // A va_list can be read only once, so the length is measured on a copy; with a null buffer
    // vsnprintf returns the length without the terminator, e.g. 2 for "%d" and 42.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // A negative length means formatting failed; the message is then dropped silently.
    if (length < 0) return;
    std::string text(static_cast<size_t>(length), '\0');
    // The size of text.size() + 1 lets vsnprintf put its terminating zero into the string's own
    // end slot.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    write(lvl, text);
}

}  // namespace

void set_sink(sink new_sink) {
    std::lock_guard lock(sink_mutex());
    current_sink() = std::move(new_sink);
}

void write(level lvl, std::string_view message) {
    // The lock is held while the sink runs, so messages from several threads reach it one at a
    // time.
    std::lock_guard lock(sink_mutex());
    if (current_sink()) {
        current_sink()(lvl, message);
    } else {
        write_to_stderr(lvl, message);
    }
}

void error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vwrite(level::error, format, args);
    va_end(args);
}

void info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vwrite(level::info, format, args);
    va_end(args);
}

void notice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vwrite(level::notice, format, args);
    va_end(args);
}

}  // namespace velora_log
