// The functions that steer an evaluation: the conditions, the predicates that set the found
// count, and the field-access functions that reach every value of a tag field.
#include "base/vl_unicode.h"
#include "format/vl_formatter_functions.h"

namespace vlformatter {

namespace {

using vlunicode::readInt64;
using vlunicode::readTrimmedInt64;

// Throws the given syntax error when the count differs, so a conditional with the wrong argument
// count fails the evaluation instead of appending nothing.
void requireArguments(const VLFormatterCall& call, std::size_t count,
                      VLFormatterError::Code error) {
    if (call.args.size() != count)
        throw VLFormatterError(error);
}

// The comparisons: numbers when both read as integers (untrimmed), else text without regard to
// case. Negative, zero or positive.
int compareValues(QStringView a, QStringView b) {
    // Both values must read as integers exactly as given, so "9" and "10" compare as numbers (-1),
    // while "9a" and "10" compare as text.
    const auto x = readInt64(a);
    const auto y = readInt64(b);
    if (x && y)
        return *x < *y ? -1 : (*x > *y ? 1 : 0);
    return vlunicode::caseInsensitiveCompare(a, b);
}

// With other than two arguments the found count is left as it was.
template <typename Relation>
void compareTwo(const VLFormatterCall& call, Relation holds) {
    if (call.args.size() != 2)
        return;
    call.found = holds(compareValues(call.args[0], call.args[1])) ? 1 : 0;
}

}  // namespace

void fnIf(const VLFormatterCall& call) {
    requireArguments(call, 3, VLFormatterError::Code::invalidIfSyntax);
    // The condition is whether the first argument found a field, not what it printed:
    // $if(%title%,a,b) with an empty title appends b.
    call.result.append(call.argFound[0] > 0 ? call.args[1] : call.args[2]);
}

void fnIf2(const VLFormatterCall& call) {
    requireArguments(call, 2, VLFormatterError::Code::invalidIf2Syntax);
    // Appends the first argument when it found a field, else the second.
    call.result.append(call.argFound[0] > 0 ? call.args[0] : call.args[1]);
}

void fnIfLonger(const VLFormatterCall& call) {
    requireArguments(call, 4, VLFormatterError::Code::invalidIfLongerSyntax);
    // Lengths are counted in user-perceived characters, not code units.
    const bool longer =
        vlunicode::characterCount(call.args[0]) > vlunicode::characterCount(call.args[1]);
    call.result.append(longer ? call.args[2] : call.args[3]);
}

void fnIfGreater(const VLFormatterCall& call) {
    requireArguments(call, 4, VLFormatterError::Code::invalidIfGreaterSyntax);
    // Text that does not read as an integer counts as 0.
    const std::int64_t a = readTrimmedInt64(call.args[0]).value_or(0);
    const std::int64_t b = readTrimmedInt64(call.args[1]).value_or(0);
    call.result.append(a > b ? call.args[2] : call.args[3]);
}

void fnAnd(const VLFormatterCall& call) {
    bool all = true;
    // With no arguments, all stays true and found becomes 1.
    for (std::uint64_t count : call.argFound) all = all && count > 0;
    call.found = all ? 1 : 0;
}

void fnOr(const VLFormatterCall& call) {
    bool any = false;
    // With no arguments, any stays false and found becomes 0.
    for (std::uint64_t count : call.argFound) any = any || count > 0;
    call.found = any ? 1 : 0;
}

void fnNot(const VLFormatterCall& call) {
    if (call.args.empty())
        return;
    // Arguments after the first are ignored.
    call.found = call.argFound[0] == 0 ? 1 : 0;
}

void fnIsDigit(const VLFormatterCall& call) {
    if (call.args.size() != 1)
        return;
    call.found = readTrimmedInt64(call.args[0]).has_value() ? 1 : 0;
}

void fnOdd(const VLFormatterCall& call) {
    bool allOdd = true;
    for (const QString& argument : call.args) {
        const auto value = readTrimmedInt64(argument);
        // One non-integer argument leaves the found count unchanged. In C++, -3 % 2 is -1, which
        // still counts as odd.
        if (!value)
            return;
        allOdd = allOdd && *value % 2 != 0;
    }
    call.found = allOdd ? 1 : 0;
}

void fnEql(const VLFormatterCall& call) {
    if (call.args.size() < 2)
        return;
    bool equal = true;
    // Only neighbours are compared, without regard to case: a, b and c are equal when a equals b
    // and b equals c.
    for (std::size_t i = 0; i + 1 < call.args.size(); ++i) {
        equal = equal && vlunicode::caseInsensitiveCompare(call.args[i], call.args[i + 1]) == 0;
    }
    call.found = equal ? 1 : 0;
}

void fnNeql(const VLFormatterCall& call) {
    if (call.args.size() < 2)
        return;
    bool noneEqual = true;
    // Neighbours only here too, so "x", "y", "x" counts as none equal.
    for (std::size_t i = 0; i + 1 < call.args.size(); ++i) {
        noneEqual =
            noneEqual && vlunicode::caseInsensitiveCompare(call.args[i], call.args[i + 1]) != 0;
    }
    call.found = noneEqual ? 1 : 0;
}

void fnGeql(const VLFormatterCall& call) {
    compareTwo(call, [](int order) { return order >= 0; });
}

void fnGt(const VLFormatterCall& call) {
    compareTwo(call, [](int order) { return order > 0; });
}

void fnLeql(const VLFormatterCall& call) {
    compareTwo(call, [](int order) { return order <= 0; });
}

void fnLess(const VLFormatterCall& call) {
    compareTwo(call, [](int order) { return order < 0; });
}

void fnMeta(const VLFormatterCall& call) {
    if (call.args.empty())
        return;
    // With one argument, every value of the field is appended, joined by ", ".
    const std::string name = call.args[0].toStdString();
    if (call.args.size() == 1) {
        call.result.append(call.meta.metaFormat(name, QStringLiteral(", ")));
        return;
    }
    // Surrounding white space is trimmed; an index that does not read as an unsigned number picks
    // value 0.
    const std::uint64_t index =
        vlunicode::readUInt64(vlunicode::trimmedWhitespace(call.args[1])).value_or(0);
    call.result.append(call.meta.metaGet(name, index));
}

void fnMetaSep(const VLFormatterCall& call) {
    if (call.args.size() != 2)
        return;
    // Appends all values of the field, joined with the separator given as the second argument.
    call.result.append(call.meta.metaFormat(call.args[0].toStdString(), call.args[1]));
}

}  // namespace vlformatter
