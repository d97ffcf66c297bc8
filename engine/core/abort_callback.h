// Cancellation of engine operations: every operation that can take time checks its callback first.
#pragma once

#include "core/exceptions.h"

#include <memory>
#include <mutex>

namespace pfc {

// A pipe whose read end becomes readable when the event is signalled. Both ends are
// close-on-exec and non-blocking.
class nix_event {
public:
    nix_event();
    ~nix_event();
    nix_event(const nix_event&) = delete;
    nix_event& operator=(const nix_event&) = delete;

    int get_read_fd() const { return read_fd_; }
    int get_write_fd() const { return write_fd_; }

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
};

}  // namespace pfc

namespace velora_io {

class abort_callback {
public:
    virtual bool is_aborting() const = 0;
    virtual int get_abort_event() const = 0;

    void check() const {
        if (is_aborting()) throw exception_aborted();
    }

protected:
    ~abort_callback() = default;
};

// The pipe is made the first time someone asks for the event: almost no caller waits on it,
// and a pipe per file operation is two system calls and two descriptors for nothing.
class abort_callback_impl : public abort_callback {
public:
    bool is_aborting() const override { return aborting_; }
    int get_abort_event() const override;

private:
    bool aborting_ = false;
    mutable std::once_flag event_made_;
    mutable std::unique_ptr<pfc::nix_event> event_;
};

// The two process-wide callbacks that nothing signals: one for the Ogg comment-packet
// updater, one that the FLAC writer uses so that its writes cannot be aborted half-way.
abort_callback& ogg_updater_abort();
abort_callback& flac_writer_abort();

}  // namespace velora_io
