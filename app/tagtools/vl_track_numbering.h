// Track and disc numbering of the auto-numbering command: the target files in list order, cut
// into folder groups (each group one disc), numbered into "TRACK" and "DISCNUMBER".
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "model/vl_metadata_service.h"
#include "tagtools/auto_numbering_settings.h"

// The records of the rows in ascending order (rows outside the visible list passed over), cut
// into runs of consecutive records with the same folder path. A folder that comes again after
// another one opens a new group.
std::vector<std::vector<CVLMetaData>> metasGroupedByFolder(const VLModelSnapshot& snapshot,
                                                           const VLRowSet& rows);

// The digits a number gets for the largest number `largest`: 1 without leading zeros; with them
// 2 below 100, 3 below 1000, else 4.
int numberWidth(std::int64_t largest, bool leadingZeros);

// The number filled with zeros to `width` digits (more when it needs them), followed by "/" and
// the total in the same form when `total` is above 0; the empty text for a negative number.
QString numberText(std::int64_t number, int width, std::int64_t total = 0);

// The write lists of the numbering: every grouped record, and a copy of it with its numbers.
struct VLNumberingWriteLists {
    std::vector<CVLMetaData> metas;
    std::vector<CVLMetaData> metasWrite;
};
// Tracks count from `trackBeginAt` across all groups, or from it again in every group with
// `trackResetFolders` (each group's total then its own size); group g is disc `discBeginAt` + g.
// `trackTotal` and `discTotal` are the totals written and the sizes the widths are made for.
// A number written with its total also sets the total fields the file holds ("TRACKTOTAL" and
// "TOTALTRACKS", "DISCTOTAL" and "TOTALDISCS") to that total: a Vorbis-comment file's when it is
// written (vltotals::withAgreeingTotals), any other's in its copy here. None is added, and
// numbers without totals leave them alone. Every record is written, also when neither number is
// chosen.
VLNumberingWriteLists numberedMetas(const std::vector<std::vector<CVLMetaData>>& groups,
                                    const AutoNumberingSettings& settings);
