/*
 * Tests the Unicode helpers, which treat a character as a grapheme cluster rather than a UTF-16
 * unit: counting, shortening in the middle with an ellipsis, searching and replacing by canonical
 * equivalence, and trimming or replacing by sets of scalars. Integer readers take only ASCII
 * digits with one optional sign and reject values past the exact type limits. Case mapping can
 * change length.
 */
#include "base/vl_unicode.h"

#include <gtest/gtest.h>

using namespace vlunicode;

TEST(VLUnicode, CharactersAreGraphemeClusters) {
    EXPECT_EQ(characterCount(u"abc"), 3);
    // An e plus a combining acute is one character, and CR LF together count as one.
    EXPECT_EQ(characterCount(QString::fromUtf8("e\u0301b")), 2);
    EXPECT_EQ(characterCount(QString::fromUtf8("\r\n")), 1);
    // Family emoji joined by zero-width joiners, and a flag of two regional indicators.
    EXPECT_EQ(characterCount(QString::fromUtf8("👨‍👩‍👧🇩🇪x")), 3);
}

TEST(VLUnicode, ShortensInTheMiddleByWholeCharacters) {
    struct Case {
        const char* text;
        qsizetype max;
        const char* expected;
    };
    // For "abcdefg" with a limit of 6, the ellipsis takes one place and the other five split three
    // before it and two after. With a limit of 1 only the ellipsis fits. Clusters are never split,
    // so the flag and the family each count as one.
    const Case cases[] = {
        {"abcdef", 6, "abcdef"},
        {"abcdefg", 6, "abc\u2026fg"},
        {"abcdefg", 1, "\u2026"},
        {"", 0, ""},
        // A flag and an emoji family stay whole.
        {"\U0001F1E9\U0001F1EAxyz\U0001F468\u200D\U0001F469\u200D\U0001F467", 3,
         "\U0001F1E9\U0001F1EA\u2026\U0001F468\u200D\U0001F469\u200D\U0001F467"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortenedInMiddle(QString::fromUtf8(c.text), c.max),
                  QString::fromUtf8(c.expected))
            << c.text;
    }
}

TEST(VLUnicode, ReadsIntegers) {
    EXPECT_EQ(readInt64(u"+5"), 5);
    EXPECT_EQ(readInt64(u"-0"), 0);
    EXPECT_EQ(readInt64(u"007"), 7);
    EXPECT_EQ(readInt64(u"9223372036854775807"), INT64_MAX);
    EXPECT_EQ(readInt64(u"-9223372036854775808"), INT64_MIN);
    // Rejected: empty text, signs alone or doubled, any untrimmed space, decimal or exponent
    // forms, one past INT64_MAX, and non-ASCII digits.
    for (const char16_t* bad : {u"", u"+", u"-", u"--5", u"+-5", u" 5", u"5 ", u"1.5", u"1e3",
                                u"9223372036854775808", u"\u0663"}) {
        EXPECT_FALSE(readInt64(bad)) << QString::fromUtf16(bad).toStdString();
    }
    // The trimming reader strips tabs, no-break spaces and newlines around the number before
    // reading it.
    EXPECT_EQ(readTrimmedInt64(u" \t\u00a0 12\n"), 12);
    // The unsigned readers accept a sign only when the value is not negative: "-0" reads as 0,
    // while "-1" fails.
    EXPECT_EQ(readUInt64(u"-0"), 0u);
    EXPECT_EQ(readUInt64(u"+7"), 7u);
    EXPECT_EQ(readUInt64(u"18446744073709551615"), UINT64_MAX);
    EXPECT_FALSE(readUInt64(u"18446744073709551616"));
    EXPECT_FALSE(readUInt64(u"-1"));
    EXPECT_FALSE(readUInt32(u"4294967296"));
}

TEST(VLUnicode, ComparesCanonicallyEquivalentTextAsEqual) {
    const QString composed = QString::fromUtf8("\u00e9");
    const QString decomposed = QString::fromUtf8("e\u0301");
    EXPECT_TRUE(canonicallyEqual(composed, decomposed));
    EXPECT_FALSE(canonicallyEqual(composed, u"e"));
    EXPECT_FALSE(canonicallyEqual(u"a", u"A"));
    // Case-insensitive comparison also folds canonical forms, so a composed é equals E plus a
    // combining acute.
    EXPECT_EQ(caseInsensitiveCompare(composed, QString::fromUtf8("E\u0301")), 0);
    EXPECT_GT(caseInsensitiveCompare(u"b", u"A"), 0);
    EXPECT_LT(caseInsensitiveCompare(u"a", u"B"), 0);
    EXPECT_EQ(nfc(decomposed), composed);
    EXPECT_EQ(nfd(composed), decomposed);
}

TEST(VLUnicode, SearchesWholeCharacters) {
    const VLCanonicalText text(QString::fromUtf8("cafe\u0301 caf\u00e9"));
    const VLCanonicalText acute(QString::fromUtf8("\u00e9"));
    const auto first = text.find(acute);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, 3);
    EXPECT_EQ(text.offset(first->first), 3);
    const auto last = text.findLast(acute);
    ASSERT_TRUE(last);
    EXPECT_EQ(text.offset(last->first), 9);
    // A plain e does not match inside e plus accent, since matches cover whole characters, and an
    // empty needle finds nothing.
    EXPECT_FALSE(text.find(VLCanonicalText(QStringLiteral("e"))));
    EXPECT_FALSE(text.find(VLCanonicalText(QString())));

    // Replacement matches canonically too, so the decomposed é is replaced by the composed search
    // text's replacement.
    EXPECT_EQ(replacingOccurrences(QString::fromUtf8("cafe\u0301!"), QString::fromUtf8("\u00e9"),
                                   QStringLiteral("E")),
              "cafE!");
    EXPECT_EQ(replacingOccurrences("aaaa", "a", "bb", 5), "bbbbb");
}

TEST(VLUnicode, TrimsAndReplacesScalars) {
    const auto smile = VLCharacterSet::ofCharacters(QString::fromUtf8("\U0001F600"));
    EXPECT_EQ(trimmingLeading(QString::fromUtf8("\U0001F600\U0001F600x\U0001F600"), smile),
              QString::fromUtf8("x\U0001F600"));
    EXPECT_EQ(trimmingTrailing(QString::fromUtf8("\U0001F600x\U0001F600"), smile),
              QString::fromUtf8("\U0001F600x"));
    EXPECT_EQ(trimming(u"xx", VLCharacterSet::ofCharacters(u"x")), "");
    // Whitespace trimming also removes the line separator U+2028 and the ideographic space.
    EXPECT_EQ(trimmedWhitespace(u"\u2028 a \u3000"), u"a");
    EXPECT_EQ(replacingCharacters(QString::fromUtf8("a\U0001F600b"), smile, u"_"), "a_b");
    EXPECT_TRUE(VLCharacterSet::ofCharacters(u"a")
                    .united(VLCharacterSet::ofCharacters(u"b"))
                    .contains(U'b'));
    EXPECT_EQ(uppercased(QString::fromUtf8("stra\u00dfe")), "STRASSE");
    EXPECT_EQ(lowercased(u"\u0130"), QString::fromUtf8("i\u0307"));
}
