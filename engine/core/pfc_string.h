// The engine's strings. Text is UTF-8, zero-terminated, and every length or index counts bytes.
//
// - string_receiver / string_base: the interfaces that engine functions fill.
// - stringLite: the heap string used everywhere (see the buffer policy below).
// - string_fixed_t<63ul>: a 63-byte string with an inline buffer that throws when it overflows.
// - string_base_ref: a read-only view of an existing zero-terminated text.
// - string_find_first / string_find_last: substring search over zero-terminated texts.
//
// A byte count of npos (all ones) means "up to the zero byte"; add_string and set_string always
// stop at a zero byte within the count. Searches answer npos (that is, -1) when nothing is found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/exceptions.h"

namespace pfc {

// "Up to the zero byte" as a count, "not found" as an index: (size_t)-1.
inline constexpr size_t npos = static_cast<size_t>(-1);

// Something that text can be appended to.
class string_receiver {
public:
    virtual ~string_receiver() = default;
    // Appends up to count bytes of p, stopping at a zero byte.
    virtual void add_string(const char* p, size_t count = npos) = 0;
};

class string_base : public string_receiver {
public:
    void add_string(const char* p, size_t count = npos) override = 0;
    virtual const char* get_ptr() const = 0;
    // Replaces the content by up to count bytes of p, stopping at a zero byte.
    virtual void set_string(const char* p, size_t count = npos) = 0;
    // Shortens the text to len bytes; a longer len changes nothing.
    virtual void truncate(size_t len) = 0;
    virtual size_t get_length() const = 0;
    // Makes room for n bytes, zero-filled, and returns the buffer (nullptr when impossible).
    // The caller writes its text and then calls unlock_buffer.
    virtual char* lock_buffer(size_t n) = 0;
    // Takes the length of the buffer's text up to its first zero byte.
    virtual void unlock_buffer() = 0;

    // Index of the first byte c at or after start, npos when absent.
    size_t find_first_char(char c, size_t start = 0) const;
    // Appends n copies of a code point, UTF-8 encoded (nothing for code points of 2^31 and above).
    void add_chars(uint32_t code_point, size_t n);

    void add_char(char c) { add_string(&c, 1); }
    void reset() { set_string("", 0); }
    bool is_empty() const { return get_length() == 0; }
    const char* c_str() const { return get_ptr(); }
    std::string_view view() const { return std::string_view(get_ptr(), get_length()); }
    std::string to_std() const { return std::string(get_ptr(), get_length()); }

    string_base& operator=(const string_base&) = delete;

protected:
    string_base() = default;
    string_base(const string_base&) = default;
};

// The heap string.
//
// Buffer policy, applied whenever the content comes to need n bytes plus the terminator:
// - growing: a buffer smaller than n + 1 becomes max(3 * ((n + 1) / 2), 128) bytes;
// - shrinking: a buffer of at least 2 * (n + 1) bytes is reallocated to max(n + 1, 128);
// - set_string with nothing, or removing every byte, points the string back at a shared static
//   empty text and frees a buffer of 129 bytes or more; truncate(0) also points back at the empty
//   text but only applies the shrinking rule.
// A failed allocation throws std::bad_alloc.
class stringLite : public string_base {
public:
    stringLite() = default;
    stringLite(const char* p, size_t count = npos) { set_string(p, count); }
    stringLite(const string_base& other) { set_string(other.get_ptr(), other.get_length()); }
    explicit stringLite(char c) { set_string(&c, 1); }
    stringLite(std::string_view text) { set_string(text.data(), text.size()); }
    stringLite(const stringLite& other);
    stringLite(stringLite&& other) noexcept;
    ~stringLite() override;

    stringLite& operator=(const stringLite& other);
    stringLite& operator=(stringLite&& other) noexcept;
    stringLite& operator=(const string_base& other);
    stringLite& operator=(const char* p);
    stringLite& operator+=(const char* p);
    stringLite& operator+=(const string_base& other);
    stringLite& operator+=(char c);

    void add_string(const char* p, size_t count = npos) override;
    const char* get_ptr() const override { return ptr_; }
    void set_string(const char* p, size_t count = npos) override;
    void truncate(size_t len) override;
    size_t get_length() const override { return length_; }
    char* lock_buffer(size_t n) override;
    void unlock_buffer() override;

    size_t length() const { return length_; }
    // The size of the heap block (0 while none is held).
    size_t buffer_size() const { return buffer_size_; }
    // The shared text that every empty string points at; it is never written.
    static const char* empty_text();

    // Removes count bytes at index (clamped to the end).
    void remove_chars(size_t index, size_t count);
    // The text from index to the end; throws exception_overflow when index is beyond the length.
    stringLite subString(size_t index) const;
    // count bytes from index; the caller keeps them inside the string.
    stringLite subString(size_t base, size_t count) const;

    size_t find_first(char c, size_t start = 0) const;
    // The last c at or before min(start, length - 1).
    size_t find_last(char c, size_t start = npos) const;
    size_t find_first(const char* text, size_t start = 0) const;
    // The last byte of the string that occurs in set.
    size_t find_last_of(const char* set) const;
    bool starts_with(char c) const { return ptr_[0] == c; }
    bool ends_with(char c) const { return length_ > 0 && ptr_[length_ - 1] == c; }
    bool equals(const char* text) const { return std::strcmp(ptr_, text) == 0; }
    bool contains(const char* text) const { return find_first(text) != npos; }
    // A new string in which every occurrence of find (left to right, no overlap) is replaced by
    // with; an empty find gives a copy.
    stringLite replace(const char* find, const char* with) const;

    operator const char*() const { return ptr_; }
    bool operator==(const char* text) const { return equals(text); }
    bool operator==(const stringLite& other) const { return view() == other.view(); }

private:
    // Applies the growing and shrinking rules for a content of n bytes.
    void fit_buffer(size_t n);
    void reallocate(size_t size);
    void make_empty_and_release();
    bool points_into_buffer(const char* p) const;

    const char* ptr_ = empty_text();
    size_t length_ = 0;
    char* buffer_ = nullptr;
    size_t buffer_size_ = 0;
};

// A string of at most max_length bytes in an inline buffer. Appending beyond the limit throws
// exception_overflow and leaves the text unchanged.
template <size_t max_length>
class string_fixed_t : public string_base {
public:
    string_fixed_t() { buffer_[0] = 0; }
    string_fixed_t(const char* p, size_t count = npos) : string_fixed_t() { set_string(p, count); }
    string_fixed_t(const string_fixed_t& other) : string_base(other) {
        set_string(other.get_ptr(), other.get_length());
    }
    string_fixed_t& operator=(const string_fixed_t& other) {
        if (this != &other)
            set_string(other.get_ptr(), other.get_length());
        return *this;
    }

    void add_string(const char* p, size_t count = npos) override {
        const size_t n = p ? strnlen(p, count) : 0;
        if (n > max_length - length_)
            throw exception_overflow();
        if (n > 0)
            std::memmove(buffer_ + length_, p, n);
        length_ += n;
        buffer_[length_] = 0;
    }
    const char* get_ptr() const override { return buffer_; }
    void set_string(const char* p, size_t count = npos) override {
        const size_t n = p ? strnlen(p, count) : 0;
        if (n > max_length)
            throw exception_overflow();
        if (n > 0)
            std::memmove(buffer_, p, n);
        length_ = n;
        buffer_[length_] = 0;
    }
    void truncate(size_t len) override {
        if (len > max_length)
            len = max_length;
        if (len < length_) {
            length_ = len;
            buffer_[length_] = 0;
        }
    }
    size_t get_length() const override { return length_; }
    char* lock_buffer(size_t n) override {
        if (n >= max_length)
            return nullptr;
        std::memset(buffer_, 0, sizeof(buffer_));
        length_ = 0;
        return buffer_;
    }
    void unlock_buffer() override {
        buffer_[max_length] = 0;
        length_ = std::strlen(buffer_);
    }

    operator const char*() const { return buffer_; }

private:
    size_t length_ = 0;
    char buffer_[max_length + 1];
};

// A read-only view of a zero-terminated text. Changing it throws exception_not_implemented.
class string_base_ref : public string_base {
public:
    explicit string_base_ref(const char* p) : ptr_(p), length_(std::strlen(p)) {}
    string_base_ref(const char* p, size_t length) : ptr_(p), length_(length) {}

    void add_string(const char*, size_t = npos) override { throw exception_not_implemented(); }
    const char* get_ptr() const override { return ptr_; }
    void set_string(const char*, size_t = npos) override { throw exception_not_implemented(); }
    void truncate(size_t) override { throw exception_not_implemented(); }
    size_t get_length() const override { return length_; }
    char* lock_buffer(size_t) override { throw exception_not_implemented(); }
    void unlock_buffer() override { throw exception_not_implemented(); }

private:
    const char* ptr_;
    size_t length_;
};

// The first index at or after start where needle occurs in text, or npos. Each text is read up
// to its limit or its zero byte. An empty needle matches at start (when start is within text).
size_t string_find_first(const char* text, size_t text_limit, const char* needle,
                         size_t needle_limit, size_t start = 0);
// The last index at or before min(start, length - needle length) where needle occurs, or npos.
size_t string_find_last(const char* text, size_t text_limit, const char* needle,
                        size_t needle_limit, size_t start = npos);

}  // namespace pfc
