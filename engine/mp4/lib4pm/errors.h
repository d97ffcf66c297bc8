// The MP4 library's exceptions. Every failure of the library is a lib4pm::exception; the
// subclasses carry fixed texts, plain lib4pm::exception carries the text of its raiser.
#pragma once

#include <stdexcept>
#include <string>

namespace lib4pm {

class exception : public std::runtime_error {
public:
    explicit exception(const std::string& text) : std::runtime_error(text) {}
    explicit exception(const char* text) : std::runtime_error(text) {}
    const char* text() const noexcept { return what(); }
};

// An index into a table of the model lies outside the table.
class exception_out_of_range : public exception {
public:
    exception_out_of_range() : exception("array access out of range") {}
};

// A value does not fit the field it must be written into.
class exception_overflow : public exception {
public:
    exception_overflow() : exception("overflow") {}
};

// A reader has fewer bytes left than a read, skip or check requires.
class exception_truncation : public exception {
public:
    exception_truncation() : exception("invalid or incomplete data") {}
};

// A time value was converted with a time scale of 0, or a sample entry carries one.
class exception_invalid_timescale : public exception {
public:
    exception_invalid_timescale() : exception("invalid time scale value") {}
};

// An internal consistency check failed.
class exception_assert : public exception {
public:
    exception_assert() : exception("assert failure") {}
};

// An item of the item list whose size does not fit: it runs past the list or is smaller than its
// header, or its "data" box runs past the item. Cut at the list's end, such an item would take
// the items behind it for its own value, and a rewrite would bury them: the whole file is refused.
class exception_damaged_item : public exception {
public:
    exception_damaged_item()
        : exception("damaged item list: an item's size does not fit its box") {}
};

// A number that the item it goes into cannot hold ("trkn" and "disk" hold 0 to 65535): cut to
// the item's width it would be another number, so the write is refused instead.
class exception_number_too_large : public exception {
public:
    exception_number_too_large() : exception("a number is larger than its item can hold") {}
};

inline void assert_true(bool condition) {
    if (!condition)
        throw exception_assert();
}

}  // namespace lib4pm
