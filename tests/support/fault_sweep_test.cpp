// The fault harness itself: a sweep that tested nothing would pass every handler.
#include "support/fault_sweep.h"

#include "core/file_fs.h"
#include "core/file_memory.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velora_test::fault_kind;
using velora_test::fault_plan;

// A full disk refuses only growth: a write puts in what fits and fails, bytes over the old
// content are always written, and a resize past the room fails while one within it succeeds.
TEST(FaultHarness, GrowLimitRefusesOnlyGrowth) {
    velora_test::temp_folder folder;
    const std::string path = folder.place("f.bin", std::string(10, 'a'));
    velora_io::abort_callback_impl abort;
    auto disk = std::make_shared<stream_io::file_fs>();
    disk->open(path.c_str(), stream_io::file_fs::open_mode_write_existing, abort);
    fault_plan plan;
    plan.grow_limit = 4;
    auto faulty = velora_test::faulty_file::wrap(disk, plan);

    faulty->seek(8, abort);
    EXPECT_THROW(faulty->write("bbbbbbbb", 8, abort), stream_io::exception_io);
    EXPECT_TRUE(faulty->tripped());
    faulty->seek(0, abort);
    faulty->write("cc", 2, abort);
    EXPECT_THROW(faulty->resize(15, abort), stream_io::exception_io);
    faulty->resize(12, abort);
    disk->close();
    // Six of the eight bytes fitted; the cut to 12 keeps four of them.
    EXPECT_EQ(velora_test::read_whole_file(path), "ccaaaaaabbbb");
}

// The sweep fails each call of each file in turn, until a run passes them all.
TEST(FaultHarness, SweepVisitsEveryCallOfEveryFile) {
    velora_test::file_wrapper seam;
    velora_test::fault_sweep sweep;
    sweep.seam = [&](velora_test::file_wrapper wrapper) { seam = std::move(wrapper); };
    sweep.prepare = [] {};
    std::vector<std::string> seen;
    // Two files: three reads from the first, one write to the second.
    sweep.operation = [&] {
        velora_io::abort_callback_impl abort;
        auto first = seam(std::make_shared<stream_io::filetempmem_v2>());
        auto second = seam(std::make_shared<stream_io::filetempmem_v2>());
        try {
            char byte;
            for (int i = 0; i < 3; ++i) first->read(&byte, 1, abort);
            second->write("x", 1, abort);
        } catch (const stream_io::exception_io&) {
            return 0;
        }
        return 1;
    };
    sweep.check = [&](const velora_test::fault_point& point, int result) {
        EXPECT_EQ(result, point.fired ? 0 : 1) << point.describe();
        if (point.fired)
            seen.push_back(point.describe());
    };
    sweep.kinds = {fault_kind::read, fault_kind::write, fault_kind::disk_full};
    const velora_test::sweep_report report = velora_test::run_fault_sweep(sweep);
    EXPECT_EQ(report.files, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "read fault in file 0 at call 1", "read fault in file 0 at call 2",
                        "read fault in file 0 at call 3", "write fault in file 1 at call 1",
                        "disk full fault in file 1, no room at all",
                        "disk full fault in file 1, room for 0 more bytes"}));
}

// The n-th replace call fails alone or with every later one; the rename after a failed
// exchange is the second call.
TEST(FaultHarness, ReplaceFaultsCountExchangeAndRename) {
    velora_test::temp_folder folder;
    for (const bool from_n_on : {false, true}) {
        const std::string target = folder.place("t.bin", "old");
        velora_io::abort_callback_impl abort;
        auto temporary = stream_io::filetemp::g_create(target, abort);
        temporary->write("new", 3, abort);
        temporary->close();
        velora_test::replace_faults faults(1, from_n_on);
        EXPECT_EQ(CommitTemporaryFile(*temporary, target), !from_n_on);
        EXPECT_EQ(faults.calls(), 2u);
        EXPECT_TRUE(faults.tripped());
        EXPECT_EQ(velora_test::read_whole_file(target), from_n_on ? "old" : "new");
    }
}

}  // namespace
