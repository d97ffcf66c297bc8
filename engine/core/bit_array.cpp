#include "core/bit_array.h"

namespace pfc {

size_t bit_array::find(bool value, size_t start, ptrdiff_t count) const {
    if (count == 0)
        return start;
    // Unsigned steps: a backward search past index 0 wraps to indexes that read as clear.
    const size_t step = count > 0 ? 1 : static_cast<size_t>(-1);
    const size_t positions =
        count > 0 ? static_cast<size_t>(count) : 0 - static_cast<size_t>(count);
    size_t index = start;
    for (size_t i = 0; i < positions; ++i, index += step) {
        if (get(index) == value)
            return index;
    }
    return start + static_cast<size_t>(count);
}

bit_array_bittable::bit_array_bittable(size_t count) {
    resize(count);
}

bool bit_array_bittable::get(size_t index) const {
    if (index >= count_)
        return false;
    return (table_[index / 8] >> (index % 8)) & 1u;
}

void bit_array_bittable::set(size_t index, bool value) {
    if (index >= count_)
        return;
    const auto mask = static_cast<uint8_t>(1u << (index % 8));
    if (value) {
        table_[index / 8] |= mask;
    } else {
        table_[index / 8] &= static_cast<uint8_t>(~mask);
    }
}

void bit_array_bittable::resize(size_t count) {
    table_.resize((count + 7) / 8, 0);
    // Bits cut off by shrinking are cleared, so that growing again shows them clear.
    if (count < count_ && count % 8 != 0) {
        table_[count / 8] &= static_cast<uint8_t>((1u << (count % 8)) - 1);
    }
    count_ = count;
}

}  // namespace pfc
