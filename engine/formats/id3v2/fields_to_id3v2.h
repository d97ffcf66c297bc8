// Writing half of the ID3v2 field mapping: the meta fields, covers and binary items of a tag
// record become frames appended to a tag (the order of ID3v2WriteSteps, then every other field
// as TXXX or WXXX, then the covers).
//
// The version setting (VLTagID3v2Type) picks version and text encoding: 3 writes ID3v2.4 with
// UTF-8 text, 1 ID3v2.3 with UTF-16, 0 ID3v2.3 with ISO-8859-1; any other value fails at the
// first frame that needs text. Frames that are written as ISO-8859-1 (setting 0, numbers and
// dates, picture descriptions, iTunes comments, MVIN) switch to UTF-16 (ID3v2.3) or UTF-8
// (ID3v2.4) when their text does not fit ISO-8859-1, so no character is lost to "?". URLs stay
// ISO-8859-1.
#pragma once

#include "core/metadata.h"
#include "formats/id3v2/id3v2_record.h"
#include "formats/id3v2/id3v2_tag.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Removes every frame that FieldsToID3v2Frames produces itself (ID3v2ManagedFrames) unless it
// gave no field (ID3v2FrameGivesNoField, for the tag's major version); all other frames stay, in
// order.
void RemoveManagedID3v2Frames(TID3v2Tag& tag);

// Appends the frames for the record, with the process-wide version setting.
void FieldsToID3v2Frames(TID3v2Tag& tag, const meta_data::IMetaData_v2& record,
                         meta_data::IMetaDataStore& store);

// The same with the version setting given. A COMM frame takes the language that the record's
// "id3v2_comment_languages" gives for its description and text; else, when `replaced` is given
// (the managed frames of the tag being replaced), a COMM or USLT frame that would take the
// default language takes the language of an old frame of its kind with the same description and
// text, and a rating keeps what it left as it was of an old POPM frame of its owner (see
// PopularimeterRatings).
void FieldsToID3v2FramesAs(int32_t id3v2_type, TID3v2Tag& tag,
                           const meta_data::IMetaData_v2& record, meta_data::IMetaDataStore& store,
                           const TID3v2FrameList* replaced = nullptr);

// The frames of a rewrite, with the process-wide version setting: `tag` gets the record's frames
// (built against the old tag's managed frames, as above), then the old frames that the mapping
// does not produce or that gave no field (ID3v2FrameGivesNoField), in their old order; such a
// frame gives way to a new TCON frame, or to a new user-defined frame of its description. An old
// TIME frame gives way when the year writes one, when an ID3v2.4 TDRC takes its time along with
// the year and the DATE field's day, and when the old tag's day (TDAT) has no DATE field to give
// it again: the date is then the year's alone. Where the old tag has no TIME frame, the time the
// record carries beside its fields ("id3v2_time") is the date's, as it is for a new tag: a TIME
// frame beside the day in ID3v2.3, the time of TDRC in ID3v2.4. An old ID3v2.4 text frame kept in
// an ID3v2.3 tag has its UTF-8 or UTF-16BE strings written in UTF-16, which ID3v2.3 knows. An old
// ID3v2.3 tag's TDRC frame beside TYER stays as it was, written as ID3v2.3, while the record's
// year holds its values and one more (the TYER date).
void RebuildID3v2Frames(TID3v2Tag& tag, TID3v2Tag old_tag, const meta_data::IMetaData_v2& record,
                        meta_data::IMetaDataStore& store);

// The same with the version setting given.
void RebuildID3v2FramesAs(int32_t id3v2_type, TID3v2Tag& tag, TID3v2Tag old_tag,
                          const meta_data::IMetaData_v2& record, meta_data::IMetaDataStore& store);

// The encoding byte of a frame whose strings are `texts`, when `requested` is the encoding the
// mapping asks for: ISO-8859-1 (0) gives way to UTF-16 (1) in ID3v2.3 and UTF-8 (3) in ID3v2.4
// when a text does not fit it; any other request is kept.
int ID3v2FrameEncoding(int requested, bool version24, const std::vector<std::string_view>& texts);
