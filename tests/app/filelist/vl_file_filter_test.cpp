// The filter expression language: parsing (keywords, precedence, quotes, groups, depth) and the
// test each node makes against a record, as one table of (expression, record) -> outcome.
#include <gtest/gtest.h>

#include <QString>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/model/model_test_support.h"
#include "base/vl_bridge_qt.h"
#include "filelist/vl_file_filter.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::vector<std::string>>>;

// A record with the tag fields in this order, a file name, a folder and a codec (the last two are
// never searched).
CVLMetaData record(const Fields& fields, const std::string& fileName = "file.mp3") {
    CVLMetaData meta;
    // Fields are added in the order given, and each value of a field is added on its own. So
    // {"Love Me Do", "Bonus"} gives TITLE two values rather than one joined string, which is what
    // makes TITLE MATCHES ^bonus$ hold on beatles.
    for (const auto& [name, values] : fields) {
        for (const std::string& value : values) meta.metaAdd(name, value);
    }
    // The file name takes part in simple searches and in * conditions. "01 Live.mp3" is why
    // "live", "* HAS live" and "* MATCHES mp3$" match beatles although none of its tags holds
    // those words.
    meta.infoSetFilename(fileName);
    // The folder path and the codec carry words found nowhere else in the record, so the
    // folderword and codecword cases can show that a simple search leaves both out.
    meta.infoSetFolderpath("/music/folderword");
    meta.infoSet("codec", "codecword");
    return meta;
}

// The map is built once, on first use, as a function-local static, so every table and every thread
// reads the same records. at() throws for a name that is not a key, which fails the test that
// asked for it.
const std::map<std::string, CVLMetaData>& records() {
    // Each record holds what its cases need: queen's TITLE contains the word AND, twoGenres has
    // the GENRE values Pop and ROCK, and beatles has an empty COMMENT, which still counts as
    // PRESENT.
    static const std::map<std::string, CVLMetaData> all = {
        {"beatles", record({{"ARTIST", {"The Beatles"}},
                            {"TITLE", {"Love Me Do", "Bonus"}},
                            {"GENRE", {"Rock"}},
                            {"YEAR", {"1995"}},
                            {"TRACK", {"7/12"}},
                            {"COMMENT", {""}}},
                           "01 Live.mp3")},
        {"queen", record({{"ARTIST", {"Queen"}},
                          {"GENRE", {"Rock/Pop"}},
                          {"YEAR", {"n/a"}},
                          {"TITLE", {"rock AND roll"}}},
                         "b.flac")},
        {"twoGenres", record({{"GENRE", {"Pop", "ROCK"}}, {"YEAR", {"2004-05-01"}}})},
        {"hardRock", record({{"GENRE", {"Hard Rock"}}})},
        {"jazz1980", record({{"GENRE", {"Jazz"}}, {"YEAR", {"1980"}}})},
        {"jazz1999", record({{"GENRE", {"Jazz"}}, {"YEAR", {"1999"}}})},
        {"year2005", record({{"YEAR", {"2005"}}})},
        {"abba", record({{"ARTIST", {"Abba"}}})},
        {"x", record({{"ARTIST", {"x"}}})},
        {"empty", record({})},
        {"title", record({{"TITLE", {"y x or"}}})},
        {"titleAB", record({{"TITLE", {"ab"}}})},
        {"titleB", record({{"TITLE", {"B"}}})},
        {"titleA", record({{"TITLE", {"a"}}})},
        {"titleGroup", record({{"TITLE", {"f(abc)"}}})},
        {"titleParens", record({{"TITLE", {"f()"}}})},
        {"titlePhrase", record({{"TITLE", {"Artist has X"}}})},
        {"titleArtists", record({{"TITLE", {"Artists"}}})},
        {"live", record({{"COMMENT", {"first"}}, {"TITLE", {"other", "LIVE"}}})},
        {"unicode", record({{"ARTIST", {"\xc3\x86r\xc3\xb8"}},    // Ærø
                            {"TITLE", {"CAFE\xcc\x81 noir"}}})},  // CAFÉ (decomposed)
    };
    return all;
}

// There are three outcomes so that a parse failure is told apart from a plain non-match. The
// constants below let the tables read as yes, no and parseError.
enum class Outcome { no, yes, parseError };
constexpr Outcome no = Outcome::no;
constexpr Outcome yes = Outcome::yes;
constexpr Outcome parseError = Outcome::parseError;

// One row of a table: the expression as UTF-8, a key into records(), and the outcome expected.
struct Case {
    const char* expression;
    const char* recordName;
    Outcome outcome;
};

// Parsing and matching happen in one step. A VLFileFilterError thrown while building or matching
// becomes parseError, so a broken expression is never reported as a plain no.
Outcome outcomeOf(const QString& expression, const CVLMetaData& meta) {
    try {
        return VLFileFilter(expression).matches(meta) ? yes : no;
    } catch (const VLFileFilterError&) {
        return parseError;
    }
}

const char* name(Outcome outcome) {
    return outcome == yes ? "match" : outcome == no ? "no match" : "parseError";
}

// EXPECT_EQ does not stop the loop, so every case runs even after a failure. Each message names
// the expression, the record and both outcomes.
void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Outcome actual =
            outcomeOf(QString::fromUtf8(c.expression), records().at(c.recordName));
        EXPECT_EQ(actual, c.outcome) << c.expression << " on " << c.recordName << ": "
                                     << name(actual) << ", expected " << name(c.outcome);
    }
}

TEST(VLFileFilter, LanguageExamples) {
    // As a worked case, "x or y" holds no keyword, because lower-case "or" is just a word. It is
    // therefore three words, all found in the title "y x or". "x or y z" fails because z is
    // absent. "(ARTIST HAS e OR ARTIST HAS b) AND COMMENT MISSING" fails on beatles because its
    // empty COMMENT counts as present.
    expectCases({
        {"Beatles", "beatles", yes},
        {"Beatles", "queen", no},
        // Every word of a simple search must occur, in any order.
        {"love do", "beatles", yes},
        {"love queen", "beatles", no},
        {"x or y", "title", yes},
        {"x or y z", "title", no},
        // A quoted keyword is no keyword: one phrase.
        {"\"rock AND roll\"", "queen", yes},
        {"\"rock AND roll\"", "twoGenres", no},
        {"ARTIST HAS beatles OR TITLE HAS love", "beatles", yes},
        {"ARTIST HAS beatles OR TITLE HAS love", "queen", no},
        // AND binds looser than NOT: AND(NOT(IS), GREATER), not NOT(AND(IS, GREATER)).
        {"NOT GENRE IS rock AND YEAR GREATER 1990", "jazz1999", yes},
        {"NOT GENRE IS rock AND YEAR GREATER 1990", "jazz1980", no},
        {"NOT GENRE IS rock AND YEAR GREATER 1990", "beatles", no},
        {"(ARTIST HAS a OR ARTIST HAS b) AND COMMENT MISSING", "abba", yes},
        {"(ARTIST HAS a OR ARTIST HAS b) AND COMMENT MISSING", "queen", no},
        {"(ARTIST HAS e OR ARTIST HAS b) AND COMMENT MISSING", "beatles", no},
        {"* HAS live", "beatles", yes},
        {"* HAS live", "queen", no},
        {"%artist% - %title% HAS beatles - love", "beatles", yes},
        {"%artist% - %title% HAS beatles - love", "queen", no},
        {"TITLE HAS \"AND\"", "queen", yes},
        {"TITLE HAS \"AND\"", "beatles", no},
        {"a OR b", "beatles", parseError},
        {"COMMENT MISSING x", "beatles", parseError},
        // A whole expression without keywords is never tokenized, so "()" is searched for like
        // "(abc)"; as an operand the empty group fails.
        {"()", "titleParens", yes},
        {"()", "beatles", no},
        {"ARTIST HAS x AND ()", "x", parseError},
        {"(ARTIST HAS x) AND ()", "x", parseError},
    });
}

TEST(VLFileFilter, ParsingEdgeCases) {
    // "ARTISTS" is no keyword, so it becomes a plain search that finds titleArtists' title. "roll
    // And rock" has a mixed-case And, so it is three words, all in queen's title. TITLE HASab is
    // read as a search for those two words, and they are not in "ab".
    expectCases({
        {"ARTIST IS Queen", "queen", yes},
        {"ARTIST IS Queen", "beatles", no},
        // Keywords count only as whole, case-sensitive words.
        {"ARTISTS", "titleArtists", yes},
        {"ARTISTS", "queen", no},
        {"TITLE HASab", "titleAB", no},
        {"roll And rock", "queen", yes},
        // The raw keyword test sees a keyword inside quotes: then the quoted text is one phrase.
        {"\"ARTIST HAS x\"", "titlePhrase", yes},
        {"\"ARTIST HAS x\"", "x", no},
        // An unquoted ")" ends a word.
        {"TITLE MATCHES ^(a|b)$", "titleB", parseError},
        {"TITLE MATCHES \"^(a|b)$\"", "titleB", yes},
        {"TITLE MATCHES \"^(a|b)$\"", "titleAB", no},
        {"TITLE MATCHES (a|b)", "titleAB", yes},
        {"TITLE HAS OR", "title", parseError},
        {"TITLE HAS \"OR\"", "title", yes},
        {"(abc)", "titleGroup", yes},
        {"(abc)", "titleAB", no},
        {"(ARTIST HAS x)", "x", yes},
        {"( (ARTIST HAS x) )", "x", yes},
        {"(ARTIST HAS x) y", "x", parseError},
        {"(ARTIST HAS x", "x", parseError},
        {"ARTIST HAS x)", "x", parseError},
        {"GENRE IS rock NOT", "beatles", parseError},
        {"HAS x", "beatles", parseError},
        {"ARTIST HAS", "beatles", parseError},
        {"ARTIST HAS \"x", "x", parseError},
        {"TITLE HAS \"\"", "beatles", no},
        {"artist HAS beatles", "beatles", yes},
        // Characters after a closing quote are ignored.
        {"TITLE HAS \"a\"b", "titleA", yes},
        {"TITLE HAS \"a\"b", "titleB", no},
        // Operands of OR, AND and NOT must be conditions or groups.
        {"NOT beatles", "beatles", parseError},
        {"ARTIST HAS x AND", "x", parseError},
        {"x NOT ARTIST HAS x", "x", parseError},
        {"NOT NOT ARTIST HAS x", "x", yes},
        {"ARTIST HAS y OR ARTIST HAS z OR ARTIST HAS x", "x", yes},
        {"%artist% MISSING", "empty", parseError},
        {" COMMENT  PRESENT ", "beatles", yes},
        {"", "beatles", parseError},
        {" \t", "beatles", parseError},
    });
}

TEST(VLFileFilter, NodeEvaluation) {
    // Numeric conditions read the first integer of a value, as FirstInteger tests it. "7/12" reads
    // 7, so TRACK GREATER 5 holds and TRACK GREATER 7 does not. A HAS phrase must lie within one
    // value: "me do" matches, "do bonus" spans two values and does not, while the separate words
    // love and bonus each find a value.
    expectCases({
        // A missing field, "n/a" and a full date all read 0.
        {"YEAR LESS 2000", "empty", yes},
        {"YEAR LESS 2000", "queen", yes},
        {"YEAR LESS 2000", "twoGenres", yes},
        {"YEAR LESS 2000", "year2005", no},
        {"YEAR EQUAL 1995", "beatles", yes},
        {"YEAR EQUAL 1995 years", "beatles", yes},
        {"TRACK GREATER 5", "beatles", yes},
        {"TRACK GREATER 7", "beatles", no},
        {"%track% EQUAL 7", "beatles", yes},
        // IS compares whole values, case ignored, each value on its own.
        {"GENRE IS rock", "beatles", yes},
        {"GENRE IS rock", "queen", no},
        {"GENRE IS rock", "twoGenres", yes},
        {"GENRE IS rock", "empty", no},
        {"%artist% IS the beatles", "beatles", yes},
        {"ARTIST IS \xc3\xa6R\xc3\x98", "unicode", yes},
        {"GENRE HAS rock", "hardRock", yes},
        {"TITLE HAS love bonus", "beatles", yes},
        {"TITLE HAS dobonus", "beatles", no},
        {"TITLE HAS \"do bonus\"", "beatles", no},
        {"TITLE HAS \"me do\"", "beatles", yes},
        {"TITLE HAS cafe\xcc\x81", "unicode", yes},
        {"TITLE HAS x", "empty", no},
        // A simple search covers tag values and the file name, not folder or information fields.
        {"live", "beatles", yes},
        {"folderword", "beatles", no},
        {"codecword", "beatles", no},
        {"\"\"", "beatles", no},
        {"COMMENT PRESENT", "beatles", yes},
        {"COMMENT MISSING", "beatles", no},
        {"COMMENT PRESENT", "empty", no},
        {"COMMENT MISSING", "empty", yes},
        {"COMMENT ABSENT", "empty", yes},
        {"* MATCHES ^live$", "live", yes},
        {"* MATCHES ^live$", "beatles", no},
        {"* MATCHES mp3$", "beatles", yes},
        {"* MATCHES mp3$", "queen", no},
        {"TITLE MATCHES ^bonus$", "beatles", yes},
        {"COMMENT MATCHES live", "live", no},
        {"%artist% MATCHES ^the", "beatles", yes},
        // A pattern that does not compile matches nothing and is no parse error.
        {"TITLE MATCHES \"[\"", "beatles", no},
        {"NOT TITLE MATCHES \"[\"", "beatles", yes},
        {"%title% MATCHES \"(\"", "beatles", no},
    });
}

// The cases pin down the rule. A sign counts only right before digits. Digits joined by '-' to
// more text give 0, as in "2004-05-01", "1-2" and "5-". Leading zeros drop. One past INT64_MAX
// gives 0 instead of wrapping. Only ASCII digits count.
TEST(VLFileFilter, FirstInteger) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"Track 7/12", 7},
        {"3:45", 3},
        {"-5", -5},
        {"+5", 5},
        {"", 0},
        {"2004-05-01", 0},
        {"1-2", 0},
        {"5-", 0},
        {"-", 0},
        {"n/a 12 34", 12},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", 0},
        {"\xd9\xa3", 0},  // ARABIC-INDIC DIGIT THREE
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(firstInteger(QString::fromUtf8(text)), expected) << text;
}

TEST(VLFileFilter, SubstringItems) {
    // Without the phrase flag, the text is lowercased and split on any run of whitespace. With the
    // flag, the whole lowercased text, outer spaces included, is one item.
    EXPECT_EQ(VLSubstringFileFilter("Love  Song\tX\n", false).items(),
              QStringList({"love", "song", "x"}));
    EXPECT_EQ(VLSubstringFileFilter(" Rock AND Roll ", true).items(),
              QStringList({" rock and roll "}));
    // Empty text with the flag and blank text without it both give no items at all, not one empty
    // item.
    EXPECT_TRUE(VLSubstringFileFilter("", true).items().isEmpty());
    EXPECT_TRUE(VLSubstringFileFilter("   ", false).items().isEmpty());
}

TEST(VLFileFilter, KeywordHelpers) {
    // keywordIndex gives a keyword's place in the keyword list, with OR first and MATCHES at 11.
    // It gives INT64_MAX for anything else, lower-case forms included.
    EXPECT_EQ(VLFileFilter::keywordIndex(u"OR"), 0);
    EXPECT_EQ(VLFileFilter::keywordIndex(u"MATCHES"), 11);
    EXPECT_EQ(VLFileFilter::keywordIndex(u"or"), INT64_MAX);
    // containsFilterKeyword finds keywords as whole words separated by any whitespace, even inside
    // quotes. IS within BAND or ISLAND, or touching a parenthesis, does not count.
    EXPECT_TRUE(containsFilterKeyword("a\tAND\nb"));
    EXPECT_TRUE(containsFilterKeyword("\"x IS y\""));
    EXPECT_FALSE(containsFilterKeyword("BAND ISLAND (IS)"));
    EXPECT_TRUE(containsFormatCharacter("$upper(x)"));
    EXPECT_FALSE(containsFormatCharacter("TITLE"));
}

// This joins `times` copies of piece; zero times gives an empty string.
QString repeated(const QString& piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Nesting is limited, so that no input can exhaust the stack while parsing or evaluating.
TEST(VLFileFilter, NestingDepth) {
    const CVLMetaData& meta = records().at("x");
    // Each kind of nesting is tried at exactly kMaxDepth and one past it. A chain of ORs counts
    // toward the depth just like NOTs or parentheses, so limit + 1 ORs is already a parse error.
    const int limit = VLFileFilter::kMaxDepth;
    EXPECT_EQ(outcomeOf(repeated("NOT ", limit) + "ARTIST HAS x", meta), yes);
    EXPECT_EQ(outcomeOf(repeated("NOT ", limit + 1) + "ARTIST HAS x", meta), parseError);
    EXPECT_EQ(outcomeOf(repeated("(", limit) + "ARTIST HAS x" + repeated(")", limit), meta), yes);
    EXPECT_EQ(outcomeOf(repeated("(", limit + 1) + "ARTIST HAS x" + repeated(")", limit + 1), meta),
              parseError);
    EXPECT_EQ(outcomeOf(repeated("ARTIST HAS y OR ", limit) + "ARTIST HAS x", meta), yes);
    EXPECT_EQ(outcomeOf(repeated("ARTIST HAS y OR ", limit + 1) + "ARTIST HAS x", meta),
              parseError);
    // Far deeper inputs fail quickly instead of overflowing.
    const int huge = 5000;
    EXPECT_EQ(outcomeOf(repeated("(", huge) + "ARTIST HAS x" + repeated(")", huge), meta),
              parseError);
    // Here the 5000 groups are never closed and hold no condition, yet the outcome is still only
    // parseError.
    EXPECT_EQ(outcomeOf("ARTIST HAS x AND " + repeated("(", huge), meta), parseError);
    EXPECT_EQ(outcomeOf(repeated("NOT ", huge) + "ARTIST HAS x", meta), parseError);
}

// One parsed filter is evaluated for many records on several threads at once.
TEST(VLFileFilter, MatchesFromSeveralThreads) {
    // All threads call matches on this one const filter, so any state changed during evaluation
    // would show up as a result that differs from expected(). The expression mixes MATCHES, HAS,
    // NOT, AND and *.
    const VLFileFilter filter(QStringLiteral(
        "(TITLE MATCHES \"^t[0-9]*5$\" OR %title% HAS 7) AND NOT YEAR GREATER 1990 AND * HAS t"));
    std::vector<CVLMetaData> metas;
    for (int i = 0; i < 400; ++i)
        metas.push_back(record(
            {{"TITLE", {"t" + std::to_string(i)}}, {"YEAR", {std::to_string(1980 + i % 20)}}}));
    // This mirrors the filter for the title "t<i>" and the year 1980 + i % 20. The pattern means
    // the number ends in 5, HAS 7 means it holds a 7, NOT YEAR GREATER 1990 means the year is at
    // most 1990, and * HAS t always holds. For example, i = 25 gives 1985 and matches; i = 35
    // gives 1995 and fails.
    auto expected = [](int i) {
        const std::string title = std::to_string(i);
        return (title.back() == '5' || title.find('7') != std::string::npos) &&
               1980 + i % 20 <= 1990;
    };
    // There are eight rows of 400 results, one row per thread, so no two threads write the same
    // vector.
    std::vector<std::vector<char>> results(8, std::vector<char>(metas.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < results.size(); ++t) {
        // t is captured by value so each thread keeps its own row index. The references stay valid
        // because every thread is joined before the vectors go out of scope.
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < metas.size(); ++i) results[t][i] = filter.matches(metas[i]);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < results.size(); ++t) {
        // ASSERT_EQ ends the test at the first mismatch instead of reporting up to 3200 of them.
        for (std::size_t i = 0; i < metas.size(); ++i)
            ASSERT_EQ(bool(results[t][i]), expected(int(i))) << "thread " << t << " record " << i;
    }
}

class VLFileFilterModel : public vlmodeltest::ModelTest {};

// The model filters through the language; an expression that does not parse shows every file.
TEST_F(VLFileFilterModel, FiltersTheModel) {
    // Two of the three titles, alpha and alphabet, contain alpha, so a working filter leaves a
    // count of 2.
    loadTitled({"alpha", "beta", "alphabet"});
    // The language parser is installed before the first filter() call, so the expressions below
    // are read by VLFileFilter's rules.
    service().setFilterParser(std::make_shared<VLFileFilterRecordParser>());
    service().filter(QStringLiteral("TITLE HAS alpha"));
    EXPECT_TRUE(service().isFiltered());
    EXPECT_EQ(service().count(), 2);
    // TITLE HAS with no operand does not parse, as ARTIST HAS does not in ParsingEdgeCases. The
    // service then drops filtering: isFiltered turns false and all three files count again.
    service().filter(QStringLiteral("TITLE HAS"));
    EXPECT_FALSE(service().isFiltered());
    EXPECT_EQ(service().count(), 3);
}

}  // namespace
