// The one entry through which the application evaluates format strings against files: a plain
// text out, never an error (a syntax error gives the empty text and a debug line). Also builds
// the dynamic fields that number the files of a run, and writes durations.
//
// The class holds no state: every instance gives the same results, and any thread may call it.
#pragma once

#include <QString>
#include <cstdint>

#include "bridge/cvl_metadata.h"
#include "format/vl_formatter.h"

class VLFormatterService {
public:
    VLFormatterService() = default;
    // The shared instance, made on first use.
    static VLFormatterService& shared();

    // The format string evaluated against the record; the empty text on a syntax error.
    QString format(const QString& fmt, const CVLMetaData& meta,
                   const VLDynamicInfo& dynamicInfo = {}) const;
    QString format(const QString& fmt, const VLFormatterRecord& record,
                   const VLDynamicInfo& dynamicInfo = {}) const;

    // "counter" (index + 1), "counter_total" and "total_files" (total), in decimal; index counts
    // from 0.
    static VLDynamicInfo dynamicInfo(std::int64_t index, std::int64_t total);

    // The duration `value` in `unit` ("m" minutes, "ms" milliseconds, anything else seconds):
    // "mm:ss", with hours "h:mm:ss", with milliseconds ".mmm" appended; minutes without hours can
    // exceed 59. The sign is dropped. The empty text when the duration in milliseconds lies
    // outside the 64-bit range.
    static QString formatDuration(std::int64_t value, const QString& unit, bool hours,
                                  bool milliseconds);
};
