// A record's fields fitted to the tag kind a writer writes them into, when they were read from
// another kind.
//
// Every writer takes the record as the application hands it, whichever file it was read from:
// what the fields were read from is the record's "tag_read" (a pasted copy carries its
// source's). Tag kinds keep a track or disc number's total and a date in forms of their own, and
// some values read from one kind would be taken for something else by another. Each writer fits
// its own copy of the record here, once, before its field mappings. A record read from the kind
// written, or from a file whose kind is not known (no tag read), is left as it is: a save of the
// file's own fields, and a paste between two files of one kind, keep the forms the fields came
// in.
//
// One table (kTagForms) says where each written kind keeps a count's total and a date:
// - ID3v2, and the APE tag or RIFF INFO list written beside it: the total after the number's "/"
//   ("3/12"); the date as the ID3v2 writer spreads it over its frames (TDRC; TYER and TDAT).
// - APE: the total after the number's "/"; the date as one value, "YYYY-MM-DD".
// - Vorbis comment: the total in TRACKTOTAL or DISCTOTAL beside the number; one date.
// - MP4: the total in "trkn" or "disk" beside the number (the record's "totaltracks" and
//   "totaldiscs"); one date.
//
// Totals. A total is the one after the number's "/", else (read from an MP4 file) the one its
// "trkn" or "disk" item held, else the first value of a field of its own (TRACKTOTAL or
// TOTALTRACKS, DISCTOTAL or TOTALDISCS, in any letter case: Vorbis comments, TXXX frames, APE
// items, MP4 freeform items). It goes where the written kind keeps it, and the values of those
// fields that say the same go, so no total is written twice; values that say something else stay
// fields of their own name. A total without a number, a number that is no number, and a total
// that is no number stay as they are. A number written with its total ("2/6") keeps it: an MP4
// item's total beside it goes, as the item would have been written with the number's.
//
// Dates. A record read from ID3v2 holds an ID3v2.3 date's day and month ("DDMM", TDAT) in the
// field DATE beside the year: written elsewhere, a year of four digits with a valid day and
// month becomes the whole date, and DATE goes (see FitID3v2FieldsForOtherTag, which also takes
// the language head off ID3v2 lyrics).
#pragma once

#include "core/metadata.h"

// The tag kinds a record is written into. An APE tag or RIFF INFO list written beside an ID3v2
// tag holds the values in the ID3v2 tag's forms and is fitted as one.
enum class written_tag { id3v2, ape, vorbis_comment, mp4 };

// The "tag_read" of a record read from an MP4 file's items.
inline constexpr char kMp4FieldsOrigin[] = "MP4";

void FitFieldsForTag(meta_data::IMetaData_v2& record, written_tag tag);
