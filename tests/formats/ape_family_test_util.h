// Helpers shared by the tests of the APE tag codec and the MPEG audio, WavPack and Musepack
// handlers: scratch copies of fixtures, whole-file reads, records built from field lists, a
// payload store, and a loop over the fault points of a write.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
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
#include "support/faulty_file.h"

namespace ape_family_test {

using Bytes = std::vector<uint8_t>;

inline std::string Fixture(const std::string& name) {
    return std::string(VELORA_FIXTURES_DIR) + "/" + name;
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

// A private folder under the system's temporary directory, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velora-ape-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Copies a fixture into the folder and answers its new path.
    std::string Copy(const std::string& fixture, const std::string& as = "") const {
        const std::string target = File(as.empty() ? fixture : as);
        std::filesystem::copy_file(Fixture(fixture), target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target;
    }
    // Names of the entries in the folder (to show that no temporary file was left).
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::string path_;
};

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

// Silences the engine's log for the life of the object.
class QuietLog {
public:
    QuietLog() {
        velora_log::set_sink(
            [this](velora_log::level, std::string_view message) { lines.emplace_back(message); });
    }
    ~QuietLog() { velora_log::set_sink({}); }
    std::vector<std::string> lines;
};

// Holds an exclusive flock on a file, as another writer would.
class ForeignLock {
public:
    explicit ForeignLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
            ADD_FAILURE() << "cannot lock";
    }
    ~ForeignLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    int fd_;
};

// Sets a wrapper on the files the handlers open, and takes it away again.
class FileWrapperScope {
public:
    explicit FileWrapperScope(ape_tagged_testing::file_wrapper wrapper)
        : previous_(ape_tagged_testing::set_file_wrapper(std::move(wrapper))) {}
    ~FileWrapperScope() { ape_tagged_testing::set_file_wrapper(previous_); }

private:
    ape_tagged_testing::file_wrapper previous_;
};

// One attempt of an operation with one fault: which file (in the order the handler opens them),
// which kind of call, and the plan.
struct FaultPoint {
    int file_index = 0;
    const char* kind = "";
    velora_test::fault_plan plan;
    std::string Describe() const {
        return std::string(kind) + " fault in file " + std::to_string(file_index) + " at call " +
               std::to_string(plan.fail_read_at | plan.fail_write_at | plan.fail_resize_at |
                              plan.fail_seek_at) +
               (plan.write_byte_limit != velora_test::fault_plan::no_limit
                    ? ", byte budget " + std::to_string(plan.write_byte_limit)
                    : "");
    }
};

// Runs `operation` once for every fault point: each file the handler opens, each kind of call
// (read, write, resize, seek), each call number until the fault no longer fires; then with a
// full disk (a byte budget for writes) of 0, 1 and half of what a fault-free run writes.
// `prepare` restores the files before each attempt; `check` judges the outcome of an attempt
// whose fault fired (after the handler has let go of its files). Answers the number of attempts
// whose fault fired.
//
// A full disk only refuses bytes that make a file longer; overwriting bytes in place needs no
// room, which a byte budget cannot express. For a file changed in place (`in_place_target`:
// the first file opened) only the budget 0 is tried.
inline int ForEachFaultPoint(const std::function<void()>& prepare,
                             const std::function<int()>& operation,
                             const std::function<void(const FaultPoint&, int result)>& check,
                             bool in_place_target = false, bool sticky = false) {
    int fired = 0;
    const auto attempt = [&](const FaultPoint& point, bool& opened, bool& tripped,
                             uint64_t& written) {
        prepare();
        int index = 0;
        std::shared_ptr<velora_test::faulty_file> faulty;
        int result;
        {
            FileWrapperScope scope(
                [&](std::shared_ptr<stream_io::file> file) -> std::shared_ptr<stream_io::file> {
                    if (index++ != point.file_index)
                        return file;
                    faulty = velora_test::faulty_file::wrap(std::move(file), point.plan);
                    return faulty;
                });
            result = operation();
        }
        opened = faulty != nullptr;
        tripped = opened && faulty->tripped();
        written = opened ? faulty->bytes_written() : 0;
        faulty.reset();
        if (tripped) {
            ++fired;
            check(point, result);
        }
    };
    for (int file_index = 0;; ++file_index) {
        bool any_opened = false;
        uint64_t clean_written = 0;
        for (const char* kind : {"read", "write", "resize", "seek"}) {
            for (uint64_t n = 1;; ++n) {
                FaultPoint point{file_index, kind, {}};
                point.plan.sticky = sticky;
                if (kind[0] == 'r' && kind[2] == 'a')
                    point.plan.fail_read_at = n;
                if (kind[0] == 'w')
                    point.plan.fail_write_at = n;
                if (kind[0] == 'r' && kind[2] == 's')
                    point.plan.fail_resize_at = n;
                if (kind[0] == 's')
                    point.plan.fail_seek_at = n;
                bool opened = false, tripped = false;
                uint64_t written = 0;
                attempt(point, opened, tripped, written);
                any_opened = any_opened || opened;
                if (!tripped) {
                    clean_written = std::max(clean_written, written);
                    break;
                }
            }
        }
        if (!any_opened)
            break;
        for (uint64_t budget : {uint64_t{0}, uint64_t{1}, clean_written / 2}) {
            if (budget >= clean_written || (budget > 0 && in_place_target && file_index == 0))
                continue;
            FaultPoint point{file_index, "full disk", {}};
            point.plan.sticky = sticky;
            point.plan.write_byte_limit = budget;
            bool opened = false, tripped = false;
            uint64_t written = 0;
            attempt(point, opened, tripped, written);
        }
    }
    return fired;
}

}  // namespace ape_family_test
