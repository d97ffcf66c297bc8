// The handler table: one row per extension (with its dot, lower case), in the order in which the
// factory compares them. A row whose creator is nullptr names a handler that is not built yet;
// its extension behaves as one without handler.
#pragma once

#include <memory>
#include <span>

#include "bridge/audio_file.h"

struct format_handler_row {
    const char* extension;  // with the leading dot, lower case
    const char* handler;    // the handler class's name
    std::unique_ptr<IAudioFile> (*create)();
};

std::span<const format_handler_row> FormatHandlerTable();

// The row for the path's extension (the text from the last "." of the file name, lower-cased
// for ASCII letters), or nullptr when no row names it.
const format_handler_row* FindFormatHandler(const char* path);

// A new handler for the path, owned by the caller, or nullptr when no built handler serves it.
std::unique_ptr<IAudioFile> FormatFactory(const char* path);
