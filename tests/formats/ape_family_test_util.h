// Helpers shared by the tests of the APE tag codec and the MPEG audio, WavPack and Musepack
// handlers: whole-file reads as bytes, records built from field lists, the scope of the family's
// file wrapper, and the sweep over the fault points of a write through it. Temporary folders,
// log catchers, lock holders and the sweep itself come from tests/support.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace ape_family_test
