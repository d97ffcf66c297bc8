// Sweeps of fault points over a write: every call of every kind on every file the write opens
// fails in turn, and a check judges the files after each attempt.
//
// sweep_until_clean is the bare loop: attempt(n) for n = 1, 2, ... until an attempt's fault no
// longer fires. run_fault_sweep builds on it: for each kind of fault and each file that the
// operation opens through the engine's test seams (in the order it opens them), it fails call
// n = 1, 2, ... of that kind on that file; for the kind `replace` it fails the calls that put a
// temporary file in the target's place (the exchange, then the rename that follows it).
//
//     velora_test::fault_sweep sweep;
//     sweep.seam = [](velora_test::file_wrapper w) { some_testing::set_file_wrapper(w); };
//     sweep.prepare = [&] { folder.place("song.flac", original); };
//     sweep.operation = [&] { return handler.WriteTag(path, 0, record, -1, store, abort); };
//     sweep.check = [&](const velora_test::fault_point& point, int result) { ... };
//     EXPECT_GT(velora_test::run_fault_sweep(sweep).fired, 0u);
#pragma once

#include "core/stream_io.h"
#include "support/faulty_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velora_test {

enum class fault_kind {
    read,
    write,
    resize,
    seek,
    // The disk is full: point 1 refuses every write, the later ones let the file grow by 0, 1,
    // 2, 4, ... bytes (writes over bytes that exist still succeed, as on a real disk).
    disk_full,
    // The exchange or the rename that puts a temporary file in the target's place fails.
    replace,
};

const char* fault_kind_name(fault_kind kind);

inline const std::vector<fault_kind>& all_fault_kinds() {
    static const std::vector<fault_kind> kinds = {fault_kind::read,      fault_kind::write,
                                                  fault_kind::resize,    fault_kind::seek,
                                                  fault_kind::disk_full, fault_kind::replace};
    return kinds;
}

// One attempt of an operation with one fault in force.
struct fault_point {
    fault_kind kind = fault_kind::read;
    // The file that takes the fault, counted from 0 in the order the operation opens files
    // through the seam; -1 for replace faults.
    int file_index = 0;
    std::uint64_t n = 0;
    // For replace faults: every call from the n-th on fails, not only the n-th.
    bool from_n_on = false;
    // The plan of a file fault.
    fault_plan plan;
    // Whether the fault fired; false for the run in which it no longer does.
    bool fired = false;

    std::string describe() const;
};

// Runs attempt(n) for n = 1, 2, ... until it answers false (its fault did not fire), or, with
// stop_at_failure, until the test has a failure. Answers the number of attempts that answered
// true.
std::uint64_t sweep_until_clean(const std::function<bool(std::uint64_t n)>& attempt,
                                bool stop_at_failure = true);

// The plan that fails call n of one kind of file call (read, write, resize, seek), or that
// makes the disk full (disk_full; see fault_kind).
fault_plan plan_for(fault_kind kind, std::uint64_t n, bool sticky);

using file_wrapper =
    std::function<std::shared_ptr<stream_io::file>(std::shared_ptr<stream_io::file>)>;

// Wraps the files given to it with the faults of one plan, and tells afterwards whether a fault
// fired. It does not keep the wrapped files open: a handler that
// closes a file (and so lets its lock go) closes it as it would without the faults.
class fault_injector {
public:
    explicit fault_injector(fault_plan plan)
        : plan_(std::move(plan)), state_(std::make_shared<state>()) {}
    std::shared_ptr<stream_io::file> wrap(std::shared_ptr<stream_io::file> file);
    // A wrapper for seams: wraps each file given to it.
    file_wrapper wrapper();

    bool opened() const { return state_->opened; }
    bool tripped() const;

private:
    struct state {
        bool opened = false;
        bool tripped = false;
    };
    fault_plan plan_;
    std::shared_ptr<state> state_;
    std::vector<std::weak_ptr<stream_io::file>> live_;
};

// Makes calls of the operations that put a temporary file in a target's place fail with EIO
// (the exchange and the rename, counted together from 1) while the object lives: the n-th
// call only, or every call from the n-th on.
class replace_faults {
public:
    replace_faults(std::uint64_t n, bool from_n_on);
    ~replace_faults();
    replace_faults(const replace_faults&) = delete;
    replace_faults& operator=(const replace_faults&) = delete;

    std::uint64_t calls() const;
    bool tripped() const;
};

// A replace operation that always fails with EIO (for file_replace_testing::set_operations).
int failing_rename(const char* from, const char* to);

// Makes every replacement lose its target while the object lives: the exchange fails, and the
// rename after it removes the target and then fails with EIO, as a removal of the original
// before a copy that fails would.
class lost_target_replace {
public:
    lost_target_replace();
    ~lost_target_replace();
    lost_target_replace(const lost_target_replace&) = delete;
    lost_target_replace& operator=(const lost_target_replace&) = delete;
};

// Fails the writes of an operation one after another: first each write alone, then each with
// every later write failing too (sticky). For each attempt prepare() puts the files back, the
// seam gets the injector's wrapper while operation() runs (and an empty one after), and check
// judges the result; tripped tells whether the fault fired (the attempt in which it no longer
// does ends the mode). Expects faults to fire in both modes.
void sweep_write_faults(const std::function<void()>& prepare,
                        const std::function<void(const file_wrapper&)>& seam,
                        const std::function<int()>& operation,
                        const std::function<void(int result, bool tripped, bool sticky)>& check);

struct fault_sweep {
    // Puts a wrapper on the files that the operation opens through the engine's test seams;
    // called with an empty wrapper, takes it away again.
    std::function<void(file_wrapper)> seam;
    // Puts the files back as they were before an attempt.
    std::function<void()> prepare;
    // Runs the operation once and answers its result code.
    std::function<int()> operation;
    // Judges an attempt once the operation has let go of its files: every attempt whose fault
    // fired, and the run of each kind and file in which it no longer fired.
    std::function<void(const fault_point& point, int result)> check;
    std::vector<fault_kind> kinds = all_fault_kinds();
    // Whether a failed call makes every later call of its kind fail too. Off by default: one
    // failing call must not keep the writer from putting the old bytes back.
    bool sticky = false;
    bool stop_at_failure = true;
};

struct sweep_report {
    // Attempts whose fault fired, in all and by kind.
    std::uint64_t fired = 0;
    std::map<fault_kind, std::uint64_t> fired_by_kind;
    // The number of files the operation opened through the seam.
    int files = 0;
};

sweep_report run_fault_sweep(const fault_sweep& sweep);

// Everything below the folder as paths relative to it, sorted; folders end in "/".
std::vector<std::string> tree_entries(const std::string& folder);

// The files below the folder besides the one at `except` (full paths, sorted; folders not
// listed): what a write left beside the file it wrote.
std::vector<std::string> files_besides(const std::string& folder, const std::string& except);

// The same, leaving out the markers beside the program's private folders that are there: what a
// replacement that lost its target kept for the user (a kept folder keeps its marker).
std::vector<std::string> kept_files_besides(const std::string& folder, const std::string& except);

// Whether the folder holds exactly these files (no temporary folder, no stray file).
::testing::AssertionResult folder_holds_exactly(const std::string& folder,
                                                std::vector<std::string> names);

// Byte equality that reports sizes and the first difference instead of both contents.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected);

}  // namespace velora_test
