// SMp4Reader: the MP4 library's view of an open engine file. Reads go through a block buffer,
// because the box walk reads many small fields.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/abort_callback.h"
#include "core/stream_io.h"
#include "mp4/lib4pm/readers.h"

class SMp4Reader final : public lib4pm::file_reader_writer {
public:
    explicit SMp4Reader(std::shared_ptr<stream_io::file> file);

    size_t read(void* buffer, size_t n) override;
    void read_object(void* buffer, size_t n) override;
    void skip_object(uint64_t n) override;
    void ensure_available(uint64_t n) override;
    uint64_t get_position() override { return position_; }
    // A position beyond the end of the file is damaged data, raised as a truncation.
    void seek(uint64_t position) override;
    uint64_t get_size() override { return size_; }
    // Grows the file to n bytes, or cuts it there.
    void set_size(uint64_t size) override;
    void write(const void* buffer, size_t n) override;

    stream_io::file& file() { return *file_; }

private:
    static constexpr size_t kBlockSize = 32 * 1024;
    void fill(uint64_t position);

    std::shared_ptr<stream_io::file> file_;
    velora_io::abort_callback_impl abort_;
    uint64_t position_ = 0;
    uint64_t size_ = 0;
    std::vector<uint8_t> block_;
    uint64_t block_start_ = 0;
    size_t block_length_ = 0;
};
