// Number and duration formatting: zero-padded numbers, plain decimal numbers, and durations as
// minutes and seconds or hours, minutes and seconds.
#include <unicode/uchar.h>

#include "base/vl_unicode.h"
#include "format/vl_formatter_functions.h"
#include "format/vl_formatter_service.h"

namespace vlformatter {

namespace {

using vlunicode::readTrimmedInt64;

// The first run of decimal digits (any script) in the text; empty when there is none.
QStringView firstDigitRun(QStringView text) {
    qsizetype start = -1;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype at = i;
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            i += 2;
        } else {
            ++i;
        }
        const bool digit = u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
        if (digit && start < 0)
            start = at;
        if (!digit && start >= 0)
            return text.mid(start, at - start);
    }
    return start >= 0 ? text.mid(start) : QStringView();
}

}  // namespace

void fnNum(const VLFormatterCall& call) {
    if (call.args.size() < 2)
        return;
    // Digits of other scripts, or a run beyond the 64-bit range, read as 0.
    const std::int64_t value = vlunicode::readInt64(firstDigitRun(call.args[0])).value_or(0);
    const QString digits = QString::number(value);
    const auto width = readTrimmedInt64(call.args[1]);
    if (!width) {
        call.result.append(digits);
        return;
    }
    // A width wider than any output could hold pads no further than the output limit.
    const qsizetype limit = VLFormatterOutput::kMaxLength;
    const qsizetype padded = *width < 0 ? (*width < -limit ? limit : qsizetype(-*width))
                                        : (*width > limit ? limit : qsizetype(*width));
    const qsizetype fill = std::max<qsizetype>(padded - digits.size(), 0);
    if (*width < 0) {
        call.result.append(digits + QString(fill, u' '));
    } else {
        call.result.append(QString(fill, u'0') + digits);
    }
}

void fnFmtNum(const VLFormatterCall& call) {
    if (call.args.size() != 1)
        return;
    const auto value = readTrimmedInt64(call.args[0]);
    if (!value)
        return;
    call.result.append(QString::number(*value));
}

void fnFmtDuration(const VLFormatterCall& call) {
    const auto value = readTrimmedInt64(call.args[0]);
    if (!value)
        return;
    const QString unit = call.args.size() >= 2 ? call.args[1] : QStringLiteral("s");
    const bool hours = call.args.size() >= 3 && readTrimmedInt64(call.args[2]) == 1;
    const bool milliseconds = call.args.size() >= 4 && readTrimmedInt64(call.args[3]) == 1;
    call.result.append(VLFormatterService::formatDuration(*value, unit, hours, milliseconds));
}

}  // namespace vlformatter
