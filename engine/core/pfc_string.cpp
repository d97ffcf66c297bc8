/*
 * Implements stringLite's heap buffer and its operations, plus substring search over
 * zero-terminated texts. Every write measures its input with text_length, sends a text that lies
 * inside the string's own block through a temporary copy, then calls fit_buffer, which applies the
 * growing and shrinking rules through reallocate. Outside a lock_buffer/unlock_buffer pair, a
 * non-empty string has ptr_ at buffer_ and an empty one points at the shared empty text, so
 * get_ptr never returns null. The class's searches delegate to string_find_first or loop over ptr_
 * and length_.
 */
#include "core/pfc_string.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/utf8.h"

namespace pfc {
namespace {

// The smallest block fit_buffer asks for; make_empty_and_release keeps a block of exactly this
// size for reuse and frees larger ones.
constexpr size_t kMinBufferSize = 128;

size_t text_length(const char* p, size_t count) {
    // A null p counts as empty, so set_string(nullptr) behaves like set_string("").
    return p ? strnlen(p, count) : 0;
}

}  // namespace

// ---- string_base ----

size_t string_base::find_first_char(char c, size_t start) const {
    const char* p = get_ptr();
    const size_t length = get_length();
    for (size_t i = start; i < length; ++i) {
        if (p[i] == c)
            return i;
    }
    return npos;
}

void string_base::add_chars(uint32_t code_point, size_t n) {
    char encoded[6];
    const size_t size = utf8_encode_char(code_point, encoded);
    if (size == 0)
        return;
    for (size_t i = 0; i < n; ++i) add_string(encoded, size);
}

// ---- stringLite: buffer management ----

const char* stringLite::empty_text() {
    static const char empty[1] = {0};
    return empty;
}

// Copies into a block of its own sized by fit_buffer from the length, not the source's block size.
stringLite::stringLite(const stringLite& other) : string_base(other) {
    set_string(other.ptr_, other.length_);
}

stringLite::stringLite(stringLite&& other) noexcept
    : string_base(other),
      ptr_(other.ptr_),
      length_(other.length_),
      buffer_(other.buffer_),
      buffer_size_(other.buffer_size_) {
    // The source is left as a default-constructed empty string, so its destructor frees nothing.
    other.ptr_ = empty_text();
    other.length_ = 0;
    other.buffer_ = nullptr;
    other.buffer_size_ = 0;
}

stringLite::~stringLite() {
    std::free(buffer_);
}

stringLite& stringLite::operator=(const stringLite& other) {
    if (this != &other)
        set_string(other.ptr_, other.length_);
    return *this;
}

stringLite& stringLite::operator=(stringLite&& other) noexcept {
    if (this == &other)
        return *this;
    // The self check above keeps this from freeing the block about to be taken.
    std::free(buffer_);
    ptr_ = other.ptr_;
    length_ = other.length_;
    buffer_ = other.buffer_;
    buffer_size_ = other.buffer_size_;
    other.ptr_ = empty_text();
    other.length_ = 0;
    other.buffer_ = nullptr;
    other.buffer_size_ = 0;
    return *this;
}

stringLite& stringLite::operator=(const string_base& other) {
    set_string(other.get_ptr(), other.get_length());
    return *this;
}

stringLite& stringLite::operator=(const char* p) {
    set_string(p);
    return *this;
}

stringLite& stringLite::operator+=(const char* p) {
    add_string(p);
    return *this;
}

stringLite& stringLite::operator+=(const string_base& other) {
    add_string(other.get_ptr(), other.get_length());
    return *this;
}

stringLite& stringLite::operator+=(char c) {
    add_string(&c, 1);
    return *this;
}

void stringLite::reallocate(size_t size) {
    if (size == buffer_size_)
        return;
    // ptr_ follows the block only if it pointed into it; an empty string keeps pointing at the
    // shared empty text.
    const bool was_pointing_at_buffer = buffer_ != nullptr && ptr_ == buffer_;
    char* block = static_cast<char*>(std::realloc(buffer_, size));
    // A failed realloc leaves the old block in place, so the string is unchanged when bad_alloc is
    // thrown.
    if (block == nullptr)
        throw std::bad_alloc();
    buffer_ = block;
    buffer_size_ = size;
    if (was_pointing_at_buffer)
        ptr_ = buffer_;
}

void stringLite::fit_buffer(size_t n) {
    const size_t needed = n + 1;
    if (buffer_size_ < needed) {
        // Sizes between needed and twice needed are left alone. Example: n = 200 in a 128-byte
        // block needs 201, giving 3 * 100 = 300 bytes; shrinking later to n = 100 (needed 101, 150
        // >= 101) reallocates to 128.
        reallocate(std::max(3 * (needed / 2), kMinBufferSize));
    } else if (buffer_size_ / 2 >= needed) {
        reallocate(std::max(needed, kMinBufferSize));
    }
}

void stringLite::make_empty_and_release() {
    ptr_ = empty_text();
    length_ = 0;
    if (buffer_size_ > kMinBufferSize) {
        std::free(buffer_);
        buffer_ = nullptr;
        buffer_size_ = 0;
    }
}

bool stringLite::points_into_buffer(const char* p) const {
    if (buffer_ == nullptr || p == nullptr)
        return false;
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(buffer_);
    return address >= begin && address < begin + buffer_size_;
}

// ---- stringLite: the string interface ----

void stringLite::add_string(const char* p, size_t count) {
    // count is only a limit: add_string("ab\0c", 4) appends "ab".
    const size_t n = text_length(p, count);
    if (n == 0)
        return;
    if (points_into_buffer(p)) {
        // Growing may move the buffer that p points into.
        const stringLite copy(p, n);
        // The copy has its own block, so this recursion ends after one level.
        add_string(copy.ptr_, copy.length_);
        return;
    }
    // A non-empty string always lives in its buffer, so only the new bytes are copied.
    fit_buffer(length_ + n);
    std::memcpy(buffer_ + length_, p, n);
    length_ += n;
    buffer_[length_] = 0;
    // Needed when the string was empty: fit_buffer does not re-point ptr_ away from the shared
    // empty text.
    ptr_ = buffer_;
}

void stringLite::set_string(const char* p, size_t count) {
    const size_t n = text_length(p, count);
    if (n == 0) {
        make_empty_and_release();
        return;
    }
    // s.set_string(s.c_str() + 2) copies first, so neither memcpy's overlap nor a shrinking
    // realloc can spoil the source.
    if (points_into_buffer(p)) {
        const stringLite copy(p, n);
        set_string(copy.ptr_, copy.length_);
        return;
    }
    fit_buffer(n);
    std::memcpy(buffer_, p, n);
    buffer_[n] = 0;
    length_ = n;
    ptr_ = buffer_;
}

void stringLite::truncate(size_t len) {
    if (len >= length_)
        return;
    length_ = len;
    // Set before fit_buffer, so reallocate does not re-point ptr_ at the block; fit_buffer(0) then
    // brings any larger block down to 128 bytes instead of freeing it.
    if (len == 0)
        ptr_ = empty_text();
    fit_buffer(len);
    if (len > 0)
        buffer_[len] = 0;
}

char* stringLite::lock_buffer(size_t n) {
    fit_buffer(n);
    // The whole block is zeroed, so unwritten bytes read as terminators; length_ stays 0 until
    // unlock_buffer measures the text.
    std::memset(buffer_, 0, buffer_size_);
    ptr_ = buffer_;
    length_ = 0;
    return buffer_;
}

void stringLite::unlock_buffer() {
    if (buffer_ == nullptr)
        return;
    // The forced terminator keeps strlen inside the block even if the caller filled every byte.
    buffer_[buffer_size_ - 1] = 0;
    const size_t n = std::strlen(buffer_);
    length_ = n;
    if (n == 0) {
        ptr_ = empty_text();
    } else {
        ptr_ = buffer_;
    }
    // Shrinks a block sized for more than was written: lock_buffer(1000) makes 1500 bytes, and 10
    // bytes written bring it back to 128.
    fit_buffer(n);
}

// ---- stringLite: operations ----

void stringLite::remove_chars(size_t index, size_t count) {
    if (index >= length_ || count == 0)
        return;
    // Clamped so removal stops at the end: 5 bytes at index 3 of a 6-byte string removes 3; count
    // equals length_ only for index 0.
    count = std::min(count, length_ - index);
    if (count == length_) {
        make_empty_and_release();
        return;
    }
    // A non-empty string always lives in its own buffer.
    std::memmove(buffer_ + index, buffer_ + index + count, length_ - index - count);
    length_ -= count;
    buffer_[length_] = 0;
    fit_buffer(length_);
}

stringLite stringLite::subString(size_t index) const {
    // An index equal to the length gives an empty string; only a larger one throws.
    if (index > length_)
        throw exception_overflow();
    return stringLite(ptr_ + index, length_ - index);
}

stringLite stringLite::subString(size_t base, size_t count) const {
    if (base > length_)
        throw exception_overflow();
    // count is clamped as well, so subString(2, npos) of "abcd" gives "cd".
    return stringLite(ptr_ + base, std::min(count, length_ - base));
}

size_t stringLite::find_first(char c, size_t start) const {
    return find_first_char(c, start);
}

size_t stringLite::find_last(char c, size_t start) const {
    if (length_ == 0)
        return npos;
    // The i-- > 0 form reaches index 0 without wrapping; for "abcb" with start npos, i begins at 4
    // and index 3 is checked first.
    for (size_t i = std::min(start, length_ - 1) + 1; i-- > 0;) {
        if (ptr_[i] == c)
            return i;
    }
    return npos;
}

size_t stringLite::find_first(const char* text, size_t start) const {
    return string_find_first(ptr_, length_, text, npos, start);
}

size_t stringLite::find_last_of(const char* set) const {
    for (size_t i = length_; i-- > 0;) {
        // Zero bytes are skipped, since strchr would match them against set's terminator.
        if (ptr_[i] != 0 && std::strchr(set, ptr_[i]) != nullptr)
            return i;
    }
    return npos;
}

stringLite stringLite::replace(const char* find, const char* with) const {
    const size_t find_length = std::strlen(find);
    // An empty find would match at every position without advancing the loop below.
    if (find_length == 0)
        return *this;
    stringLite result;
    size_t position = 0;
    for (;;) {
        const size_t hit = string_find_first(ptr_, length_, find, find_length, position);
        if (hit == npos)
            break;
        result.add_string(ptr_ + position, hit - position);
        result.add_string(with);
        // The search resumes after each match, so matches never overlap: replacing "aa" in "aaa"
        // with "b" gives "ba".
        position = hit + find_length;
    }
    result.add_string(ptr_ + position, length_ - position);
    return result;
}

// ---- search over zero-terminated texts ----

size_t string_find_first(const char* text, size_t text_limit, const char* needle,
                         size_t needle_limit, size_t start) {
    const size_t length = strnlen(text, text_limit);
    const size_t needle_length = strnlen(needle, needle_limit);
    // Comparing start with length - needle_length avoids adding to start, which may be npos; an
    // empty needle then matches at start through a zero-byte memcmp.
    if (needle_length > length || start > length - needle_length)
        return npos;
    for (size_t i = start; i <= length - needle_length; ++i) {
        if (std::memcmp(text + i, needle, needle_length) == 0)
            return i;
    }
    return npos;
}

size_t string_find_last(const char* text, size_t text_limit, const char* needle,
                        size_t needle_limit, size_t start) {
    const size_t length = strnlen(text, text_limit);
    const size_t needle_length = strnlen(needle, needle_limit);
    if (needle_length > length)
        return npos;
    // Counts down from min(start, length - needle_length): "abab" with needle "ab" and start npos
    // begins at 2 and matches there.
    for (size_t i = std::min(start, length - needle_length) + 1; i-- > 0;) {
        if (std::memcmp(text + i, needle, needle_length) == 0)
            return i;
    }
    return npos;
}

}  // namespace pfc
