/*
 * Tests the abort-callback interface, the event behind it, the fixed exception texts and the
 * replaceable log sink. The log test installs a lambda that captures a local vector by reference.
 * It replaces that sink with an empty function before its first assertion, so a failing check
 * cannot leave the lambda installed after the vector is gone.
 */
#include "core/abort_callback.h"
#include "core/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Test double for check(): it reports aborting on every call and has no event descriptor, which it
// shows as -1.
class always_aborting : public velora_io::abort_callback {
public:
    bool is_aborting() const override { return true; }
    int get_abort_event() const override { return -1; }
};

TEST(AbortCallback, NewCallbackDoesNotAbort) {
    velora_io::abort_callback_impl abort;
    EXPECT_FALSE(abort.is_aborting());
    EXPECT_NO_THROW(abort.check());
    // The event, made on first request, is one open descriptor that stays the same.
    const int event = abort.get_abort_event();
    EXPECT_GE(fcntl(event, F_GETFD), 0);
    EXPECT_EQ(abort.get_abort_event(), event);
}

TEST(AbortCallback, AbortingCallbackThrowsUserAbort) {
    always_aborting abort;
    try {
        abort.check();
        FAIL() << "check did not throw";
    } catch (const velora_io::exception_aborted& e) {
        EXPECT_STREQ(e.what(), "User abort");
    }
}

TEST(AbortCallback, EventIsNonBlockingAndCloseOnExec) {
    pfc::nix_event event;
    for (int fd : {event.get_read_fd(), event.get_write_fd()}) {
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
        EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    }
    char byte;
    // Reading the empty event fails with EAGAIN instead of blocking, so the read end really
    // behaves as non-blocking and not just flagged.
    EXPECT_EQ(read(event.get_read_fd(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST(Exceptions, NixExceptionCarriesErrnoAndSystemText) {
    // errno is set immediately before construction because the exception takes its code from errno
    // at that moment.
    errno = ENOENT;
    pfc::exception_nix e;
    EXPECT_EQ(e.code(), ENOENT);
    EXPECT_EQ(std::string(e.what()), std::string(strerror(ENOENT)));
}

TEST(Exceptions, FixedTexts) {
    EXPECT_STREQ(pfc::exception_bug_check().what(), "Bug check");
    EXPECT_STREQ(pfc::exception_dynamic_assert().what(), "dynamic_assert failure");
    EXPECT_STREQ(pfc::exception_not_implemented().what(), "Feature not implemented");
    EXPECT_STREQ(pfc::exception_overflow().what(), "Overflow");
    // dynamic_assert(false) throws exception_bug_check, not exception_dynamic_assert.
    EXPECT_THROW(pfc::dynamic_assert(false), pfc::exception_bug_check);
}

TEST(Log, ReplacedSinkReceivesFormattedMessages) {
    std::vector<std::pair<velora_log::level, std::string>> seen;
    velora_log::set_sink([&](velora_log::level lvl, std::string_view text) {
        seen.emplace_back(lvl, std::string(text));
    });
    // The sink receives the level separately and the text already formatted from the printf-style
    // arguments.
    velora_log::error("Exception at reading %s metadata from '%s': %s.", "MP3", "/a.mp3", "I/O error");
    velora_log::info("count %d", 3);
    velora_log::set_sink({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, velora_log::level::error);
    EXPECT_EQ(seen[0].second, "Exception at reading MP3 metadata from '/a.mp3': I/O error.");
    EXPECT_EQ(seen[1].first, velora_log::level::info);
    EXPECT_EQ(seen[1].second, "count 3");
}

}  // namespace
