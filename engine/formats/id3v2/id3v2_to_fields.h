// Reading half of the ID3v2 field mapping: the frames of a parsed tag become the meta fields,
// covers and binary items of a tag record. Frames the mapping does not know are named in the
// information field "id3v2_unknown_frames" (and kept in the file by the writing half).
//
// Value forms (read back by the writing half):
//   UNSYNCEDLYRICS   language|description|lyrics
//   INVOLVEDPEOPLE, MUSICIANCREDITS   role:person;role:person;
//   COMMENT <description>   comments with a description
#pragma once

#include "core/metadata.h"
#include "formats/id3v2/id3v2_tag.h"

#include <string_view>

// The language of comment and lyrics frames that carry none of their own.
inline constexpr std::string_view DefaultCommentLanguage = "eng";

// Removes every meta field of the record, then adds the tag's frames in order. Information
// fields, covers and binary items already in the record stay. Throws exception_id3v2 for a
// damaged text or picture frame and id3parser::parseError for an unknown text encoding; fields
// added before the failure stay.
void ID3v2FramesToFields(const TID3v2Tag& tag, meta_data::IMetaData_v2& record,
                         meta_data::IMetaDataStore& store);
