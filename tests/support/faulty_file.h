// Fault injection for write paths: a stream_io::file wrapper that makes chosen operations fail,
// and an abort callback that fires at a chosen check.
//
// faulty_file forwards every operation to an inner file and counts the calls of each kind from 1.
// The plan names the call that fails (fail_write_at = 3: the third write throws) and/or a byte
// budget for writes (write_byte_limit = 1000: the write that would pass 1000 bytes writes what
// still fits and then throws) and/or a limit on growth (grow_limit = 1000: writes and resizes
// may take the file at most 1000 bytes past the size it had when first used; a write that would
// pass that puts in what fits and throws, while writes over bytes the file already has always
// succeed, as on a full disk). A failing call throws stream_io::exception_io
// (or what `thrower` throws) without touching the inner file, except for the partial write of a
// byte budget. With `sticky` (the default) every later call of a kind that failed fails too.
//
// The usual test: run the operation once to learn how many fault points it has, then once per
// point, and check after each attempt that the original file is intact:
//
//     for (uint64_t n = 1;; ++n) {
//         auto faulty = velora_test::faulty_file::wrap(inner, {.fail_write_at = n});
//         bool ok = RunTheWrite(*faulty);          // catches or lets the exception out
//         ... check the file on disk ...
//         if (!faulty->tripped()) break;           // n passed the last write: all points done
//     }
//
// counting_abort does the same for cancellation: its n-th is_aborting() answers true (and
// every later one, so the operation cannot go on past the abort).
#pragma once

#include "core/stream_io.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velora_test {

struct fault_plan {
    static constexpr std::uint64_t never = 0;
    static constexpr std::uint64_t no_limit = ~std::uint64_t(0);

    std::uint64_t fail_read_at = never;
    std::uint64_t fail_write_at = never;
    std::uint64_t fail_resize_at = never;
    std::uint64_t fail_seek_at = never;
    std::uint64_t write_byte_limit = no_limit;
    std::uint64_t grow_limit = no_limit;
    bool sticky = true;
    // Throws the fault's exception; empty means stream_io::exception_io.
    std::function<void()> thrower = nullptr;
};

class faulty_file : public stream_io::file {
public:
    faulty_file(std::shared_ptr<stream_io::file> inner, fault_plan plan);
    static std::shared_ptr<faulty_file> wrap(std::shared_ptr<stream_io::file> inner,
                                             fault_plan plan);

    stream_io::t_size read(void* buffer, stream_io::t_size count,
                           velora_io::abort_callback& abort) override;
    void write(const void* buffer, stream_io::t_size count,
               velora_io::abort_callback& abort) override;
    stream_io::t_filesize get_size(velora_io::abort_callback& abort) override;
    stream_io::t_filesize get_position(velora_io::abort_callback& abort) override;
    void resize(stream_io::t_filesize size, velora_io::abort_callback& abort) override;
    void seek(stream_io::t_filesize position, velora_io::abort_callback& abort) override;
    bool can_seek() override { return inner_->can_seek(); }
    bool is_in_memory() override { return inner_->is_in_memory(); }
    void reopen(velora_io::abort_callback& abort) override;
    void close() override { inner_->close(); }
    const char* get_path() override { return inner_->get_path(); }

    // Calls seen so far, the failing ones included.
    std::uint64_t reads() const { return reads_; }
    std::uint64_t writes() const { return writes_; }
    std::uint64_t resizes() const { return resizes_; }
    std::uint64_t seeks() const { return seeks_; }
    // Bytes that reached the inner file.
    std::uint64_t bytes_written() const { return bytes_written_; }
    // Whether any fault fired.
    bool tripped() const { return tripped_; }
    stream_io::file& inner() { return *inner_; }

private:
    // Counts a call of one kind; true when it must fail.
    bool should_fail(std::uint64_t& calls, std::uint64_t fail_at, bool& kind_failed);
    [[noreturn]] void fail();
    // The end that the grow limit allows (the size at first use plus the limit).
    std::uint64_t growth_end(velora_io::abort_callback& abort);

    std::shared_ptr<stream_io::file> inner_;
    fault_plan plan_;
    std::uint64_t reads_ = 0, writes_ = 0, resizes_ = 0, seeks_ = 0;
    std::uint64_t bytes_written_ = 0;
    std::uint64_t first_size_ = 0;
    bool first_size_known_ = false;
    bool read_failed_ = false, write_failed_ = false, resize_failed_ = false, seek_failed_ = false;
    bool tripped_ = false;
};

// An abort callback whose n-th check (counted from 1) and every later one abort.
class counting_abort : public velora_io::abort_callback {
public:
    explicit counting_abort(std::uint64_t abort_at) : abort_at_(abort_at) {}
    bool is_aborting() const override;
    int get_abort_event() const override { return -1; }
    std::uint64_t checks() const { return checks_; }
    bool tripped() const { return abort_at_ != 0 && checks_ >= abort_at_; }

private:
    std::uint64_t abort_at_;
    mutable std::uint64_t checks_ = 0;
};

}  // namespace velora_test
