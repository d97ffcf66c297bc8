// Failures of the ID3v2 codec and its text operations.
#pragma once

#include "core/stream_io.h"

#include <stdexcept>

// A malformed ID3v2 tag or frame. Being a data error, handlers treat it like any other damaged
// file content.
class exception_id3v2 : public stream_io::exception_io_data {
public:
    const char* what() const noexcept override { return "ID3v2 tag parse error"; }
};

namespace id3parser {

// A text payload that cannot be read: an empty payload or an unknown encoding byte.
class parseError : public std::runtime_error {
public:
    parseError() : std::runtime_error("ID3v2 parse error") {}
};

// A text that cannot be written in the requested encoding.
class writeError : public std::runtime_error {
public:
    writeError() : std::runtime_error("ID3v2 write error") {}
};

}  // namespace id3parser
