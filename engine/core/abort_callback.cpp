/*
 * Creates the pipe behind pfc::nix_event and hands out the two process-wide abort callbacks, whose
 * pipes are made only when first requested.
 */
#include "core/abort_callback.h"

#include <fcntl.h>
#include <unistd.h>

namespace pfc {

nix_event::nix_event() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw exception_nix();
    read_fd_ = fds[0];
    write_fd_ = fds[1];
}

nix_event::~nix_event() {
    close(read_fd_);
    close(write_fd_);
}

}  // namespace pfc

namespace velora_io {

int abort_callback_impl::get_abort_event() const {
    // call_once gives concurrent first callers one shared pipe; if pipe2 throws, the flag stays
    // unset and the next call tries again.
    std::call_once(event_made_, [this] { event_ = std::make_unique<pfc::nix_event>(); });
    return event_->get_read_fd();
}

abort_callback& ogg_updater_abort() {
    static abort_callback_impl callback;
    return callback;
}

abort_callback& flac_writer_abort() {
    static abort_callback_impl callback;
    return callback;
}

}  // namespace velora_io
