// The filter expression language of the file list: conditions on tag fields joined by keywords,
// or a plain search for words. A whole expression parses into one tree of filter nodes
// (vl_file_filter_node.h) that is then evaluated once for every loaded file.
//
//   ARTIST HAS beatles OR TITLE HAS love       NOT GENRE IS rock AND YEAR GREATER 1990
//   (ARTIST HAS a OR ARTIST HAS b) AND COMMENT MISSING       %artist% - %title% HAS live
//
// Keywords (case-sensitive, whole words, loosest-binding first): OR, AND, NOT, HAS, IS, EQUAL,
// GREATER, LESS, MISSING, ABSENT, PRESENT, MATCHES. A level of the expression splits at the first
// occurrence of its loosest keyword. Double quotes make one value of a text (keywords and
// blanks included); parentheses group. An expression without keywords searches every tag value
// and the file name for all of its words.
//
// Positions and lengths count user-perceived characters. Parsing reads no file, holds no lock
// and may run on any thread.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

#include "filelist/vl_file_filter_node.h"
#include "model/vl_model_interfaces.h"

// Any fault of an expression; it carries no message and no position.
class VLFileFilterError : public std::exception {
public:
    enum class Code { parseError };

    Code code() const { return Code::parseError; }
    const char* what() const noexcept override { return "parseError"; }
};

class VLFileFilter final : public VLRecordFilter {
public:
    // A keyword token found on one level of the expression, in characters from the level's start.
    struct TokenInfo {
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };

    // The keywords in precedence order, loosest-binding first.
    static constexpr std::array<std::u16string_view, 12> keywordTable = {
        u"OR",      u"AND",  u"NOT",     u"HAS",    u"IS",      u"EQUAL",
        u"GREATER", u"LESS", u"MISSING", u"ABSENT", u"PRESENT", u"MATCHES"};

    // Nesting beyond this many levels (groups and the operands of NOT, AND and OR alike) is a
    // parse error, so that neither parsing nor evaluation can exhaust the stack.
    static constexpr int kMaxDepth = 256;

    // Parses a whole expression (a keyword-free one is a simple search). Throws
    // VLFileFilterError.
    explicit VLFileFilter(const QString& expression);

    const VLFileFilterNode& root() const { return *root_; }
    bool matches(const CVLMetaData& meta) const override { return root_->evaluate(meta); }

    // The position of a token's text in the keyword table, or the largest 64-bit integer when it
    // is no keyword.
    static std::int64_t keywordIndex(QStringView token);

private:
    VLFileFilterNodePtr root_;
};

// Whether a keyword stands in the text as a whole word (whitespace or an end on both sides).
// Quotes and parentheses are not looked at.
bool containsFilterKeyword(const QString& text);
// Whether the text holds a "%" or a "$": a format string rather than a field name.
bool containsFormatCharacter(const QString& text);

// The filter language as the model's parser: a filter for every expression that parses.
class VLFileFilterRecordParser final : public VLRecordFilterParser {
public:
    std::unique_ptr<const VLRecordFilter> parse(const QString& expression) const override;
};
