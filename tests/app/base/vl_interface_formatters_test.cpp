// The number-field check and the one-line display of multi-line cell values.
#include "base/vl_interface_formatters.h"

#include <gtest/gtest.h>

namespace {

// Going by the cases, empty text passes, and so do at most five characters of ASCII digits
// counting an optional leading sign: 12345 and -1234 pass, while 123456 and -12345 fail. A lone
// sign, spaces, separators, letters and non-ASCII digits fail.
TEST(IntegerNumberFormatter, AcceptsOnlyShortSignedWholeNumbers) {
    const struct {
        const char16_t* text;
        bool valid;
    } cases[] = {
        {u"", true},        {u"0", true},       {u"12345", true}, {u"123456", false},
        {u"-1234", true},   {u"-12345", false}, {u"+1", true},    {u"-", false},
        {u"+", false},      {u"12a", false},    {u" 12", false},  {u"1.5", false},
        {u"1,000", false},  {u"--1", false},    {u"1-", false},   {u"\u0661\u0662", false},
        {u"\uFF11", false},
    };
    IntegerNumberFormatter formatter;
    for (const auto& c : cases) {
        QString text = QString::fromUtf16(c.text);
        // The cursor sits at the end, as it would after the last character was typed.
        int position = int(text.size());
        EXPECT_EQ(IntegerNumberFormatter::isPartialStringValid(text), c.valid)
            << text.toStdString();
        // The validator never answers Intermediate: each text is either Acceptable or Invalid,
        // agreeing with the static check.
        EXPECT_EQ(formatter.validate(text, position),
                  c.valid ? QValidator::Acceptable : QValidator::Invalid);
        EXPECT_EQ(text, QString::fromUtf16(c.text));  // never rewritten
    }
}

// The display shows the first line plus "..." whenever any break follows, counting LF, CRLF, CR
// and U+2028 as breaks. The editing string is the whole value.
TEST(VLFileViewMultilineFormatter, ShowsTheFirstLineAndEditsTheWholeText) {
    const VLFileViewMultilineFormatter formatter;
    const struct {
        QString value;
        QString shown;
    } cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"first\nsecond", "first..."},
        {"first\r\nsecond\nthird", "first..."},
        {"first\rsecond", "first..."},
        {QString("a") + QChar(0x2028) + "b", "a..."},
        {"\nstarts with a break", "..."},
        {"e\u0301\nx", "e\u0301..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatter.stringForObjectValue(c.value), c.shown) << c.value.toStdString();
        EXPECT_EQ(formatter.editingStringForObjectValue(c.value), c.value);
    }
    // A null or non-string value yields no display string and no editing string.
    EXPECT_FALSE(formatter.stringForObjectValue(QVariant()));
    EXPECT_FALSE(formatter.stringForObjectValue(QVariant(42)));
    EXPECT_FALSE(formatter.editingStringForObjectValue(QVariant(42)));

    QVariant value;
    EXPECT_TRUE(formatter.getObjectValue(&value, "a\nb"));
    EXPECT_EQ(value, QVariant(QString("a\nb")));
    // Without a place to store the value, getObjectValue reports failure.
    EXPECT_FALSE(formatter.getObjectValue(nullptr, "a"));
}

}  // namespace
