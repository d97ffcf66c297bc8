// The day of a date that a record keeps beside its year belongs to that year. A record read
// from an ID3v2.3 tag keeps its date in three places: the year (TYER) in YEAR, the day and month
// (TDAT, "DDMM") in DATE, the time (TIME) beside the fields. A write that gives the year a new
// value writes the year as the whole date, its day and time as far as the new value has them
// (a year alone has none): the DATE the file held beside the old year goes, and so does its
// time. A DATE the write changes itself is written as asked.
#pragma once

#include "bridge/cvl_metadata.h"

namespace vldates {

// The record to write with the date of its year. When `base` was read from an ID3v2.3 (or
// ID3v2.2) tag, and `edited` changes YEAR from `base` (values compared without the letter case of
// the names) and leaves DATE as `base` has it: a copy of `toWrite` without its DATE fields and
// without the time beside its fields ("id3v2_time"). Otherwise `toWrite` itself, so that a write
// of other fields keeps the date as the file holds it.
CVLMetaData withDateOfYear(const CVLMetaData& toWrite, const CVLMetaData& edited,
                           const CVLMetaData& base);

}  // namespace vldates
