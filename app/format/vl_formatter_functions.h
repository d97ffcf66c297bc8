// The built-in functions of the format-string language and the table that names them.
//
// Calling convention: the evaluator evaluates every argument first (a call always has at least
// one) and adds the arguments' found counts to the caller's `found`; then the function is called
// with the argument texts, their found counts, that `found` (which a predicate overwrites with 1
// or 0), the output to append to, and the tag record. A function never changes what the output
// already holds. Only the four conditions throw, on a wrong number of arguments; every other
// function given arguments it cannot use does nothing, or what its fallback says.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "format/vl_formatter_error.h"
#include "format/vl_formatter_output.h"
#include "format/vl_formatter_record.h"

struct VLFormatterCall {
    std::span<const QString> args;
    std::span<const std::uint64_t> argFound;
    std::uint64_t& found;
    VLFormatterOutput& result;
    const VLFormatterRecord& meta;
};

using VLFormatterFunction = void (*)(const VLFormatterCall& call);

struct VLFormatterFunctionEntry {
    const char* name;  // lower case
    const char* help;  // the signature listed in the fields menu; nullptr when not listed
    VLFormatterFunction function;
    // For the four conditions: the one number of arguments they accept and the error they throw
    // for any other. The evaluator checks this when it meets the call.
    int exactArguments = 0;
    std::optional<VLFormatterError::Code> arityError = std::nullopt;
};

// The 56 entries, in their documented order; four names are aliases of others.
extern const std::array<VLFormatterFunctionEntry, 56> VLFormatterFunctionTable;

namespace vlformatter {

// Control and field-access functions.
void fnIf(const VLFormatterCall& call);
void fnIf2(const VLFormatterCall& call);
void fnIfLonger(const VLFormatterCall& call);
void fnIfGreater(const VLFormatterCall& call);
void fnAnd(const VLFormatterCall& call);
void fnOr(const VLFormatterCall& call);
void fnNot(const VLFormatterCall& call);
void fnIsDigit(const VLFormatterCall& call);
void fnOdd(const VLFormatterCall& call);
void fnEql(const VLFormatterCall& call);
void fnNeql(const VLFormatterCall& call);
void fnGeql(const VLFormatterCall& call);
void fnGt(const VLFormatterCall& call);
void fnLeql(const VLFormatterCall& call);
void fnLess(const VLFormatterCall& call);
void fnMeta(const VLFormatterCall& call);
void fnMetaSep(const VLFormatterCall& call);

// Arithmetic, random numbers and ReplayGain.
void fnAdd(const VLFormatterCall& call);
void fnSub(const VLFormatterCall& call);
void fnMul(const VLFormatterCall& call);
void fnDiv(const VLFormatterCall& call);
void fnMod(const VLFormatterCall& call);
void fnRand(const VLFormatterCall& call);
void fnRg2sc(const VLFormatterCall& call);

// Text.
void fnCaps(const VLFormatterCall& call);
void fnCaps2(const VLFormatterCall& call);
void fnCaps3(const VLFormatterCall& call);
void fnChar(const VLFormatterCall& call);
void fnCutLeft(const VLFormatterCall& call);
void fnCutRight(const VLFormatterCall& call);
void fnLeft(const VLFormatterCall& call);
void fnRight(const VLFormatterCall& call);
void fnMid(const VLFormatterCall& call);
void fnLen(const VLFormatterCall& call);
void fnLower(const VLFormatterCall& call);
void fnUpper(const VLFormatterCall& call);
void fnOrd(const VLFormatterCall& call);
void fnRegexp(const VLFormatterCall& call);
void fnRepeat(const VLFormatterCall& call);
void fnReplace(const VLFormatterCall& call);
void fnReverse(const VLFormatterCall& call);
void fnStrChr(const VLFormatterCall& call);
void fnStrRChr(const VLFormatterCall& call);
void fnStrStr(const VLFormatterCall& call);
void fnStrRStr(const VLFormatterCall& call);
void fnStrCmp(const VLFormatterCall& call);
void fnTrim(const VLFormatterCall& call);
void fnTrimLeft(const VLFormatterCall& call);
void fnTrimRight(const VLFormatterCall& call);

// Numbers and durations.
void fnNum(const VLFormatterCall& call);
void fnFmtNum(const VLFormatterCall& call);
void fnFmtDuration(const VLFormatterCall& call);

}  // namespace vlformatter
