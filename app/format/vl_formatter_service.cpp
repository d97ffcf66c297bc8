/*
 * Both `format` overloads end in one that builds a `VLFormatter` and evaluates it. That overload
 * turns a `VLFormatterError` into the empty text plus a debug line, so callers never see the
 * exception. The `CVLMetaData` overload only wraps the record for the call. `dynamicInfo` and
 * `formatDuration` are static helpers making decimal counters and clock-style durations.
 */
#include "format/vl_formatter_service.h"

#include <cstdio>
#include <limits>

#include "format/vl_format_log.h"

VLFormatterService& VLFormatterService::shared() {
    // A function-local static, built once on first call; C++ makes that initialisation
    // thread-safe.
    static VLFormatterService instance;
    return instance;
}

QString VLFormatterService::format(const QString& fmt, const CVLMetaData& meta,
                                   const VLDynamicInfo& dynamicInfo) const {
    // The wrapper holds `meta` by reference and lives only for this call.
    const VLMetaDataRecord record(meta);
    return format(fmt, record, dynamicInfo);
}

QString VLFormatterService::format(const QString& fmt, const VLFormatterRecord& record,
                                   const VLDynamicInfo& dynamicInfo) const {
    VLFormatter formatter(fmt, record, dynamicInfo);
    try {
        formatter.evaluate();
    } catch (const VLFormatterError& error) {
        qCDebug(vlFormatterLog, "%s", qUtf8Printable(error.localizedDescription()));
        return {};
    }
    return formatter.result();
}

VLDynamicInfo VLFormatterService::dynamicInfo(std::int64_t index, std::int64_t total) {
    // `index + 1` would overflow at the int64 maximum, so that case is computed unsigned:
    // 9223372036854775807 gives 9223372036854775808.
    const QString counter = index == std::numeric_limits<std::int64_t>::max()
                                ? QString::number(quint64(index) + 1)
                                : QString::number(index + 1);
    const QString totalText = QString::number(total);
    return {{QStringLiteral("counter"), counter},
            {QStringLiteral("counter_total"), totalText},
            {QStringLiteral("total_files"), totalText}};
}

QString VLFormatterService::formatDuration(std::int64_t value, const QString& unit, bool hours,
                                           bool milliseconds) {
    // The minimum has no positive counterpart, so negating it would overflow.
    if (value == std::numeric_limits<std::int64_t>::min())
        return {};
    const std::int64_t magnitude = value < 0 ? -value : value;
    std::int64_t scale = 1000;
    if (unit == u"m") {
        scale = 60000;
    } else if (unit == u"ms") {
        scale = 1;
    }
    std::int64_t t = 0;
    // Guards the conversion to milliseconds: 200000000000000000 minutes times 60000 exceeds the
    // int64 range and gives the empty text.
    if (__builtin_mul_overflow(magnitude, scale, &t))
        return {};
    // Example: 3723500 ms gives h 1, totalMinutes 62, minutes 2, seconds 3, millis 500. That is
    // "1:02:03.500" with both flags and "62:03.500" with milliseconds only.
    const long long h = t / 3600000;
    const long long totalMinutes = t / 60000;
    const long long minutes = totalMinutes % 60;
    const long long seconds = (t / 1000) % 60;
    const long long millis = t % 1000;
    // Room for the longest text, a 19-digit number followed by its separators and two- or
    // three-digit fields.
    char buffer[96];
    if (hours && milliseconds) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld.%03lld", h, minutes, seconds,
                      millis);
    } else if (hours) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", h, minutes, seconds);
    } else if (milliseconds) {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld.%03lld", totalMinutes, seconds, millis);
    } else {
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", totalMinutes, seconds);
    }
    return QString::fromLatin1(buffer);
}
