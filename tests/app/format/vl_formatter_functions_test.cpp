// Every built-in function, with the examples and edge cases of its rules.
#include <gtest/gtest.h>

#include <unicode/uregex.h>
#include <QStringList>
#include <QtGlobal>

#include "app/format/formatter_test_support.h"
#include "format/vl_formatter.h"
#include "format/vl_regular_expression.h"

using formattertest::evaluate;
using formattertest::makeRecord;
using Code = VLFormatterError::Code;

namespace {

// Marks Case::found as unchecked; a real count is never -1 because outcome.found is unsigned.
constexpr std::int64_t kAnyFound = -1;

// One evaluation: the format string, the exact text it must give, and optionally the found count
// it must report.
struct Case {
    const char* format;
    const char* expected;
    std::int64_t found = kAnyFound;
};

// ARTIST has two values so $meta indexing and separators can be checked, TRACK holds a number for
// the numeric cases, and no MISSING field exists.
CVLMetaData functionRecord() {
    return makeRecord(
        {{"TITLE", {"Song"}}, {"ARTIST", {"A", "B"}}, {"GENRE", {"Rock"}}, {"TRACK", {"3"}}});
}

// Every case must evaluate without error to exactly the expected text; each failure prints its
// format string so it can be told apart from the many others.
void expectCases(std::initializer_list<Case> cases) {
    const CVLMetaData meta = functionRecord();
    for (const Case& c : cases) {
        const auto outcome = evaluate(QString::fromUtf8(c.format), meta);
        EXPECT_FALSE(outcome.error) << c.format;
        EXPECT_EQ(outcome.text, QString::fromUtf8(c.expected)) << c.format;
        // {"$if(%title%,yes,no)", "yes", 1} checks that found is 1, while a case without a third
        // value skips the check.
        if (c.found != kAnyFound) {
            EXPECT_EQ(outcome.found, std::uint64_t(c.found)) << c.format;
        }
    }
}

}  // namespace

// The $iflonger cases compare the length of the second argument, not its value: abc (3) is longer
// than 10 (2), ab ties with it, and two accented e's count as 2 characters, not 4 UTF-16 units, so
// they are not longer than abc.
TEST(VLFormatterFunctions, Conditions) {
    expectCases({
        {"$if(%title%,yes,no)", "yes", 1},
        {"$if('x',yes,no)", "no", 0},  // text, but no field resolved
        {"$if(%missing%,yes,no)", "no", 0},
        {"$if($eql(Rock,rock),yes,no)", "yes"},
        {"$if($eql(%genre%,pop),yes,no)", "no"},
        {"$if2(%missing%,fallback)", "fallback", 0},
        {"$if2(%title%,fallback)", "Song", 1},
        {"$iflonger(abc,10,yes,no)", "yes"},
        {"$iflonger(ab,10,yes,no)", "no"},  // equal lengths
        {"$iflonger(e\u0301e\u0301,abc,yes,no)", "no"},
        {"$ifgreater(10,9,yes,no)", "yes"},
        {"$ifgreater(10,'9 ',yes,no)", "yes"},  // trimmed before reading
        {"$ifgreater(5,5,yes,no)", "no"},
        {"$ifgreater(x,-1,yes,no)", "yes"},  // no integer counts as 0
        // The branches' counts are in `found` whatever the condition chose.
        {"$if(x,%title%,%genre%)", "Rock", 2},
    });
}

// Each function with a fixed number of arguments has its own error code for a wrong count, and it
// still surfaces from inside a section.
TEST(VLFormatterFunctions, ConditionsRejectWrongArgumentCounts) {
    const CVLMetaData meta = functionRecord();
    const std::pair<const char*, Code> cases[] = {
        {"$if(a,b)", Code::invalidIfSyntax},
        {"$if(a,b,c,d)", Code::invalidIfSyntax},
        {"$if2(a)", Code::invalidIf2Syntax},
        {"$if2(a,b,c)", Code::invalidIf2Syntax},
        {"$iflonger(a,b,c)", Code::invalidIfLongerSyntax},
        {"$ifgreater(a,b,c)", Code::invalidIfGreaterSyntax},
        {"x[$if(a,b)]y", Code::invalidIfSyntax},
    };
    // ASSERT_TRUE ends this iteration's checks before an empty optional error could be
    // dereferenced.
    for (const auto& [format, code] : cases) {
        const auto outcome = evaluate(QString::fromUtf8(format), meta);
        ASSERT_TRUE(outcome.error) << format;
        EXPECT_EQ(*outcome.error, code) << format;
    }
    // An error in the arguments comes first; one after the call comes later.
    EXPECT_EQ(*evaluate("$if(a]b)", meta).error, Code::invalidSyntax);
    EXPECT_EQ(*evaluate("$if(a,b)]", meta).error, Code::invalidIfSyntax);
}

// Predicates append no text; their result shows only as a found count of 1 or 0, seen directly or
// by whether an enclosing section keeps its text. $isdigit trims and allows one sign, so ' -12 '
// is true.
TEST(VLFormatterFunctions, Predicates) {
    expectCases({
        {"[$and(%title%,%missing%)text]", ""},
        {"[$and(%title%,%genre%)text]", "text"},
        {"$or(%missing%,%title%)", "", 1},
        {"$or(%missing%,x)", "", 0},
        {"[$not(%missing%)text]", "text"},
        {"$not(%title%,%missing%)", "", 0},  // only the first counts
        {"$isdigit(' -12 ')", "", 1},
        {"$isdigit(+7)", "", 1},
        {"$isdigit(1.5)", "", 0},
        {"$isdigit(12a)", "", 0},
        {"$isdigit()", "", 0},
        {"$isdigit(99999999999999999999)", "", 0},  // beyond 64 bits
        {"$isdigit(1,2)", "", 0},                   // wrong count: nothing changes
        {"$odd(3,5)", "", 1},
        {"$odd(3,4)", "", 0},
        {"$odd(-3)", "", 1},
        {"$odd(%track%,x)", "", 1},  // stops at 'x': the count stays as the arguments made it
        {"$odd(%track%,4)", "", 0},
        {"$eql(Rock,rock)", "", 1},
        {"$eql(a,a,b)", "", 0},
        {"$eql(%title%)", "", 1},         // one argument: nothing changes
        {"$eql(\u00e9,E\u0301)", "", 1},  // canonically equivalent, case ignored
        {"$stricmp(ABC,abc)", "", 1},
        {"$neql(a,b,a)", "", 1},
        {"$neql(a,A)", "", 0},
        {"$gt(10,9)", "", 1},
        {"$gt(b,A)", "", 1},
        {"$gt(10,'9 ')", "", 0},  // untrimmed: compared as text
        {"$grtr(2,1)", "", 1},
        {"$gt(1,2,3)", "", 0},
        {"$geql(5,5)", "", 1},
        {"$geql(4,5)", "", 0},
        {"$leql(5,5)", "", 1},
        {"$leql(x,X)", "", 1},
        {"$less(5,4)", "", 0},
        {"$lt(a,B)", "", 1},
        {"$lt(-10,9)", "", 1},
    });
}

// $meta joins every value with ", " but counts no field, unlike %artist%. Its index is trimmed and
// read as an integer; an unreadable, empty, negative or -0 index falls back to the first value,
// while 2 is past the end and gives nothing. $metasep needs exactly two arguments.
TEST(VLFormatterFunctions, FieldAccess) {
    expectCases({
        {"$meta(artist)", "A, B", 0},
        {"$meta(ARTIST,1)", "B"},
        {"$meta(artist,2)", ""},
        {"$meta(artist,-1)", "A"},
        {"$meta(artist,-0)", "A"},
        {"$meta(artist,x)", "A"},
        {"$meta(artist,)", "A"},
        {"$meta(artist,' 1 ')", "B"},
        {"$meta(artist,1,ignored)", "B"},
        {"$meta(missing)", ""},
        {"$metasep(artist,' / ')", "A / B"},
        {"$meta_sep(artist,\\\\)", "A\\\\B"},
        {"$metasep(artist)", ""},
        {"$metasep(artist,+,x)", ""},
        {"[$meta(artist)]", ""},  // the name is literal text: no field counted
    });
}

// Operands are trimmed, and the cases pin how each operator treats an unreadable one: $sub(x,4)
// gives 4, while $mul and $div give nothing. A zero divisor is skipped, so $div(100,0,3) is 100/3
// = 33. Division truncates toward zero and a remainder takes the dividend's sign: -7/2 = -3, -7
// mod 3 = -1. An operand beyond 64 bits is not an integer, so $add(9223372036854775808,2) is just
// 2.
TEST(VLFormatterFunctions, Arithmetic) {
    expectCases({
        {"$add(2,' 3 ',x)", "5"},
        {"$add()", "0"},
        {"$add(-4,+1)", "-3"},
        {"$sub(10,3,2)", "5"},
        {"$sub(x,4)", "4"},
        {"$sub(x)", "0"},
        {"$mul(2,3)", "6"},
        {"$mul(2,)", ""},
        {"$mul(-2,3,x)", ""},
        {"$div(7,2)", "3"},
        {"$div(-7,2)", "-3"},
        {"$div(7,0)", "7"},
        {"$div(100,0,3)", "33"},
        {"$div(x,2)", ""},
        {"$mod(-7,3)", "-1"},
        {"$mod(7,-3)", "1"},
        {"$mod(7,0)", "7"},
        {"$mod(17,10,4)", "3"},
        {"[$add(%track%,1)]", "4"},  // the argument's field keeps the section
        // Results beyond 64 bits append nothing.
        {"$add(9223372036854775807,1)", ""},
        {"$sub(-9223372036854775808,1)", ""},
        {"$mul(4611686018427387904,2)", ""},
        {"$div(-9223372036854775808,-1)", ""},
        {"$mod(-9223372036854775808,-1)", "0"},
        {"$add(9223372036854775808,2)", "2"},  // out of range: no integer
        {"$add(-9223372036854775808)", "-9223372036854775808"},
    });
}

// $rand ignores its arguments; twenty draws make it likely that a value outside 0 to 2147483647
// would show.
TEST(VLFormatterFunctions, RandomNumbers) {
    const CVLMetaData meta = functionRecord();
    for (int i = 0; i < 20; ++i) {
        const auto outcome = evaluate("$rand(ignored,args)", meta);
        bool ok = false;
        const qint64 value = outcome.text.toLongLong(&ok);
        ASSERT_TRUE(ok) << outcome.text.toStdString();
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 2147483647);
    }
}

// The cases check which inputs share an expected string: 0, no argument and a text without a
// number all give the zero string; "-6.5 dB" and the padded "-6.5e0x" read the same leading
// number; -30 and -1e999 both give the capped string, and 1e999 gives all-zero fields.
TEST(VLFormatterFunctions, ReplayGainToNormalisation) {
    const char* zero =
        " 000003E8 000003E8 000009C4 000009C4 000003E8 000003E8 000003E8 000003E8 000003E8 "
        "000003E8";
    const char* capped =
        " 0000FFFE 0000FFFE 0000FFFE 0000FFFE 0000FFFE 0000FFFE 0000FFFE 0000FFFE 0000FFFE "
        "0000FFFE";
    const std::string minus65 =
        " 00001172 00001172 00002B9F 00002B9F 00001172 00001172 00001172 00001172 00001172 "
        "00001172";
    expectCases({
        {"$rg2sc(0)", zero},
        {"$rg2sc()", zero},
        {"$rg2sc(dB)", zero},
        {"$rg2sc(-6.5 dB)", minus65.c_str()},
        {"$rg2sc('  -6.5e0x')", minus65.c_str()},
        {"$rg2sc(-30)", capped},
        {"$rg2sc(-1e999)", capped},
        {"$rg2sc(1e999)",
         " 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
         "00000000"},
    });
}

// $caps capitalises each word and lowercases the rest, $caps2 only raises first letters, and
// $caps3 capitalises only the first word. Given separators replace the space: with "-", "jean-luc
// picard" gives "Jean-Luc picard". Case mapping is full, so ß becomes SS.
TEST(VLFormatterFunctions, CaseAndWords) {
    expectCases({
        {"$caps(hello WORLD)", "Hello World"},
        {"$caps2(hello WORLD)", "Hello WORLD"},
        {"$caps3(hello WORLD)", "Hello world"},
        {"$caps(jean-luc picard,-)", "Jean-Luc picard"},
        {"$caps(xaxbx,A)", "XaXbx"},  // a letter separator counts in both cases
        {"$caps(a  b)", "A  B"},
        {"$caps(\u00dfa)", "SSa"},
        {"$caps(\u00e9cole \u00c9T\u00c9)", "\u00c9cole \u00c9t\u00e9"},
        {"$caps()", ""},
        {"$lower(ABC \u00c9)", "abc \u00e9"},
        {"$lower(A,B)", ""},
        {"$upper(stra\u00dfe)", "STRASSE"},
        {"$upper(\u0131i)", "II"},  // locale-independent: dotless and dotted i both give I
        {"$upper(a,b)", ""},
    });
}

// Counts and positions are user-perceived characters, and lengths past the end are clamped. $mid's
// start is 1-based and an unreadable start acts as 1; a missing or zero length takes one
// character. $len counts its arguments as joined by commas, so $len(ab,cd) is 5, while $reverse
// uses only the first.
TEST(VLFormatterFunctions, Substrings) {
    expectCases({
        {"$left(abcdef,3)", "abc"},
        {"$left(abcdef,10)", "abcdef"},
        {"$left(abcdef,-1)", ""},
        {"$left(abcdef,x)", ""},
        {"$left(abcdef)", ""},
        {"$right(abcdef,2)", "ef"},
        {"$right(abcdef,10)", "abcdef"},
        {"$right(abcdef,x)", ""},
        {"$cutleft(abcdef,2)", "cdef"},
        {"$cutleft(abcdef,10)", ""},
        {"$cutleft(abcdef,6)", ""},
        {"$cutleft(abcdef,x)", "abcdef"},
        {"$cutleft(abcdef,-1)", "abcdef"},
        {"$cutright(abcdef,2)", "abcd"},
        {"$cutright(abcdef,10)", ""},
        {"$cutright(abcdef,x)", "abcdef"},
        {"$mid(abcdef,2,3)", "bcd"},
        {"$mid(abcdef,2)", "b"},
        {"$mid(abcdef,0,2)", "ab"},
        {"$mid(abcdef,5,10)", "ef"},
        {"$mid(abcdef,7)", ""},
        {"$mid(abcdef,2,0)", "b"},
        {"$mid(abcdef,x,2)", "ab"},
        {"$mid(abcdef,2,3,9)", "bcd"},
        {"$mid(,1)", ""},
        {"$mid(abc)", ""},
        {"$len(abc)", "3"},
        {"$len(ab,cd)", "5"},
        {"$len()", "0"},
        {"$reverse(abc)", "cba"},
        {"$reverse(ab,cd)", "ba"},
        // A letter with a combining accent is one character.
        {"$len(e\u0301b)", "2"},
        {"$left(e\u0301b,1)", "e\u0301"},
        {"$reverse(e\u0301b)", "be\u0301"},
        {"$reverse(\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7)",
         "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"},
        {"$mid(a\U0001F600b,2,1)", "\U0001F600"},
    });
}

// Results are 1-based positions, 0 when nothing matches, and empty text when either operand is
// empty or missing. $strcmp respects case but treats canonically equivalent texts as equal; a
// third argument makes it false.
TEST(VLFormatterFunctions, Searching) {
    expectCases({
        {"$strchr(abcabc,c)", "3"},
        {"$strrchr(abcabc,c)", "6"},
        {"$strchr(abcabc,cz)", "3"},  // only the first character of y
        {"$strstr(abcabc,bc)", "2"},
        {"$strrstr(abcabc,bc)", "5"},
        {"$strstr(abcabc,z)", "0"},
        {"$strrchr(abcabc,z)", "0"},
        {"$strchr(,a)", ""},
        {"$strstr(abc,)", ""},
        {"$strstr(abc)", ""},
        // Positions count UTF-16 units; matches follow canonical equivalence and whole characters.
        {"$strchr(e\u0301b,b)", "3"},
        {"$strstr(caf\u00e9 x,e\u0301)", "4"},
        {"$strstr(cafe\u0301,\u00e9)", "4"},
        {"$strchr(cafe\u0301,e)", "0"},
        {"$strchr(\U0001F600b,b)", "3"},
        {"[$strcmp(a,a)t]", "t"},
        {"[$strcmp(a,A)t]", ""},
        {"[$strcmp(a,a,b)t]", ""},
        {"[$strcmp(\u00e9,e\u0301)t]", "t"},
        {"$strcmp(%title%)", "", 1},
    });
}

// $replace applies its pairs in order and ignores an unpaired trailing argument; matching respects
// case and scans left to right without overlap, so aaa with aa gives xa. An empty search text
// changes nothing, and a count of zero, below zero or unreadable repeats nothing.
TEST(VLFormatterFunctions, ReplacingAndRepeating) {
    expectCases({
        {"$replace(a-b_c,-,' ',_,' ')", "a b c"},
        {"$replace(a-b_c,-,' ',_)", "a b_c"},
        {"$replace(ab,a,b,b,c)", "cc"},  // later pairs see earlier insertions
        {"$replace(aaa,aa,x)", "xa"},
        {"$replace(abc,,x)", "abc"},
        {"$replace(Abc,a,x)", "Abc"},
        {"$replace(cafe\u0301,\u00e9,E)", "cafE"},
        {"$replace(ab)", ""},
        {"$repeat(ab,3)", "ababab"},
        {"$repeat(ab,0)", ""},
        {"$repeat(ab,-2)", ""},
        {"$repeat(ab,x)", ""},
        {"$repeat(ab)", ""},
    });
    const CVLMetaData meta = functionRecord();
    // 5000 repetitions would be 10000 units, yet the result stops at 2000.
    EXPECT_EQ(evaluate("$repeat(ab,5000)", meta).text.size(), 2000);
}

// A padded fourth argument of 1 makes b match B; 2, or a fifth argument, leaves ABC unchanged. In
// the replacement $1 is the group, $0 and $00 the whole match, \$ a literal dollar, and an absent
// group empty, so $10 with one group is the group followed by 0. A bad pattern yields its message
// as text, not an error, and x* matches the empty text at every position.
TEST(VLFormatterFunctions, RegularExpressions) {
    expectCases({
        {"$regexp(Track 01,(\\d+),#$1)", "Track #01"},
        {"$regexp(abc,'(',x)", "Invalid regular expression: ("},
        {"$regexp(ABC,b,x,' 1 ')", "AxC"},
        {"$regexp(ABC,b,x,2)", "ABC"},
        {"$regexp(ABC,b,x,1,1)", "ABC"},
        {"$regexp(ABC,b,x)", "ABC"},
        {"$regexp(abc,(b),'<$2$1\\$0$>')", "a<b$0$>c"},
        {"$regexp(abc,(b),'$0$00')", "abbc"},
        {"$regexp(abc,(b),'$10')", "ab0c"},
        {"$regexp(a.b,'\\.',)", "ab"},
        {"$regexp(abc,x*,-)", "-a-b-c-"},
        {"$regexp(abc,b)", ""},
    });
}

namespace {

// Warnings received while captureWarning is installed; cleared before each use.
QStringList capturedWarnings;

// Keeps only warning-level messages, so the test counts exactly what the evaluation warned.
void captureWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtWarningMsg)
        capturedWarnings.append(message);
}

}  // namespace

TEST(VLFormatterFunctions, PathologicalRegularExpressionPassesInputThrough) {
    const CVLMetaData meta = functionRecord();
    // The trailing '!' means b is never found, so (a+)+b backtracks through every way of splitting
    // the 40 a's.
    const QString input = QString(40, u'a') + u'!';
    capturedWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    const auto outcome = evaluate("$regexp(" + input + ",(a+)+b,x)", meta);
    // The previous handler comes back before any ASSERT can return early and leave the capture
    // installed.
    qInstallMessageHandler(previous);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.text, input);
    ASSERT_EQ(capturedWarnings.size(), 1);
    EXPECT_TRUE(capturedWarnings.front().contains("(a+)+b"));
    // The same pattern on a short input still replaces, so hitting the limit does not disable it.
    EXPECT_EQ(evaluate("$regexp(aab,(a+)+b,x)", meta).text, "x");
}

// $char rejects a surrogate (55296) and anything from 1114112 up; $ord reads only the first
// character and returns a whole supplementary code point, not a UTF-16 unit.
TEST(VLFormatterFunctions, CharactersAndCodes) {
    expectCases({
        {"$char(65)", "A"},
        {"$char(' 66 ')", "B"},
        {"$char(128512)", "\U0001F600"},
        {"$char(55296)", ""},
        {"$char(1114112)", ""},
        {"$char(-1)", ""},
        {"$char(x)", ""},
        {"$char(65,66)", ""},
        {"$ord(A)", "65"},
        {"$ord(ABC)", "65"},
        {"$ord(\U0001F600)", "128512"},
        {"$ord()", ""},
    });
    const CVLMetaData meta = functionRecord();
    // $char(0) yields a one-unit NUL rather than an empty text, and -0 reads as 0.
    const auto nul = evaluate("$char(0)", meta).text;
    ASSERT_EQ(nul.size(), 1);
    EXPECT_EQ(nul[0].unicode(), 0);
    EXPECT_EQ(evaluate("$char(-0)", meta).text.size(), 1);
}

// Without a second argument Unicode spaces are trimmed, including no-break and ideographic ones;
// otherwise that argument is a set of characters in any order, and an empty set trims nothing.
TEST(VLFormatterFunctions, Trimming) {
    expectCases({
        {"$trim('  a b  ')", "a b"},
        {"$trim('\u00a0\u2003a\u3000')", "a"},
        {"$trim(--a--,-)", "a"},
        {"$trimleft(--a--,-)", "a--"},
        {"$trimright(--a--,-)", "--a"},
        {"$trim(-+a+-,+-)", "a"},
        {"$trim(' a ',)", " a "},
        {"$trim(' a ',-)", " a "},
        {"$trimleft('  a  ')", "a  "},
        {"$trimright('  a  ')", "  a"},
        {"$trim(---,-)", ""},
        {"$trim()", ""},
    });
}

// $num reads the first run of ASCII digits and drops any sign, so "Track 5 of 9" pads 5 to "05"; a
// negative width pads with spaces on the right, an unreadable width leaves 7 as is. $fmtnum drops
// padding, a plus sign, leading zeros and the sign of zero, and rejects non-integers.
TEST(VLFormatterFunctions, Numbers) {
    expectCases({
        {"$num(7,2)", "07"},
        {"$num(7/12,3)", "007"},
        {"$num(Track 5 of 9,2)", "05"},
        {"$num(abc,2)", "00"},
        {"$num(123,2)", "123"},
        {"$num(7,x)", "7"},
        {"$num(7,-3)", "7  "},
        {"$num(-7,3)", "007"},
        {"$num(7,0)", "7"},
        {"$num(\u0663,2)", "00"},  // digits of another script read as 0
        {"$num(99999999999999999999,3)", "000"},
        {"$num(7)", ""},
        {"$num(%track%,2)", "03", 1},
        {"$fmtnum(' +0042 ')", "42"},
        {"$fmtnum(-0)", "0"},
        {"$fmtnum(-12)", "-12"},
        {"$fmtnum(4.5)", ""},
        {"$fmtnum()", ""},
        {"$fmtnum(1,2)", ""},
    });
}

// Hours show only when the third argument is 1, so 3600 s is "60:00"; a fourth argument of 1 adds
// milliseconds. The sign is dropped and milliseconds below a second are cut. "sec", " s" and "M"
// all give the seconds result; only m and ms change the unit here. A value whose milliseconds
// exceed 64 bits gives nothing.
TEST(VLFormatterFunctions, Durations) {
    expectCases({
        {"$fmtduration(185)", "03:05"},
        {"$fmtDuration(185,s,1)", "0:03:05"},
        {"$fmtduration(250,ms,0,1)", "00:00.250"},
        {"$fmtduration(61,m,1)", "1:01:00"},
        {"$fmtduration(3723,s,1,1)", "1:02:03.000"},
        {"$fmtduration(-185)", "03:05"},
        {"$fmtduration(185,sec)", "03:05"},
        {"$fmtduration(185,' s')", "03:05"},
        {"$fmtduration(185,M)", "03:05"},
        {"$fmtduration(999,ms)", "00:00"},
        {"$fmtduration(3600)", "60:00"},
        {"$fmtduration(360000)", "6000:00"},
        {"$fmtduration(abc)", ""},
        {"$fmtduration(185,s,yes)", "03:05"},
        {"$fmtduration(9223372036854775,s,1)", "2562047788015:12:55"},
        // Milliseconds beyond 64 bits: nothing.
        {"$fmtduration(9223372036854775807,m)", ""},
        {"$fmtduration(-9223372036854775808)", ""},
    });
}

TEST(VLRegularExpression, LimitsStopBacktracking) {
    UErrorCode status = U_ZERO_ERROR;
    const auto pattern = vlregex::compile("(a+)+b", 0, status);
    ASSERT_TRUE(pattern);
    // With the limit 1000 as last argument, the pathological input gives no value, while "aab"
    // still replaces.
    EXPECT_FALSE(vlregex::replaceAll(*pattern, QString(40, u'a'), "x", 1000).has_value());
    EXPECT_EQ(vlregex::replaceAll(*pattern, "aab", "x", 1000), QString("x"));

    // ICU calls expect a success status on entry; the reset lets the failed compile set its own
    // status.
    status = U_ZERO_ERROR;
    EXPECT_FALSE(vlregex::compile("(", 0, status));
    EXPECT_TRUE(U_FAILURE(status));
}
