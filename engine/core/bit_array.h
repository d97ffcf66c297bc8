// Bit arrays: writers mark which fields of a tag record they have already placed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pfc {

// Read access to a row of bits.
class bit_array {
public:
    virtual ~bit_array() = default;
    virtual bool get(size_t index) const = 0;
    // Steps from start by +1 (count > 0) or -1 (count < 0) over |count| positions and returns the
    // first index whose bit equals value, or start + count when none does; count 0 returns start.
    virtual size_t find(bool value, size_t start, ptrdiff_t count) const;
};

class bit_array_var : public bit_array {
public:
    virtual void set(size_t index, bool value) = 0;
};

// A table of bits, all clear at creation. Bit i lives in byte i / 8 at bit position i % 8,
// least significant first. Indexes beyond the count read as clear and are not written.
class bit_array_bittable : public bit_array_var {
public:
    explicit bit_array_bittable(size_t count = 0);

    bool get(size_t index) const override;
    void set(size_t index, bool value) override;
    // Keeps the bytes that remain and adds clear ones.
    void resize(size_t count);
    size_t size() const { return count_; }

private:
    std::vector<uint8_t> table_;
    size_t count_ = 0;
};

}  // namespace pfc
