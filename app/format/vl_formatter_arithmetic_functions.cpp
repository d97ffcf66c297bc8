// Integer arithmetic on signed 64-bit values, random numbers, and ReplayGain to "iTunNORM".
// Every operation is checked: a result outside the 64-bit range appends nothing rather than
// wrapping or trapping.
#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/vl_unicode.h"
#include "format/vl_formatter_functions.h"

namespace vlformatter {

namespace {

using vlunicode::readTrimmedInt64;

void appendInteger(const VLFormatterCall& call, std::int64_t value) {
    call.result.append(QString::number(value));
}

// Reads a floating-point number as the platform's `doubleValue` does: leading white space,
// an optional sign, digits with an optional "." and an optional exponent; reading stops at the
// first character that does not fit; no number gives 0. The decimal point is always ".".
double readLeadingDouble(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && vlunicode::isWhitespaceOrNewline(text[i].unicode())) ++i;
    std::string number;
    auto digit = [&](qsizetype k) {
        return k < text.size() && text[k].unicode() >= '0' && text[k].unicode() <= '9';
    };
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        if (text[i] == u'-')
            number += '-';
        ++i;
    }
    bool anyDigit = false;
    while (digit(i)) {
        number += char(text[i++].unicode());
        anyDigit = true;
    }
    if (i < text.size() && text[i] == u'.') {
        number += '.';
        ++i;
        while (digit(i)) {
            number += char(text[i++].unicode());
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return 0.0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype k = i + 1;
        std::string exponent = "e";
        if (k < text.size() && (text[k] == u'+' || text[k] == u'-')) {
            exponent += char(text[k].unicode());
            ++k;
        }
        if (digit(k)) {
            while (digit(k)) exponent += char(text[k++].unicode());
            number += exponent;
        }
    }
    // Out of range reads as a signed infinity when too large and as 0 when too small.
    bool ok = false;
    const double value =
        QLocale::c().toDouble(QLatin1String(number.data(), qsizetype(number.size())), &ok);
    return ok || std::isinf(value) ? value : 0.0;
}

}  // namespace

void fnAdd(const VLFormatterCall& call) {
    std::int64_t sum = 0;
    for (const QString& argument : call.args) {
        const auto value = readTrimmedInt64(argument);
        if (!value)
            continue;
        if (__builtin_add_overflow(sum, *value, &sum))
            return;
    }
    appendInteger(call, sum);
}

void fnSub(const VLFormatterCall& call) {
    std::optional<std::int64_t> difference;
    for (const QString& argument : call.args) {
        const auto value = readTrimmedInt64(argument);
        if (!value)
            continue;
        if (!difference) {
            difference = *value;
        } else if (__builtin_sub_overflow(*difference, *value, &*difference)) {
            return;
        }
    }
    appendInteger(call, difference.value_or(0));
}

void fnMul(const VLFormatterCall& call) {
    std::int64_t product = 1;
    for (const QString& argument : call.args) {
        const auto value = readTrimmedInt64(argument);
        if (!value)
            return;
        if (__builtin_mul_overflow(product, *value, &product))
            return;
    }
    appendInteger(call, product);
}

void fnDiv(const VLFormatterCall& call) {
    auto value = readTrimmedInt64(call.args[0]);
    if (!value)
        return;
    for (std::size_t i = 1; i < call.args.size(); ++i) {
        const auto divisor = readTrimmedInt64(call.args[i]);
        if (!divisor || *divisor == 0)
            continue;
        // The one quotient outside the range.
        if (*value == std::numeric_limits<std::int64_t>::min() && *divisor == -1)
            return;
        *value /= *divisor;
    }
    appendInteger(call, *value);
}

void fnMod(const VLFormatterCall& call) {
    auto value = readTrimmedInt64(call.args[0]);
    if (!value)
        return;
    for (std::size_t i = 1; i < call.args.size(); ++i) {
        const auto divisor = readTrimmedInt64(call.args[i]);
        if (!divisor || *divisor == 0)
            continue;
        // Any number by -1 leaves no remainder; computing it would trap for the smallest one.
        *value = *divisor == -1 ? 0 : *value % *divisor;
    }
    appendInteger(call, *value);
}

void fnRand(const VLFormatterCall& call) {
    // The low 31 bits of a uniform 32-bit draw are uniform over 0 ... 2^31 - 1.
    const std::uint32_t draw = QRandomGenerator::global()->generate() & 0x7FFFFFFFu;
    call.result.append(QString::number(draw));
}

void fnRg2sc(const VLFormatterCall& call) {
    double gain = readLeadingDouble(call.args[0]);
    if (std::isnan(gain))
        gain = 0.0;
    const double factor = std::pow(10.0, gain * -0.1);
    const auto word = [factor](double scale) {
        const double capped = std::min(factor * scale, 65534.0);
        return static_cast<unsigned>(std::max(capped, 0.0));
    };
    const unsigned a = word(1000.0);
    const unsigned b = word(2500.0);
    const unsigned words[10] = {a, a, b, b, a, a, a, a, a, a};
    QString text;
    char buffer[16];
    for (unsigned w : words) {
        std::snprintf(buffer, sizeof buffer, " %08X", w);
        text += QLatin1String(buffer);
    }
    call.result.append(text);
}

}  // namespace vlformatter
