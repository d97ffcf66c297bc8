// Shared pieces of the fuzz targets: the input as an in-memory file, and the failures a parser
// may report for damaged input. Any other exception escapes and libFuzzer reports it as a crash.
#pragma once

#include "core/abort_callback.h"
#include "core/file_memory.h"
#include "core/stream_io.h"
#include "formats/id3v2/id3v2_exceptions.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace velora_fuzz {

// The fuzz input as the whole content of a file held in memory; nothing touches the disk.
inline std::shared_ptr<stream_io::filetempmem_v2> MemoryFile(const uint8_t* data, size_t size,
                                                             velora_io::abort_callback& abort) {
    auto file = std::make_shared<stream_io::filetempmem_v2>();
    file->write(data, size, abort);
    file->seek(0, abort);
    return file;
}

// Runs a parse; the clean failures for damaged data end it quietly.
template <typename Parse>
void RunExpectingCleanFailure(Parse&& parse) {
    try {
        parse();
    } catch (const stream_io::exception_io&) {
    } catch (const id3parser::parseError&) {
    }
}

}  // namespace velora_fuzz
