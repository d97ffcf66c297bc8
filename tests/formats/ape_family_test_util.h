// Helpers shared by the tests of the APE tag codec and the MPEG audio, WavPack and Musepack
// handlers: whole-file reads as bytes, records built from field lists, the scope of the family's
// file wrapper, and the sweep over the fault points of a write through it. Temporary folders,
// log catchers, lock holders and the sweep itself come from tests/support.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/abort_callback.h"
#include "core/log.h"
#include "core/metadata.h"
#include "core/payload_store.h"
#include "formats/ape_tagged_file.h"
#include "support/fault_sweep.h"
#include "support/faulty_file.h"
#include "support/lock_holder.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

namespace ape_family_test {

using Bytes = std::vector<uint8_t>;

inline std::string Fixture(const std::string& name) {
    return velora_test::fixture_path(name);
}

inline Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Slice(const Bytes& b, size_t from, size_t length) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + length));
}

// A record built from (name, value) pairs; a repeated name adds a value.
inline std::unique_ptr<meta_data::SMetaData_v2> Record(
    std::initializer_list<std::pair<const char*, const char*>> fields) {
    auto record = std::make_unique<meta_data::SMetaData_v2>();
    for (const auto& [name, value] : fields) record->MetaAdd(name, value);
    return record;
}

// All values of a field joined by "|", or "<none>".
inline std::string Values(const meta_data::IMetaData_v2& meta, const char* name) {
    const size_t i = meta.MetaFind(name);
    if (i == meta_data::npos)
        return "<none>";
    std::string joined;
    for (size_t j = 0; j < meta.MetaEnumValueCount(i); ++j) {
        if (j)
            joined += "|";
        joined += meta.MetaEnumValue(i, j);
    }
    return joined;
}

// Sets a wrapper on the files the handlers open, and takes it away again.
class FileWrapperScope {
public:
    explicit FileWrapperScope(ape_tagged_testing::file_wrapper wrapper)
        : previous_(ape_tagged_testing::set_file_wrapper(std::move(wrapper))) {}
    ~FileWrapperScope() { ape_tagged_testing::set_file_wrapper(previous_); }

private:
    ape_tagged_testing::file_wrapper previous_;
};

// Runs `operation` once for every fault point of the files the handler opens (see
// velora_test::run_fault_sweep: every read, write, resize and seek of each file in turn, and a
// full disk at every size). `prepare` restores the files before each attempt; `check` judges
// an attempt whose fault fired, once the handler has let go of its files. Answers the number
// of attempts whose fault fired.
inline int ForEachFaultPoint(
    const std::function<void()>& prepare, const std::function<int()>& operation,
    const std::function<void(const velora_test::fault_point&, int result)>& check,
    bool sticky = false) {
    velora_test::fault_sweep sweep;
    sweep.seam = [](velora_test::file_wrapper wrapper) {
        ape_tagged_testing::set_file_wrapper(std::move(wrapper));
    };
    sweep.prepare = prepare;
    sweep.operation = operation;
    sweep.check = [&](const velora_test::fault_point& point, int result) {
        if (point.fired)
            check(point, result);
    };
    sweep.kinds = {velora_test::fault_kind::read, velora_test::fault_kind::write,
                   velora_test::fault_kind::resize, velora_test::fault_kind::seek,
                   velora_test::fault_kind::disk_full};
    sweep.sticky = sticky;
    return static_cast<int>(velora_test::run_fault_sweep(sweep).fired);
}

// Byte builders for files laid out by hand: APE items and tags, ID3v1 tags, Lyrics3v2 blocks.
namespace tag_bytes {

inline void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// An APE item (flags 2: binary).
inline Bytes Item(const std::string& key, const Bytes& value, uint32_t flags = 0) {
    Bytes item;
    Put32(item, static_cast<uint32_t>(value.size()));
    Put32(item, flags);
    item.insert(item.end(), key.begin(), key.end());
    item.push_back(0);
    return Concat(item, value);
}

// An APE header or footer.
inline Bytes Block(uint32_t version, uint32_t size, uint32_t items, uint32_t flags) {
    Bytes block = Text("APETAGEX");
    Put32(block, version);
    Put32(block, size);
    Put32(block, items);
    Put32(block, flags);
    block.insert(block.end(), 8, 0);
    return block;
}

// An APE tag around the given items; the header only when asked for.
inline Bytes Tag(const Bytes& items, uint32_t count, uint32_t version = 2000, bool header = true,
                 bool announce_header = true) {
    const uint32_t size = static_cast<uint32_t>(items.size() + 32);
    const uint32_t has_header = header && announce_header ? 0x80000000u : 0;
    Bytes tag = header ? Block(version, size, count, 0xA0000000u) : Bytes();
    tag = Concat(tag, items);
    return Concat(tag, Block(version, size, count, has_header));
}

// An ID3v1 tag with a title and the genre Rock.
inline Bytes Id3v1(const std::string& title) {
    Bytes tag(128, 0);
    std::copy(title.begin(), title.end(), tag.begin() + 3);
    std::copy_n("TAG", 3, tag.begin());
    tag[127] = 17;
    return tag;
}

// "LYRICSBEGIN", 20 bytes of fields, the size 000031 and "LYRICS200".
inline Bytes Lyrics3v2() {
    return Concat(Concat(Text("LYRICSBEGIN"), Bytes(20, 'x')), Text("000031LYRICS200"));
}

}  // namespace tag_bytes

}  // namespace ape_family_test
