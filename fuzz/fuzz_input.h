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

// ---- The input as a file on disk, for handlers that open a path ----
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velora_fuzz {

// The fuzz input as a file under /dev/shm, named by tag and process id (so that parallel fuzz
// processes do not meet); removed when this ends.
class ShmFile {
public:
    ShmFile(const char* tag, const char* extension, const uint8_t* data, size_t size)
        : path_("/dev/shm/velora-fuzz-" + std::string(tag) + "-" + std::to_string(getpid()) +
                extension) {
        Write(data, size);
    }
    ~ShmFile() { std::remove(path_.c_str()); }
    ShmFile(const ShmFile&) = delete;
    ShmFile& operator=(const ShmFile&) = delete;

    const char* path() const { return path_.c_str(); }

    // Replaces the content.
    void Write(const uint8_t* data, size_t size) const {
        FILE* out = std::fopen(path_.c_str(), "wb");
        if (out == nullptr || (size != 0 && std::fwrite(data, 1, size, out) != size)) {
            std::perror(path_.c_str());
            std::abort();
        }
        std::fclose(out);
    }

    // The whole content as it is now.
    std::string Read() const {
        std::string content;
        if (FILE* in = std::fopen(path_.c_str(), "rb")) {
            char buffer[65536];
            size_t got;
            while ((got = std::fread(buffer, 1, sizeof(buffer), in)) != 0)
                content.append(buffer, got);
            std::fclose(in);
        }
        return content;
    }

private:
    std::string path_;
};

}  // namespace velora_fuzz
