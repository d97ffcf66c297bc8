// The format-string language: fields, calls, literals, sections, found counts, errors, bounds.
#include "format/vl_formatter.h"

#include <gtest/gtest.h>

#include "app/format/formatter_test_support.h"

using formattertest::evaluate;
using formattertest::makeRecord;
using Code = VLFormatterError::Code;

namespace {

const QString kCopyFormat = QStringLiteral(
    "[%_counter%. ][%artist% - ]['['%album%[ CD%discnumber%][ #$num(%track%,2)]']' ]%title%");

CVLMetaData standardRecord() {
    return makeRecord({{"TITLE", {"Song"}},
                       {"ARTIST", {"Artist", "Second"}},
                       {"ALBUM", {"Album"}},
                       {"TRACK", {"5"}}},
                      {{"codec", "MP3"}, {"folderpath", "/music/a:b/"}});
}

struct TextCase {
    const char* format;
    const char* expected;
    std::uint64_t found;
};

}  // namespace

TEST(VLFormatter, EvaluatesTheConstructs) {
    const CVLMetaData meta = standardRecord();
    const TextCase cases[] = {
        {"", "", 0},
        {"plain text, with (parens) and commas)", "plain text, with (parens) and commas)", 0},
        {"%%", "%", 0},
        {"''", "'", 0},
        {"'%title% $x(y) [z]'", "%title% $x(y) [z]", 0},
        {"'a''b'", "ab", 0},
        {"%artist%", "Artist", 1},  // the first value only
        {"%ARTIST% %Title%", "Artist Song", 2},
        {"%missing%x", "x", 0},
        {"%_codec%[ (%_tool%)]", "MP3", 1},
        {"$if2(%albumartist%,%artist%)[ %album%]", "Artist Album", 2},
        {"[literal only]", "", 0},
        {"[%missing% text]", "", 0},
        {"[[%title%] x]", "Song x", 1},
        {"x$", "x$", 0},
        {"$abc", "$abc", 0},
        {"$(x)", "$(x)", 0},
        // Unknown name: the arguments count once, then the text is scanned again as text.
        {"$nosuch(%title%)", "$nosuch(Song)", 2},
        {"$IF(%title%,yes,no)", "yes", 1},
        {"$len()", "0", 0},
        {"$len(,)", "1", 0},
        {"$if(%title%,%artist%,no)", "Artist", 2},
        {"$if(x,yes,no)", "no", 0},
    };
    for (const TextCase& c : cases) {
        const auto outcome = evaluate(QString::fromUtf8(c.format), meta);
        EXPECT_FALSE(outcome.error) << c.format;
        EXPECT_EQ(outcome.text, QString::fromUtf8(c.expected)) << c.format;
        EXPECT_EQ(outcome.found, c.found) << c.format;
    }
}

TEST(VLFormatter, CopyFormatKeepsOnlySectionsWithValues) {
    const VLDynamicInfo counter{{"counter", "1"}};
    CVLMetaData full = makeRecord({{"TITLE", {"Song"}},
                                   {"ARTIST", {"Artist"}},
                                   {"ALBUM", {"Album"}},
                                   {"DISCNUMBER", {"2"}},
                                   {"TRACK", {"5"}}});
    EXPECT_EQ(evaluate(kCopyFormat, full, counter).text, "1. Artist - [Album CD2 #05] Song");

    // The inner section's count reaches the third section through the call's argument.
    CVLMetaData trackOnly = makeRecord({{"TITLE", {"Song"}}, {"TRACK", {"5"}}});
    EXPECT_EQ(evaluate(kCopyFormat, trackOnly).text, "[ #05] Song");

    CVLMetaData titleOnly = makeRecord({{"TITLE", {"Song"}}});
    EXPECT_EQ(evaluate(kCopyFormat, titleOnly).text, "Song");
}

TEST(VLFormatter, InformationAndDynamicFields) {
    CVLMetaData meta = makeRecord({}, {{"codec", "FLAC"}});
    const VLDynamicInfo dynamicInfo{{"counter", "3"}};
    EXPECT_EQ(evaluate("%_counter%/%_COUNTER%/%_CODEC%", meta, dynamicInfo).text, "3/3/FLAC");
    // An information field of the record hides the dynamic field of that name.
    meta.infoSet("counter", "9");
    EXPECT_EQ(evaluate("%_counter%", meta, dynamicInfo).text, "9");
    meta.infoSet("tool", "flac 1.4");
    EXPECT_EQ(evaluate("%_codec%[ (%_tool%)]", meta).text, "FLAC (flac 1.4)");
}

TEST(VLFormatter, FieldReplacementsApplyToFieldValuesOnly) {
    const CVLMetaData meta =
        makeRecord({{"ARTIST", {"AC/DC"}}, {"TITLE", {"Part 1: Intro"}}, {"ONLY", {":"}}},
                   {{"folderpath", "/a:b/"}});
    const VLReplacementList slashToDash{{"/", "-"}};
    const auto colon = vlunicode::VLCharacterSet::ofCharacters(u":");

    EXPECT_EQ(evaluate("%artist%|$meta(artist)|$metasep(artist,+)", meta, {}, slashToDash).text,
              "AC-DC|AC/DC|AC/DC");
    EXPECT_EQ(evaluate("%title% %_folderpath% 'x:y'", meta, {}, std::nullopt, colon).text,
              "Part 1 Intro /a:b/ x:y");
    EXPECT_EQ(evaluate("%title%", meta, {}, std::nullopt, colon, "_").text, "Part 1_ Intro");
    // A value that the replacements empty still counts as found.
    EXPECT_EQ(evaluate("[%only%kept]", meta, {}, std::nullopt, colon).text, "kept");
}

TEST(VLFormatter, ArgumentsAreSplitOutsideQuotesAndNesting) {
    const CVLMetaData meta = makeRecord({{"TITLE", {"Rock'n'Roll"}}});
    // The title, a single quote, and an empty text.
    EXPECT_EQ(evaluate("$replace(%title%,'',)", meta).text, "RocknRoll");
    EXPECT_EQ(evaluate("$len('a,b',c)", meta).text, "5");
    EXPECT_EQ(evaluate("$len($upper(a,b),c)", meta).text, "2");  // upper of two args: nothing
}

TEST(VLFormatter, SyntaxErrorsCarryTheTextAndPosition) {
    const CVLMetaData meta = standardRecord();
    struct ErrorCase {
        const char* format;
        const char* errorText;
        qsizetype position;
    };
    const ErrorCase cases[] = {
        {"abc%", "abc%", 4},
        {"%abc", "%abc", 4},
        {"a]b", "a]b", 1},
        {"'abc", "'abc", 4},
        {"x'", "x'", 2},
        {"[a)b]", "[a)b]", 5},  // a lone ")" leaves the section unclosed
        {"$upper(a", "$upper(a", 8},
        {"[abc", "[abc", 4},
        {"$if('a,b,c)", "$if('a,b,c)", 11},
        // Inside an argument or a section the error carries that text.
        {"$upper(a%b)", "a%b", 3},
        {"x[y%z]", "y%z", 3},
        {"$upper(x,a]b)", "$upper(x,a]b)", 13},  // a lone "]" leaves the call unclosed
        // The arguments of an unknown name are scanned too.
        {"$nosuch(a'b)", "$nosuch(a'b)", 12},
        {"$nosuch(a%b)", "a%b", 3},
    };
    for (const ErrorCase& c : cases) {
        const auto outcome = evaluate(QString::fromUtf8(c.format), meta);
        ASSERT_TRUE(outcome.error) << c.format;
        EXPECT_EQ(*outcome.error, Code::invalidSyntax) << c.format;
        EXPECT_EQ(outcome.errorFormat, QString::fromUtf8(c.errorText)) << c.format;
        EXPECT_EQ(outcome.errorPosition, c.position) << c.format;
    }
}

TEST(VLFormatter, ScansUserPerceivedCharacters) {
    const CVLMetaData meta = makeRecord({{"TITLE", {"Song"}}});
    // A percent sign with a combining accent is one character, not a field delimiter.
    const QString accented = QString::fromUtf8("%\u0301title%\u0301");
    EXPECT_EQ(evaluate(accented, meta).text, accented);
    // Positions count characters: the "]" stands at character 2 after an accented letter.
    const auto outcome = evaluate(QString::fromUtf8("e\u0301x]"), meta);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.errorPosition, 2);
}

TEST(VLFormatter, FindClosingDelimiter) {
    EXPECT_EQ(VLFormatter::findClosingDelimiter(u"a,b", 0, u","), 1);
    EXPECT_EQ(VLFormatter::findClosingDelimiter(u"(a,b),c", 0, u","), 5);
    EXPECT_EQ(VLFormatter::findClosingDelimiter(u"'a,b',c", 0, u","), 5);
    EXPECT_EQ(VLFormatter::findClosingDelimiter(u"[a,b],c", 0, u",)"), 5);
    EXPECT_EQ(VLFormatter::findClosingDelimiter(u"a)b,c", 0, u","), 5);  // unbalanced: not found
    EXPECT_EQ(VLFormatter::findClosingDelimiter(u"'a,b", 0, u","), 4);   // unclosed quote
    EXPECT_EQ(VLFormatter::findClosingDelimiter(u"a,b", 3, u","), 3);
}

TEST(VLFormatter, FunctionTableHoldsEveryName) {
    const auto& table = VLFormatter::buildFunctionTable();
    EXPECT_EQ(table.size(), 56);
    int listed = 0;
    for (const auto& entry : VLFormatterFunctionTable) {
        if (entry.help != nullptr)
            ++listed;
        EXPECT_EQ(table.value(QString::fromLatin1(entry.name)), &entry);
    }
    EXPECT_EQ(listed, 49);
    EXPECT_EQ(table.value("grtr")->function, table.value("gt")->function);
    EXPECT_EQ(table.value("lt")->function, table.value("less")->function);
    EXPECT_EQ(table.value("stricmp")->function, table.value("eql")->function);
    EXPECT_EQ(table.value("meta_sep")->function, table.value("metasep")->function);
}

TEST(VLFormatter, ResultAccumulatesOverEvaluations) {
    const CVLMetaData meta = makeRecord({{"TITLE", {"Song"}}});
    const VLMetaDataRecord record(meta);
    VLFormatter formatter("%title%", record);
    formatter.evaluate();
    formatter.evaluate();
    EXPECT_EQ(formatter.result(), "SongSong");
    EXPECT_EQ(formatter.found(), 2u);

    VLFormatter child = formatter.makeChild("[%title%!]");
    child.evaluate();
    EXPECT_EQ(child.result(), "Song!");
}

// A format string runs for every cell of a column: none may exhaust memory or the stack, or
// take unbounded time.
TEST(VLFormatterBounds, OutputLengthIsCapped) {
    const CVLMetaData meta = makeRecord({});
    const auto nested = evaluate("$repeat($repeat($repeat(xy,1000),1000),1000)", meta);
    ASSERT_FALSE(nested.error);
    EXPECT_EQ(nested.text.size(), VLFormatterOutput::kMaxLength);

    const auto wide = evaluate("$num(7,9223372036854775807)", meta);
    ASSERT_FALSE(wide.error);
    EXPECT_EQ(wide.text.size(), VLFormatterOutput::kMaxLength);
    EXPECT_TRUE(wide.text.endsWith("07"));

    const auto negative = evaluate("$num(7,-9223372036854775808)", meta);
    ASSERT_FALSE(negative.error);
    EXPECT_EQ(negative.text.size(), VLFormatterOutput::kMaxLength);

    const auto replaced = evaluate("$replace($repeat(a,1000),a,$repeat(bbbbbbbbbb,1000))", meta);
    ASSERT_FALSE(replaced.error);
    EXPECT_EQ(replaced.text.size(), VLFormatterOutput::kMaxLength);
}

// Each piece stays under the length cap, yet thousands of them could together make billions of
// characters (found by fuzzing: calls of unknown names nested around $repeat run it twice per
// level): the pieces of one evaluation (arguments included) share one budget, and what does
// not fit is dropped as at the cap.
TEST(VLFormatterBounds, PiecesOfOneEvaluationShareOneBudget) {
    const CVLMetaData meta = makeRecord({});
    QStringList pieces;
    for (int i = 0; i < 40; ++i) pieces << "$len($repeat($repeat(xy,1000),1000))";
    const auto result = evaluate(pieces.join(','), meta);
    ASSERT_FALSE(result.error);
    const QStringList lengths = result.text.split(',');
    EXPECT_EQ(lengths.front(), "1000000");
    EXPECT_LT(lengths.size(), 40);
    qint64 total = 0;
    for (const QString& length : lengths) total += length.toLongLong();
    EXPECT_LE(total, VLFormatterOutput::kMaxEvaluationLength);
}

TEST(VLFormatterBounds, NestingDepthIsCapped) {
    const CVLMetaData meta = makeRecord({{"TITLE", {"t"}}});
    auto sections = [](int depth) {
        return QString(depth, u'[') + "%title%" + QString(depth, u']');
    };
    EXPECT_EQ(evaluate(sections(VLFormatter::kMaxNesting), meta).text, "t");
    const auto deep = evaluate(sections(VLFormatter::kMaxNesting + 1), meta);
    ASSERT_TRUE(deep.error);
    EXPECT_EQ(*deep.error, Code::invalidSyntax);

    // Far beyond any stack: an error, not a crash.
    QString calls;
    for (int i = 0; i < 20000; ++i) calls += "$upper(";
    calls += "x" + QString(20000, u')');
    const auto tooDeep = evaluate(calls, meta);
    ASSERT_TRUE(tooDeep.error);
    EXPECT_EQ(*tooDeep.error, Code::invalidSyntax);
}

TEST(VLFormatterBounds, RescannedUnknownCallsStayBounded) {
    const CVLMetaData meta = makeRecord({{"TITLE", {"t"}}});
    // Every unknown call is evaluated once for its arguments and again as text: nested ones
    // would double the work per level.
    QString nested = "%title%";
    for (int i = 0; i < 40; ++i) nested = "$no(" + nested + ")";
    const auto outcome = evaluate(nested, meta);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, Code::invalidSyntax);

    // A few levels are evaluated as the language says.
    EXPECT_EQ(evaluate("$no($no(%title%))", meta).text, "$no($no(t))");
    EXPECT_EQ(evaluate("$no($no(%title%))", meta).found, 4u);
}

TEST(VLFormatter, UnreadableValuesCountAsEmpty) {
    const CVLMetaData meta = makeRecord({{"TITLE", {"\xff\xfe"}}}, {{"codec", "\xc3"}});
    const auto outcome = evaluate("[%title%x][%_codec%y]%_%", meta);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.text, "");
    EXPECT_EQ(outcome.found, 0u);
}
