/*
 * Wraps a stream_io::file so that chosen calls throw. Each read, write, resize, seek or reopen
 * first goes through should_fail, which counts calls per kind, and fail, which sets tripped_ and
 * throws. Writes also spend a byte budget and, under a grow limit, the room left before the end
 * the file may reach; the part that fits is written before the throw. That end is fixed by the
 * size taken at the first write or resize that needs it.
 */
#include "support/faulty_file.h"

#include <algorithm>
#include <utility>

namespace velora_test {

faulty_file::faulty_file(std::shared_ptr<stream_io::file> inner, fault_plan plan)
    : inner_(std::move(inner)), plan_(std::move(plan)) {}

std::shared_ptr<faulty_file> faulty_file::wrap(std::shared_ptr<stream_io::file> inner,
                                               fault_plan plan) {
    return std::make_shared<faulty_file>(std::move(inner), std::move(plan));
}

// The counter rises on every call, failing ones included, so fail_at = 3 hits the third call.
// Under sticky, a kind that failed once keeps failing; fail_at == never (0) never fires on its
// own.
bool faulty_file::should_fail(std::uint64_t& calls, std::uint64_t fail_at, bool& kind_failed) {
    ++calls;
    if (kind_failed && plan_.sticky)
        return true;
    if (fail_at == fault_plan::never || calls != fail_at)
        return false;
    kind_failed = true;
    return true;
}

// If thrower returns instead of throwing, exception_io is thrown.
void faulty_file::fail() {
    tripped_ = true;
    if (plan_.thrower)
        plan_.thrower();
    throw stream_io::exception_io();
}

stream_io::t_size faulty_file::read(void* buffer, stream_io::t_size count,
                                    velora_io::abort_callback& abort) {
    if (should_fail(reads_, plan_.fail_read_at, read_failed_))
        fail();
    return inner_->read(buffer, count, abort);
}

std::uint64_t faulty_file::growth_end(velora_io::abort_callback& abort) {
    if (!first_size_known_) {
        first_size_ = inner_->get_size(abort);
        first_size_known_ = true;
    }
    // Saturates at no_limit instead of wrapping around. Example: first size 10 and grow_limit 4
    // give an end of 14.
    return plan_.grow_limit > fault_plan::no_limit - first_size_ ? fault_plan::no_limit
                                                                 : first_size_ + plan_.grow_limit;
}

void faulty_file::write(const void* buffer, stream_io::t_size count,
                        velora_io::abort_callback& abort) {
    if (should_fail(writes_, plan_.fail_write_at, write_failed_))
        fail();
    // Budget still left; the min keeps it at 0 once bytes_written_ reaches the limit.
    std::uint64_t room = plan_.write_byte_limit - std::min(plan_.write_byte_limit, bytes_written_);
    if (plan_.grow_limit != fault_plan::no_limit) {
        // Only bytes past the allowed end need room; a refusal there is not sticky, so that
        // the old bytes can still be written back.
        const std::uint64_t end = growth_end(abort);
        const std::uint64_t position = inner_->get_position(abort);
        // Example: end 14, position 8, count 8 gives room 6, so six bytes go in and the write
        // throws. At or past the end, room is 0.
        room = std::min<std::uint64_t>(room, end > position ? end - position : 0);
        if (count > room) {
            if (room > 0)
                inner_->write(buffer, room, abort);
            bytes_written_ += room;
            // write_failed_ stays unset here, so even with sticky the next write is judged afresh.
            fail();
        }
    }
    if (count > room) {
        if (room > 0)
            inner_->write(buffer, room, abort);
        bytes_written_ += room;
        // Passing the byte budget marks writes as failed, so under sticky every later write fails.
        write_failed_ = true;
        fail();
    }
    inner_->write(buffer, count, abort);
    bytes_written_ += count;
}

stream_io::t_filesize faulty_file::get_size(velora_io::abort_callback& abort) {
    return inner_->get_size(abort);
}

stream_io::t_filesize faulty_file::get_position(velora_io::abort_callback& abort) {
    return inner_->get_position(abort);
}

void faulty_file::resize(stream_io::t_filesize size, velora_io::abort_callback& abort) {
    if (should_fail(resizes_, plan_.fail_resize_at, resize_failed_))
        fail();
    // Only a size past the end fails; this refusal does not mark resizes as failed.
    if (plan_.grow_limit != fault_plan::no_limit && size > growth_end(abort))
        fail();
    inner_->resize(size, abort);
}

void faulty_file::seek(stream_io::t_filesize position, velora_io::abort_callback& abort) {
    if (should_fail(seeks_, plan_.fail_seek_at, seek_failed_))
        fail();
    inner_->seek(position, abort);
}

void faulty_file::reopen(velora_io::abort_callback& abort) {
    // reopen shares the seek counter and fail_seek_at.
    if (should_fail(seeks_, plan_.fail_seek_at, seek_failed_))
        fail();
    inner_->reopen(abort);
}

bool counting_abort::is_aborting() const {
    ++checks_;
    // From the abort_at_-th check on, every check answers true; abort_at_ 0 never aborts.
    return abort_at_ != 0 && checks_ >= abort_at_;
}

}  // namespace velora_test
