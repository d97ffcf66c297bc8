/*
 * Tests stringLite, the growable pfc string: its construction, editing, buffer sizing and
 * searches. It also tests string_fixed_t's 63-byte limit, the read-only string_base_ref, and
 * debugLog's output. Every test builds its own strings. The buffer tests read buffer_size() to pin
 * down when memory is grown, shrunk or freed. The debugLog test puts in a capturing sink through
 * velora_log::set_sink and clears it afterwards.
 */
#include "core/pfc_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/debug_log.h"
#include "core/log.h"

namespace {

using pfc::npos;
using pfc::stringLite;

// ---- construction and the string interface ----

TEST(StringLite, ConstructionStopsAtCountOrZeroByte) {
    EXPECT_EQ(stringLite("abcdef", 3), "abc");
    // An embedded zero byte ends the text even though the count is 5, so only "ab" is kept.
    EXPECT_EQ(stringLite("ab\0cd", 5).length(), 2u);
    EXPECT_EQ(stringLite('x'), "x");
    EXPECT_EQ(stringLite(nullptr, 0), "");
    const pfc::string_base_ref view("view", 2);
    EXPECT_EQ(stringLite(view), "vi");
}

TEST(StringLite, AddSetTruncate) {
    stringLite s;
    EXPECT_TRUE(s.is_empty());
    s.add_string("abc");
    s.add_string("defgh", 2);
    // A count reaching past a zero byte still stops there, so only "x" is appended.
    s.add_string("x\0y", 3);
    EXPECT_EQ(s, "abcdex");
    // Truncating to more than the length leaves the text unchanged.
    s.truncate(10);
    EXPECT_EQ(s, "abcdex");
    s.truncate(2);
    EXPECT_EQ(s, "ab");
    s.set_string("new");
    EXPECT_EQ(s, "new");
    EXPECT_EQ(s.get_length(), 3u);
}

TEST(StringLite, AddingOwnTextWorksWhileTheBufferMoves) {
    stringLite s(std::string(100, 'a'));
    s.add_string(s.get_ptr());  // 200 bytes need a bigger buffer than the first 128
    EXPECT_EQ(s.to_std(), std::string(200, 'a'));
    // The source points 150 bytes into the string's own buffer, and 50 bytes shrink the 300-byte
    // buffer, so the text must be read correctly before the buffer moves.
    s.set_string(s.get_ptr() + 150);
    EXPECT_EQ(s.to_std(), std::string(50, 'a'));
}

TEST(StringLite, CopyAndMove) {
    stringLite a("text");
    stringLite b(a);
    b.add_string("!");
    EXPECT_EQ(a, "text");
    EXPECT_EQ(b, "text!");
    a = b;
    EXPECT_EQ(a, "text!");

    const char* buffer = b.get_ptr();
    stringLite c;
    c = std::move(b);
    EXPECT_EQ(c.get_ptr(), buffer);  // the buffer was taken, not copied
    // A moved-from string is empty and points at the shared empty text instead of owning a buffer.
    EXPECT_TRUE(b.is_empty());
    EXPECT_EQ(b.get_ptr(), stringLite::empty_text());
    stringLite d(std::move(c));
    EXPECT_EQ(d, "text!");
    EXPECT_TRUE(c.is_empty());
}

TEST(StringLite, LockAndUnlockBuffer) {
    stringLite s("old text");
    // Locking for 200 bytes gives at least 201, room for the terminating zero. The old text is
    // wiped: every byte reads as zero.
    char* buffer = s.lock_buffer(200);
    ASSERT_NE(buffer, nullptr);
    EXPECT_GE(s.buffer_size(), 201u);
    for (size_t i = 0; i < s.buffer_size(); ++i) ASSERT_EQ(buffer[i], 0) << i;
    std::memcpy(buffer, "fresh\0tail", 10);
    // Unlocking measures the length up to the first zero byte, so "fresh\0tail" leaves length 5.
    s.unlock_buffer();
    EXPECT_EQ(s, "fresh");
    EXPECT_EQ(s.length(), 5u);
}

// ---- buffer policy ----

TEST(StringLiteBuffer, GrowsByHalfOfTheNeedWithA128ByteMinimum) {
    struct Case {
        size_t length;
        size_t buffer_size;
    };
    const Case cases[] = {{1, 128},   {84, 128},  {85, 129},   {127, 192},
                          {128, 192}, {200, 300}, {1000, 1500}};
    for (const auto& c : cases) {
        stringLite s;
        s.set_string(std::string(c.length, 'x').c_str());
        EXPECT_EQ(s.buffer_size(), c.buffer_size) << c.length;
    }
}

// The recorded sizes show each growth multiplying the buffer by 3/2 from the 128-byte start, so
// 1000 one-byte appends reallocate only six times.
TEST(StringLiteBuffer, AppendingSmallPiecesReallocatesRarely) {
    stringLite s;
    std::vector<size_t> sizes;
    for (int i = 0; i < 1000; ++i) {
        s.add_string("x");
        if (sizes.empty() || sizes.back() != s.buffer_size())
            sizes.push_back(s.buffer_size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{128, 192, 288, 432, 648, 972, 1458}));
}

TEST(StringLiteBuffer, ShrinksWhenTwiceTheNeed) {
    stringLite s(std::string(1000, 'x'));
    ASSERT_EQ(s.buffer_size(), 1500u);
    s.truncate(749);  // 1500 >= 2 * 750
    EXPECT_EQ(s.buffer_size(), 750u);
    s.truncate(400);  // 750 < 802: kept
    EXPECT_EQ(s.buffer_size(), 750u);
    s.remove_chars(0, 300);  // 100 bytes: down to the minimum
    EXPECT_EQ(s.buffer_size(), 128u);
    EXPECT_EQ(s.to_std(), std::string(100, 'x'));
}

// An empty result frees a buffer larger than the 128-byte minimum and falls back to the shared
// empty text. A buffer of exactly the minimum stays allocated.
TEST(StringLiteBuffer, SettingEmptyFreesALargeBuffer) {
    stringLite s(std::string(1000, 'x'));
    s.set_string("");
    EXPECT_EQ(s.buffer_size(), 0u);
    EXPECT_EQ(s.get_ptr(), stringLite::empty_text());

    stringLite small("abc");
    small.set_string(nullptr, 0);
    EXPECT_EQ(small.buffer_size(), 128u);  // 128 bytes are kept
    EXPECT_EQ(small.get_ptr(), stringLite::empty_text());

    stringLite removed(std::string(1000, 'x'));
    removed.remove_chars(0, 5000);
    EXPECT_EQ(removed.buffer_size(), 0u);
    EXPECT_EQ(removed.get_ptr(), stringLite::empty_text());
}

TEST(StringLiteBuffer, TruncateToZeroOnlyShrinks) {
    stringLite s(std::string(1000, 'x'));
    // Truncating to zero shrinks the buffer to the minimum but does not free it; the pointer still
    // shows the shared empty text.
    s.truncate(0);
    EXPECT_EQ(s.buffer_size(), 128u);
    EXPECT_EQ(s.get_ptr(), stringLite::empty_text());
    EXPECT_STREQ(s.get_ptr(), "");
    s.add_string("again");
    EXPECT_EQ(s, "again");
}

// ---- operations ----

TEST(StringLite, RemoveAndSubString) {
    stringLite s("abcdef");
    s.remove_chars(1, 2);
    EXPECT_EQ(s, "adef");
    // A count reaching past the end is clipped, removing only "f".
    s.remove_chars(3, 10);
    EXPECT_EQ(s, "ade");
    EXPECT_EQ(s.subString(1), "de");
    EXPECT_EQ(s.subString(3), "");
    EXPECT_EQ(s.subString(1, 1), "d");
    // A start exactly at the length gives an empty string; one past it throws exception_overflow.
    EXPECT_THROW(s.subString(4), pfc::exception_overflow);
}

TEST(StringLite, ByteSearches) {
    const stringLite s("a/b/c.d");
    EXPECT_EQ(s.find_first('/'), 1u);
    EXPECT_EQ(s.find_first('/', 2), 3u);
    EXPECT_EQ(s.find_first('/', 4), npos);
    EXPECT_EQ(s.find_last('/'), 3u);
    // The start index is inclusive and the search runs backward from it, so starting at 2 finds
    // the '/' at 1.
    EXPECT_EQ(s.find_last('/', 2), 1u);
    EXPECT_EQ(s.find_last('a', 0), 0u);
    EXPECT_EQ(s.find_last('x'), npos);
    EXPECT_EQ(stringLite().find_last('a'), npos);
    // find_last_of takes the last byte matching any character of the set: the '.' at 5, after the
    // '/' at 3.
    EXPECT_EQ(s.find_last_of("./"), 5u);
    EXPECT_EQ(s.find_last_of("xyz"), npos);
    EXPECT_EQ(s.find_first_char('c', 0), 4u);
    EXPECT_EQ(s.find_first("b/c"), 2u);
    EXPECT_EQ(s.find_first("b/c", 3), npos);
    EXPECT_TRUE(s.contains("c.d"));
    EXPECT_FALSE(s.contains("c.d.e"));
}

TEST(StringLite, Comparisons) {
    const stringLite s("abc");
    EXPECT_TRUE(s.starts_with('a'));
    EXPECT_FALSE(s.starts_with('b'));
    EXPECT_TRUE(s.ends_with('c'));
    // The terminating zero is not treated as a character, so an empty string ends with nothing.
    EXPECT_FALSE(stringLite().ends_with('\0'));
    EXPECT_FALSE(stringLite().starts_with('a'));
    EXPECT_TRUE(s.equals("abc"));
    EXPECT_FALSE(s.equals("ab"));
    EXPECT_FALSE(s.equals("abcd"));
}

TEST(StringLite, Replace) {
    // "aaa" with "aa" becomes "ba": matches are taken left to right without overlap. Inserted text
    // is not searched again, so "-" to "+-" does not loop.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"a-b-c", "-", "+-", "a+-b+-c"}, {"aaa", "aa", "b", "ba"},  // left to right, no overlap
        {"abc", "x", "y", "abc"},        {"abc", "abc", "", ""},
        {"abc", "", "y", "abc"},  // an empty search text changes nothing
    };
    for (const auto& [text, find, with, expected] : cases) {
        EXPECT_EQ(stringLite(text).replace(find, with), expected) << text << " " << find;
    }
}

TEST(StringSearch, FindFirstAndLast) {
    EXPECT_EQ(pfc::string_find_first("abcabc", npos, "bc", npos, 0), 1u);
    EXPECT_EQ(pfc::string_find_first("abcabc", npos, "bc", npos, 2), 4u);
    EXPECT_EQ(pfc::string_find_first("abcabc", npos, "bc", npos, 5), npos);
    // A text limit of 4 searches only "abca", so the "bc" at 4 is cut off.
    EXPECT_EQ(pfc::string_find_first("abcabc", 4, "bc", npos, 2), npos);  // text limit
    // A needle limit of 2 searches for "bc", finding it at 1.
    EXPECT_EQ(pfc::string_find_first("abc", npos, "bcd", 2, 0), 1u);      // needle limit
    // An empty needle matches at the start position itself.
    EXPECT_EQ(pfc::string_find_first("abc", npos, "", npos, 2), 2u);      // empty needle
    EXPECT_EQ(pfc::string_find_first("ab", npos, "abc", npos, 0), npos);
    EXPECT_EQ(pfc::string_find_last("abcabc", npos, "bc", npos, npos), 4u);
    // Only matches starting at or before 3 count, so the one at 4 is skipped.
    EXPECT_EQ(pfc::string_find_last("abcabc", npos, "bc", npos, 3), 1u);
    EXPECT_EQ(pfc::string_find_last("abcabc", npos, "bc", npos, 0), npos);
    EXPECT_EQ(pfc::string_find_last("abc", npos, "", npos, 1), 1u);
    EXPECT_EQ(pfc::string_find_last("ab", npos, "abc", npos, npos), npos);
}

TEST(StringBase, AddChars) {
    stringLite s("x");
    // Code point 0x20AC is appended as its three-byte UTF-8 form, twice.
    s.add_chars(0x20AC, 2);
    s.add_chars('-', 3);
    s.add_chars(0x80000000u, 2);  // no UTF-8 form: nothing
    // A count of zero appends nothing.
    s.add_chars('y', 0);
    EXPECT_EQ(s, "x\xE2\x82\xAC\xE2\x82\xAC---");
}

// ---- fixed and read-only strings ----

TEST(StringFixed, HoldsAtMost63Bytes) {
    // Holds at most 63 bytes; longer text throws exception_overflow instead of growing.
    pfc::string_fixed_t<63ul> s;
    s.add_string(std::string(60, 'a').c_str());
    s.add_string("bcd");
    EXPECT_EQ(s.get_length(), 63u);
    EXPECT_THROW(s.add_string("e"), pfc::exception_overflow);
    EXPECT_EQ(s.get_length(), 63u);  // unchanged by the failed append
    EXPECT_THROW(s.set_string(std::string(64, 'z').c_str()), pfc::exception_overflow);
    // With a count of 63 only the first 63 of the 64 bytes are taken, which fits.
    s.set_string(std::string(64, 'z').c_str(), 63);
    EXPECT_EQ(s.view(), std::string(63, 'z'));
    s.truncate(100);
    EXPECT_EQ(s.get_length(), 63u);
    s.truncate(5);
    EXPECT_EQ(s.view(), "zzzzz");
    // 5 + 59 = 64 bytes is one over the limit, and the exception's text reads "Overflow".
    try {
        s.add_string(std::string(59, 'q').c_str());
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Overflow");
    }
}

TEST(StringFixed, LockBuffer) {
    pfc::string_fixed_t<63ul> s("abc");
    // Too large a request returns nullptr rather than throwing; 62 is granted and zeroed.
    EXPECT_EQ(s.lock_buffer(63), nullptr);
    char* buffer = s.lock_buffer(62);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
    std::memcpy(buffer, "hello", 5);
    s.unlock_buffer();
    EXPECT_EQ(s.view(), "hello");
}

TEST(StringBaseRef, IsReadOnly) {
    pfc::string_base_ref ref("abc");
    EXPECT_EQ(ref.get_length(), 3u);
    EXPECT_STREQ(ref.get_ptr(), "abc");
    // Through the base interface every changing call, buffer locking included, throws
    // exception_not_implemented.
    pfc::string_base& base = ref;
    EXPECT_THROW(base.add_string("x"), pfc::exception_not_implemented);
    EXPECT_THROW(base.set_string("x"), pfc::exception_not_implemented);
    EXPECT_THROW(base.truncate(0), pfc::exception_not_implemented);
    EXPECT_THROW(base.lock_buffer(1), pfc::exception_not_implemented);
    EXPECT_THROW(base.unlock_buffer(), pfc::exception_not_implemented);
    try {
        base.add_string("x");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Feature not implemented");
    }
}

// ---- debugLog ----

TEST(DebugLog, WritesCollectedTextAsOneInfoMessage) {
    std::vector<std::pair<velora_log::level, std::string>> messages;
    velora_log::set_sink([&](velora_log::level lvl, std::string_view message) {
        messages.emplace_back(lvl, std::string(message));
    });
    {
        pfc::debugLog log;
        log.add_string("Chunk");
        log << "\t";
        // Nothing reaches the sink while the log lives; its text goes out as one info message when
        // it is destroyed.
        EXPECT_TRUE(messages.empty());
    }
    // The sink captures messages by reference, so it is cleared before the vector goes out of
    // scope.
    velora_log::set_sink({});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].first, velora_log::level::info);
    EXPECT_EQ(messages[0].second, "Chunk\t");
}

}  // namespace
