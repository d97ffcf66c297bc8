// A record's fields fitted to the tag kind a writer writes them into, when they were read from
// another kind.
//
// Every writer takes the record as the application hands it, whichever file it was read from:
// what the fields were read from is the record's "tag_read" (a pasted copy carries its
// source's). Some values are held in forms of the tag they came from that the written kind
// would take for something else. Each writer fits its own copy of the record here, once, before
// its field mappings; a record read from the kind written is left as it is.
//
// - Read from ID3v2, written elsewhere: see FitID3v2FieldsForOtherTag (the ID3v2.3 date's day
//   and month, the language head of lyrics).
// - Read from an MP4 file, written elsewhere: the total of "trkn" ("totaltracks") and of "disk"
//   ("totaldiscs") goes where the written kind keeps it. A Vorbis comment keeps it in a field
//   of its own, TRACKTOTAL or DISCTOTAL; an ID3v2 frame, an APE item and a RIFF INFO entry
//   after the number's "/" ("1/12"). A total without a number, or one that is no number,
//   stays a field of its own name, as do further values of the total field that disagree with
//   the first (a freeform item another tagger wrote beside the item's own total).
// - Read from a Vorbis comment, written into an MP4 file: the total fields (TRACKTOTAL or
//   TOTALTRACKS, DISCTOTAL or TOTALDISCS) give their first value to "totaltracks" or
//   "totaldiscs", the total that "trkn" or "disk" holds beside the number, and go. Without a
//   number, or with a total that is no number, they stay as they are.
#pragma once

#include "core/metadata.h"

// The tag kinds a record is written into. An APE tag or RIFF INFO list written beside an ID3v2
// tag holds the values in the ID3v2 tag's forms and is fitted as one.
enum class written_tag { id3v2, ape, vorbis_comment, mp4 };

// The "tag_read" of a record read from an MP4 file's items.
inline constexpr char kMp4FieldsOrigin[] = "MP4";

void FitFieldsForTag(meta_data::IMetaData_v2& record, written_tag tag);
