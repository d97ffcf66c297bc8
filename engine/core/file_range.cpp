/*
 * Maps window positions onto the inner file at offset_ + position_. Reads and writes first call
 * place_inner, which rejects an unplaced window and re-seeks a seekable inner file that another
 * user moved. Reads are clamped to the bytes left in the window, and a write that would pass its
 * end is refused before anything is written. g_create constructs the window and then reopens it,
 * which seeks to 0 and places it.
 */
#include "core/file_range.h"

#include <algorithm>
#include <utility>

namespace stream_io {

file_rangelimited::file_rangelimited(std::shared_ptr<file> inner, t_filesize offset,
                                     t_filesize length)
    : inner_(std::move(inner)), offset_(offset), length_(length) {}

std::shared_ptr<file_rangelimited> file_rangelimited::g_create(std::shared_ptr<file> inner,
                                                               t_filesize offset, t_filesize length,
                                                               velora_io::abort_callback& abort) {
    auto window = std::make_shared<file_rangelimited>(std::move(inner), offset, length);
    window->reopen(abort);
    return window;
}

void file_rangelimited::place_inner(velora_io::abort_callback& abort) {
    if (position_ == filesize_invalid)
        throw exception_io();
    // The inner file may be shared; reading from wherever another user left it would
    // return bytes from outside the window.
    if (inner_->can_seek() && inner_->get_position(abort) != offset_ + position_) {
        inner_->seek(offset_ + position_, abort);
    }
}

t_size file_rangelimited::read(void* buffer, t_size count, velora_io::abort_callback& abort) {
    place_inner(abort);
    // With length 100 and position 90, a count of 20 reads at most 10; the position advances by
    // what the inner file returned, which may be less.
    const t_size got = inner_->read(buffer, std::min(count, length_ - position_), abort);
    position_ += got;
    return got;
}

void file_rangelimited::write(const void* buffer, t_size count, velora_io::abort_callback& abort) {
    place_inner(abort);
    if (count > length_ - position_)
        throw exception_io_denied();
    inner_->write(buffer, count, abort);
    position_ += count;
}

t_filesize file_rangelimited::get_size(velora_io::abort_callback& abort) {
    abort.check();
    return length_;
}

t_filesize file_rangelimited::get_position(velora_io::abort_callback& abort) {
    abort.check();
    return position_;
}

void file_rangelimited::resize(t_filesize size, velora_io::abort_callback& abort) {
    abort.check();
    if (size != length_)
        throw exception_io_denied();
}

void file_rangelimited::seek(t_filesize position, velora_io::abort_callback& abort) {
    abort.check();
    if (position > length_)
        throw exception_io_seek_out_of_range();
    // The inner seek comes first, so position_ stays unchanged if it throws; a position equal to
    // length_ is the window's end and is allowed.
    inner_->seek(offset_ + position, abort);
    position_ = position;
}

void file_rangelimited::reopen(velora_io::abort_callback& abort) {
    seek(0, abort);
}

}  // namespace stream_io
