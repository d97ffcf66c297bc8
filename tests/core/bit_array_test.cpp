/*
 * Tests the fixed-size bit table: bits start clear, get and set ignore indexes past the size, find
 * searches forwards and backwards, and resize behaves as checked here. table_with builds a table
 * of a given size with the listed bits set.
 */
#include "core/bit_array.h"

#include <gtest/gtest.h>

namespace {

pfc::bit_array_bittable table_with(size_t count, std::initializer_list<size_t> set_bits) {
    pfc::bit_array_bittable table(count);
    for (size_t bit : set_bits) table.set(bit, true);
    return table;
}

TEST(BitArray, StartsClearAndIgnoresIndexesBeyondCount) {
    pfc::bit_array_bittable table(10);
    for (size_t i = 0; i < 12; ++i) EXPECT_FALSE(table.get(i)) << i;
    table.set(9, true);
    table.set(10, true);
    // A set past the size is dropped rather than growing the table, as get(10) afterwards shows.
    table.set(1000, true);
    EXPECT_TRUE(table.get(9));
    EXPECT_FALSE(table.get(10));
    table.set(9, false);
    EXPECT_FALSE(table.get(9));
}

TEST(BitArray, BitsAcrossByteBoundaries) {
    auto table = table_with(20, {0, 7, 8, 15, 19});
    for (size_t i = 0; i < 20; ++i) {
        const bool expected = i == 0 || i == 7 || i == 8 || i == 15 || i == 19;
        EXPECT_EQ(table.get(i), expected) << i;
    }
}

TEST(BitArray, Find) {
    const auto first_three = table_with(8, {0, 1, 2});
    const auto all_set = table_with(8, {0, 1, 2, 3, 4, 5, 6, 7});
    const auto some = table_with(16, {3, 9});
    struct Case {
        const pfc::bit_array_bittable* table;
        bool value;
        size_t start;
        ptrdiff_t count;
        size_t expected;
    };
    // A negative count searches backwards from start, so 15 with -16 meets bit 9 first. With no
    // match, find answers start plus count: 10+6 = 16 forwards, and 2-3 wraps to size_t(-1)
    // backwards. A zero count answers start itself.
    const Case cases[] = {
        {&first_three, false, 0, 8, 3}, {&all_set, false, 0, 8, 8},
        {&some, true, 0, 16, 3},        {&some, true, 4, 16, 9},
        {&some, true, 10, 6, 16},       {&some, true, 15, -16, 9},
        {&some, true, 8, -8, 3},        {&some, true, 2, -3, static_cast<size_t>(-1)},
        {&some, false, 5, 0, 5},        {&some, true, 3, 0, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.table->find(c.value, c.start, c.count), c.expected)
            << c.value << " from " << c.start << " over " << c.count;
    }
}

TEST(BitArray, GrowingAddsClearBits) {
    auto table = table_with(5, {0, 4});
    table.resize(20);
    EXPECT_EQ(table.size(), 20u);
    EXPECT_TRUE(table.get(0));
    EXPECT_TRUE(table.get(4));
    for (size_t i = 5; i < 20; ++i) EXPECT_FALSE(table.get(i)) << i;
}

TEST(BitArray, BitsCutOffByShrinkingStayClearWhenGrowingAgain) {
    auto table = table_with(20, {2, 5, 6, 12});
    // Shrinking has to clear the cut bits, not only lower the size; otherwise bits 5, 6 and 12
    // would return after growing back to 20.
    table.resize(5);
    EXPECT_FALSE(table.get(5));
    table.resize(20);
    EXPECT_TRUE(table.get(2));
    for (size_t i = 5; i < 20; ++i) EXPECT_FALSE(table.get(i)) << i;
}

}  // namespace
