/*
 * Runs fault-injection sweeps over a file operation. For each fault kind it repeats the operation
 * with the fault set for call 1, 2, 3, and so on, until an attempt in which the fault no longer
 * fires, and the caller's check judges each attempt's result. File faults come from wrapping one
 * of the files the operation opens through the sweep's seam in a faulty_file that follows a
 * fault_plan; the sweep goes over every file index any attempt has seen. Replace faults install
 * counting rename operations in file_replace_testing, whose state sits in one global.
 * Folder-listing and byte-comparison helpers support the checks.
 */
#include "support/fault_sweep.h"

#include "core/file_replace.h"
#include "core/private_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace velora_test {

// The labels used by describe(); "?" is returned only for a value outside the enumeration.
const char* fault_kind_name(fault_kind kind) {
    switch (kind) {
        case fault_kind::read:
            return "read";
        case fault_kind::write:
            return "write";
        case fault_kind::resize:
            return "resize";
        case fault_kind::seek:
            return "seek";
        case fault_kind::disk_full:
            return "disk full";
        case fault_kind::replace:
            return "replace";
    }
    return "?";
}

// For example, a write fault in file 1 at call 4 that fired reads "write fault in file 1 at call
// 4"; a fault that never fired gets " (did not fire)" appended.
std::string fault_point::describe() const {
    std::string text = std::string(fault_kind_name(kind)) + " fault";
    if (kind == fault_kind::replace) {
        text += (from_n_on ? " from call " : " at call ") + std::to_string(n);
    } else if (kind == fault_kind::disk_full) {
        // A disk-full fault is described by the room left rather than by a call number, because
        // plan_for turns n into a byte limit.
        text += " in file " + std::to_string(file_index) +
                (plan.grow_limit != fault_plan::no_limit
                     ? ", room for " + std::to_string(plan.grow_limit) + " more bytes"
                     : ", no room at all");
    } else {
        text += " in file " + std::to_string(file_index) + " at call " + std::to_string(n);
    }
    return text + (fired ? "" : " (did not fire)");
}

// Calls attempt with n = 1, 2, and so on, and stops at the first attempt that reports no fault
// fired, returning how many did fire. For example, an operation with three writes fires for n = 1
// to 3, and n = 4 ends the sweep with 3.
std::uint64_t sweep_until_clean(const std::function<bool(std::uint64_t n)>& attempt,
                                bool stop_at_failure) {
    std::uint64_t fired = 0;
    for (std::uint64_t n = 1;; ++n) {
        if (!attempt(n))
            return fired;
        ++fired;
        // With stop_at_failure, the first failed check ends the sweep, so one fault does not flood
        // the log with repeats.
        if (stop_at_failure && ::testing::Test::HasFailure())
            return fired;
    }
}

fault_plan plan_for(fault_kind kind, std::uint64_t n, bool sticky) {
    fault_plan plan;
    plan.sticky = sticky;
    switch (kind) {
        case fault_kind::read:
            plan.fail_read_at = n;
            break;
        case fault_kind::write:
            plan.fail_write_at = n;
            break;
        case fault_kind::resize:
            plan.fail_resize_at = n;
            break;
        case fault_kind::seek:
            plan.fail_seek_at = n;
            break;
        case fault_kind::disk_full:
            // n = 1 sets a write byte limit of zero. n = 2 sets a growth limit of zero. Each n
            // from 3 on sets a growth limit of 2^(n-3) bytes: n = 3 gives 1, n = 4 gives 2, n = 10
            // gives 128.
            if (n == 1)
                plan.write_byte_limit = 0;
            else
                plan.grow_limit = n == 2 ? 0 : std::uint64_t{1} << (n - 3);
            break;
        // A replace fault needs no file plan; replace_faults installs it.
        case fault_kind::replace:
            break;
    }
    return plan;
}

// Marks the injector as having opened a file and keeps a weak handle to the wrapper in live_. The
// custom deleter, which captures state_ by copy, folds the wrapper's tripped flag into the shared
// state before deleting it, so tripped() still reports a fault after the handler has dropped the
// file.
std::shared_ptr<stream_io::file> fault_injector::wrap(std::shared_ptr<stream_io::file> file) {
    state_->opened = true;
    // What the wrapper saw is kept when the handler lets it go.
    std::shared_ptr<stream_io::file> faulty(new faulty_file(std::move(file), plan_),
                                            [state = state_](stream_io::file* gone) {
                                                auto* f = static_cast<faulty_file*>(gone);
                                                state->tripped = state->tripped || f->tripped();
                                                delete f;
                                            });
    live_.push_back(faulty);
    return faulty;
}

// The lambda captures this, so the injector must outlive every use of the wrapper it returns.
file_wrapper fault_injector::wrapper() {
    return [this](std::shared_ptr<stream_io::file> file) { return wrap(std::move(file)); };
}

// Checks the flag left by released wrappers first, then each wrapper still open; expired handles
// count as not tripped.
bool fault_injector::tripped() const {
    if (state_->tripped)
        return true;
    return std::any_of(live_.begin(), live_.end(), [](const auto& weak) {
        const auto file = weak.lock();
        return file && static_cast<const faulty_file*>(file.get())->tripped();
    });
}

namespace {

// n is the 1-based call that fails. from_n_on makes every later call fail as well; calls counts
// every call made so far.
struct replace_state {
    std::uint64_t n = 0;
    bool from_n_on = false;
    std::uint64_t calls = 0;
    bool tripped = false;
};

// Shared by the counting functions, which take no context of their own. Constructing a
// replace_faults resets it.
replace_state g_replace;

// Counts a call; true when it must fail.
bool replace_call_fails() {
    ++g_replace.calls;
    // With n = 2, single mode fails only call 2, while from_n_on fails calls 2, 3, and so on. In
    // single mode, n = 0 never fails.
    const bool fails =
        g_replace.from_n_on ? g_replace.calls >= g_replace.n : g_replace.calls == g_replace.n;
    g_replace.tripped = g_replace.tripped || fails;
    // EIO makes the failure reach the caller the way a real rename error would.
    if (fails)
        errno = EIO;
    return fails;
}

int counted_exchange(const char* from, const char* to) {
    if (replace_call_fails())
        return -1;
    // RENAME_EXCHANGE swaps the two paths atomically, and both paths must exist.
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE);
}

int counted_rename(const char* from, const char* to) {
    if (replace_call_fails())
        return -1;
    return ::rename(from, to);
}

}  // namespace

// Resets the counters and installs the counting exchange and rename. The destructor clears the
// installed operations, so two instances must not overlap.
replace_faults::replace_faults(std::uint64_t n, bool from_n_on) {
    g_replace = {n, from_n_on, 0, false};
    file_replace_testing::set_operations({counted_exchange, counted_rename});
}

replace_faults::~replace_faults() {
    file_replace_testing::set_operations({});
}

std::uint64_t replace_faults::calls() const {
    return g_replace.calls;
}

bool replace_faults::tripped() const {
    return g_replace.tripped;
}

// Fails with EIO and leaves both paths untouched.
int failing_rename(const char*, const char*) {
    errno = EIO;
    return -1;
}

namespace {

// Deletes the target, then reports failure, so the caller faces a replace that failed after its
// target was already gone.
int removing_rename(const char*, const char* to) {
    ::unlink(to);
    errno = EIO;
    return -1;
}

}  // namespace

lost_target_replace::lost_target_replace() {
    file_replace_testing::set_operations({failing_rename, removing_rename});
}

lost_target_replace::~lost_target_replace() {
    file_replace_testing::set_operations({});
}

namespace {

// Runs one attempt with a file fault on the file_index-th file the seam sees.
bool file_fault_attempt(const fault_sweep& sweep, fault_point point, sweep_report& report) {
    // prepare() resets the test's files before every attempt, so no attempt sees what an earlier
    // one left behind.
    sweep.prepare();
    fault_injector injector(point.plan);
    int seen = 0;
    int result;
    {
        sweep.seam([&](std::shared_ptr<stream_io::file> file) {
            // Counts every file the seam passes and wraps only the one at file_index; the others
            // pass through unfaulted. The comparison happens before the increment, so index 0 is
            // the first file.
            return seen++ == point.file_index ? injector.wrap(std::move(file)) : file;
        });
        // The guard clears the seam even if operation throws, so no later attempt or test sees
        // this wrapper.
        struct unset {
            const fault_sweep& sweep;
            ~unset() { sweep.seam({}); }
        } restore{sweep};
        result = sweep.operation();
    }
    // report.files keeps the most files any attempt has passed through the seam, which widens the
    // file_index loop in run_fault_sweep.
    report.files = std::max(report.files, seen);
    point.fired = injector.tripped();
    // When the operation never reached the targeted file, nothing was faulted and the check is
    // skipped.
    if (injector.opened())
        sweep.check(point, result);
    return point.fired;
}

bool replace_attempt(const fault_sweep& sweep, fault_point point) {
    sweep.prepare();
    int result;
    {
        replace_faults faults(point.n, point.from_n_on);
        result = sweep.operation();
        // Read while the counting operations are still installed; the check runs after they are
        // removed.
        point.fired = faults.tripped();
    }
    sweep.check(point, result);
    return point.fired;
}

}  // namespace

sweep_report run_fault_sweep(const fault_sweep& sweep) {
    sweep_report report;
    const auto count = [&](fault_kind kind, std::uint64_t fired) {
        report.fired += fired;
        report.fired_by_kind[kind] += fired;
    };
    for (const fault_kind kind : sweep.kinds) {
        // Once the test has failed, stop_at_failure skips the remaining kinds.
        if (::testing::Test::HasFailure() && sweep.stop_at_failure)
            break;
        if (kind == fault_kind::replace) {
            // Each replace sweep runs twice, first with one failing call and then with every call
            // failing from that one on. file_index -1 marks that the point belongs to no file.
            for (const bool from_n_on : {false, true}) {
                count(kind, sweep_until_clean(
                                [&](std::uint64_t n) {
                                    fault_point point{kind, -1, n, from_n_on, {}, false};
                                    return replace_attempt(sweep, point);
                                },
                                sweep.stop_at_failure));
            }
            continue;
        }
        // Index 0 always runs, and attempts keep raising report.files while the loop runs. If
        // attempts open three files, indices 0, 1 and 2 each get their own sweep over n.
        for (int file_index = 0; file_index == 0 || file_index < report.files; ++file_index) {
            count(kind, sweep_until_clean(
                            [&](std::uint64_t n) {
                                fault_point point{
                                    kind, file_index, n, false, plan_for(kind, n, sweep.sticky),
                                    false};
                                return file_fault_attempt(sweep, point, report);
                            },
                            sweep.stop_at_failure));
        }
    }
    return report;
}

std::vector<std::string> tree_entries(const std::string& folder) {
    std::vector<std::string> names;
    // Lists entries as paths relative to the folder, with "/" appended to folders, and sorts them
    // so comparisons never depend on directory order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_directory())
            name += "/";
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> files_besides(const std::string& folder, const std::string& except) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path() != except)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> kept_files_besides(const std::string& folder, const std::string& except) {
    std::vector<std::string> files = files_besides(folder, except);
    // Drops a private-folder marker only when its path without the extension is a private folder,
    // so such markers are not counted as leftover files.
    std::erase_if(files, [](const std::string& file) {
        const std::filesystem::path path(file);
        return IsPrivateFolderMarkerName(path.filename().string()) &&
               IsPrivateFolder((path.parent_path() / path.stem()).string());
    });
    return files;
}

::testing::AssertionResult folder_holds_exactly(const std::string& folder,
                                                std::vector<std::string> names) {
    // Sorted to match tree_entries' order; expected folders must carry a trailing "/".
    std::sort(names.begin(), names.end());
    const std::vector<std::string> found = tree_entries(folder);
    if (found == names)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "the folder holds";
    for (const std::string& name : found) failure << " \"" << name << "\"";
    return failure << " where only " << names.size() << " expected file(s) should be";
}

::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at byte " << at;
}

// A sweep of write faults only, with its own check signature: first a single failing write, then
// every write failing from the n-th on. Each mode retries n until no fault fires.
void sweep_write_faults(const std::function<void()>& prepare,
                        const std::function<void(const file_wrapper&)>& seam,
                        const std::function<int()>& operation,
                        const std::function<void(int result, bool tripped, bool sticky)>& check) {
    for (const bool sticky : {false, true}) {
        SCOPED_TRACE(sticky ? "every write from the failing one on fails" : "one write fails");
        const std::uint64_t fired = sweep_until_clean([&](std::uint64_t n) {
            SCOPED_TRACE(n);
            prepare();
            fault_injector faults(plan_for(fault_kind::write, n, sticky));
            seam(faults.wrapper());
            const int result = operation();
            seam({});
            // The check learns whether the fault fired and in which mode, so it can tell a failed
            // result from one with no fault.
            check(result, faults.tripped(), sticky);
            return faults.tripped();
        });
        // Each mode must fire at least once, so an operation that writes nothing through the seam
        // fails the test.
        EXPECT_GT(fired, 0u);
    }
}

}  // namespace velora_test
