// Helpers of the MP4 writing tests: a writable in-memory file for the library, a temporary-file
// server over one, the box tree of a file as (path, offset, size) rows, and the media samples of
// every track read through the sample tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "box_builder.h"
#include "core/file_fs.h"
#include "mp4/lib4pm/box.h"
#include "mp4/lib4pm/mp4file.h"
#include "mp4/lib4pm/relayout.h"
#include "mp4/mp4_reader.h"
#include "support/temp_folder.h"

namespace mp4test {

// A lib4pm::file_reader_writer over bytes in memory.
class memory_rw_file : public lib4pm::file_reader_writer {
public:
    // The position starts at zero. data is public, so a test can read or replace the bytes after a
    // write.
    explicit memory_rw_file(bytes data = {}) : data(std::move(data)) {}
    // Copies at most the bytes left past the position. A short read returns fewer bytes instead of
    // throwing, and a read at the end returns 0.
    size_t read(void* buffer, size_t n) override {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(n, data.size() - position_));
        if (count)
            std::memcpy(buffer, data.data() + position_, count);
        position_ += count;
        return count;
    }
    // Throws lib4pm::exception_truncation when fewer than n bytes remain; it never moves the
    // position.
    void ensure_available(uint64_t n) override {
        if (data.size() - position_ < n)
            throw lib4pm::exception_truncation();
    }
    void skip_object(uint64_t n) override {
        if (data.size() - position_ < n)
            throw lib4pm::exception_truncation();
        position_ += n;
    }
    uint64_t get_position() override { return position_; }
    // Seeking exactly to the end is allowed; any position past it throws.
    void seek(uint64_t position) override {
        if (position > data.size())
            throw lib4pm::exception_truncation();
        position_ = position;
    }
    uint64_t get_size() override { return data.size(); }
    // Shrinking clamps the position to the new size, so the remaining-byte subtraction in read and
    // skip never starts past the end.
    void set_size(uint64_t size) override {
        data.resize(static_cast<size_t>(size));
        position_ = std::min<uint64_t>(position_, size);
    }
    // A write that runs past the end grows the buffer first. A write at an earlier position
    // overwrites bytes in place.
    void write(const void* buffer, size_t n) override {
        if (position_ + n > data.size())
            data.resize(static_cast<size_t>(position_ + n));
        std::memcpy(data.data() + position_, buffer, n);
        position_ += n;
    }

    bytes data;

private:
    uint64_t position_ = 0;
};

// Returns the same in-memory file on every request and counts the requests in asked, so a test can
// tell whether the writer needed a temporary file. The contents carry over between requests.
class memory_server : public lib4pm::temporary_file_server {
public:
    lib4pm::file_reader_writer& get_temporary_file() override {
        ++asked;
        return file;
    }
    memory_rw_file file;
    int asked = 0;
};

// path joins box types from the top level with "/"; offset is the box's start in the file, and
// size includes the header.
struct box_row {
    std::string path;  // "moov/trak/mdia"
    uint64_t offset;
    uint64_t size;
};

// Every box of the containers the writer touches, in file order.
inline void list_boxes(const bytes& data, uint64_t start, uint64_t end, const std::string& parent,
                       std::vector<box_row>& rows) {
    // Only these types are descended into. Boxes of any other type become rows without children.
    static const char* kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta", "tags"};
    uint64_t p = start;
    while (p + 8 <= end) {
        uint64_t size = lib4pm::load_be32(data.data() + p);
        uint64_t header = 8;
        // A 32-bit size of 1 means a 64-bit size follows the type, so the header is 16 bytes.
        if (size == 1) {
            size = 0;
            for (int i = 0; i < 8; ++i) size = (size << 8) | data[p + 8 + i];
            header = 16;
        }
        // Size 0 means the box runs to the end of the enclosing range.
        if (size == 0)
            size = end - p;
        // A size smaller than its header or running past the parent ends the listing at this
        // level; rows already pushed stay. Because size is at least the header, p always advances
        // and the loop ends.
        if (size < header || p + size > end)
            return;
        const std::string type(reinterpret_cast<const char*>(data.data() + p + 4), 4);
        const std::string path = parent.empty() ? type : parent + "/" + type;
        rows.push_back({path, p, size});
        if (std::find(std::begin(kContainers), std::end(kContainers), type) !=
            std::end(kContainers))
            list_boxes(data, p + header, p + size, path, rows);
        else if (type == "meta" && parent == "moov/udta")
            list_boxes(data, p + header + 4, p + size, path, rows);
        p += size;
    }
}

// Lists the whole file as the top level with an empty parent, so top-level rows carry bare types
// such as "moov".
inline std::vector<box_row> box_rows(const bytes& data) {
    std::vector<box_row> rows;
    list_boxes(data, 0, data.size(), "", rows);
    return rows;
}

// The paths of the rows, in order.
inline std::vector<std::string> box_paths(const bytes& data, const std::string& prefix = "") {
    std::vector<std::string> out;
    for (const auto& row : box_rows(data)) {
        // Keeps the rows whose path starts with prefix; an empty prefix keeps them all.
        if (row.path.compare(0, prefix.size(), prefix) == 0)
            out.push_back(row.path);
    }
    return out;
}

inline const box_row* find_box(const std::vector<box_row>& rows, const std::string& path,
                               size_t nth = 0) {
    for (const auto& row : rows) {
        // nth counts down over matching rows only, so nth = 1 returns the second box with that
        // path.
        if (row.path == path && nth-- == 0)
            return &row;
    }
    return nullptr;
}

// The payload bytes of the n-th box of that path (header of 8 bytes).
inline bytes box_payload(const bytes& data, const std::string& path, size_t nth = 0) {
    const auto rows = box_rows(data);
    const box_row* row = find_box(rows, path, nth);
    if (!row)
        return {};
    return bytes(data.begin() + row->offset + 8, data.begin() + row->offset + row->size);
}

// The media samples of every track, read through the model's sample tables: what a player
// decodes. Equal before and after a write means the write moved no media byte out of place.
inline std::vector<std::string> track_samples(lib4pm::file_reader& file) {
    // Opens the model with all flags. A track with no samples still pushes an empty string, which
    // keeps indices aligned with the tracks.
    lib4pm::mp4file model;
    model.Mp4FileOpen(file, true, lib4pm::open_flag::all);
    std::vector<std::string> tracks;
    for (size_t t = 0; t < model.get_track_count(); ++t) {
        std::string samples;
        if (model.track_at(t).sample_count > 0) {
            lib4pm::sample_cursor cursor;
            model.init_sample_cursor(cursor, t);
            // A do/while loop: sample_count > 0 guarantees a first sample at the cursor, and
            // advance_sample_cursor returns false after the last one.
            do {
                const lib4pm::sample_info info = model.get_sample_info(cursor);
                std::string sample(info.size, '\0');
                // Reads each sample at its table offset, so the string is the samples joined in
                // cursor order.
                file.seek(info.offset);
                file.read_object(sample.data(), sample.size());
                samples += sample;
            } while (model.advance_sample_cursor(cursor));
        }
        tracks.push_back(std::move(samples));
    }
    return tracks;
}

// Copies the bytes into a memory_rw_file, so the caller's buffer is never touched.
inline std::vector<std::string> track_samples(const bytes& data) {
    memory_rw_file file(data);
    return track_samples(file);
}

// Reads from disk through an SMp4Reader over a file_fs opened read-only.
inline std::vector<std::string> track_samples(const std::string& path) {
    velora_io::abort_callback_impl abort;
    auto file = std::make_shared<stream_io::file_fs>();
    file->open(path.c_str(), stream_io::file_fs::open_mode_read, abort);
    SMp4Reader reader(file);
    return track_samples(reader);
}

// Reads the whole file into memory with one read_object call sized by get_size.
inline bytes read_bytes(const std::string& path) {
    velora_io::abort_callback_impl abort;
    stream_io::file_fs file;
    file.open(path.c_str(), stream_io::file_fs::open_mode_read, abort);
    bytes data(file.get_size(abort));
    file.read_object(data.data(), data.size(), abort);
    return data;
}

inline std::string fixture_path(const std::string& name) {
    return velora_test::fixture_path(name);
}

}  // namespace mp4test
