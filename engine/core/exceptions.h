// The engine's utility exceptions. Each answers what() with a fixed English text.
#pragma once

#include <exception>
#include <string>

namespace pfc {

class exception_bug_check : public std::exception {
public:
    const char* what() const noexcept override { return "Bug check"; }
};

class exception_dynamic_assert : public exception_bug_check {
public:
    const char* what() const noexcept override { return "dynamic_assert failure"; }
};

class exception_not_implemented : public exception_bug_check {
public:
    const char* what() const noexcept override { return "Feature not implemented"; }
};

class exception_overflow : public std::exception {
public:
    const char* what() const noexcept override { return "Overflow"; }
};

// A failed system call: keeps errno from the moment of construction and the system's text for it.
class exception_nix : public std::exception {
public:
    exception_nix();
    explicit exception_nix(int error_code);
    int code() const noexcept { return code_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    int code_;
    std::string text_;
};

// Throws exception_dynamic_assert when a consistency check fails.
inline void dynamic_assert(bool condition) {
    if (!condition) throw exception_dynamic_assert();
}

}  // namespace pfc

namespace velora_io {

class exception_aborted : public std::exception {
public:
    const char* what() const noexcept override { return "User abort"; }
};

}  // namespace velora_io
