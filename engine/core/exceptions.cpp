#include "core/exceptions.h"

#include <cerrno>
#include <cstring>

namespace pfc {
namespace {

// strerror_r exists in two flavours; both overloads accept the call and we take whichever text it gave.
[[maybe_unused]] const char* pick_text(int result, const char* buffer) { return result == 0 ? buffer : "Unknown error"; }
[[maybe_unused]] const char* pick_text(const char* result, const char*) { return result; }

}  // namespace

exception_nix::exception_nix() : exception_nix(errno) {}

exception_nix::exception_nix(int error_code) : code_(error_code) {
    char buffer[512] = {};
    text_ = pick_text(strerror_r(error_code, buffer, sizeof buffer), buffer);
}

}  // namespace pfc
