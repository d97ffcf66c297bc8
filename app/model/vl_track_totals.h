// The separate total fields of a file (TRACKTOTAL and TOTALTRACKS for tracks, DISCTOTAL and
// TOTALDISCS for discs, in any letter case) kept in step with the number a write sets: Vorbis
// comments keep the total there, and converters leave them beside the number in other tags too
// (ID3v2 TXXX frames, freeform MP4 items, APE items), where readers take them for the total; two
// that disagree show a wrong total. The decision is made on the record that is actually written,
// so the fields are those the file holds when it is written, whatever another program renamed
// since it was listed.
#pragma once

#include <QString>
#include <string>

#include "bridge/cvl_metadata.h"

namespace vltotals {

enum class Count { tracks, discs };

// Whether the file keeps its tags in Vorbis comments (FLAC, Ogg Vorbis, Opus), by its extension.
bool holdsVorbisComments(const QString& filePath);

// Puts `total` into every value of every total field of the count that `record` holds, and after
// the "/" of each of its numbers written as "N/M"; adds no field.
void setTotals(CVLMetaData& record, Count count, const std::string& total);

// The record to write with agreeing totals. The total a write sets is that of a number `edited`
// changes from `base` and writes as "N/M", else the value of a total field it changes (digits
// only); every total field `toWrite` holds then gets it (setTotals). A write that sets no total
// gets `toWrite` itself back, so that its totals stay byte for byte; otherwise a changed copy, so
// that the records handed in stay as they are.
CVLMetaData withAgreeingTotals(const CVLMetaData& toWrite, const CVLMetaData& edited,
                               const CVLMetaData& base);

}  // namespace vltotals
