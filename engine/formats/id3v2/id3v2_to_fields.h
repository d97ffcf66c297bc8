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

#include <string>
#include <string_view>
#include <vector>

// The language of comment and lyrics frames that carry none of their own.
inline constexpr std::string_view DefaultCommentLanguage = "eng";

// Removes every meta field of the record, then adds the tag's frames in order. Information
// fields, covers and binary items already in the record stay. Throws exception_id3v2 for a
// damaged text or picture frame and id3parser::parseError for an unknown text encoding; fields
// added before the failure stay.
void ID3v2FramesToFields(const TID3v2Tag& tag, meta_data::IMetaData_v2& record,
                         meta_data::IMetaDataStore& store);

// One TCON string as genres. ID3v2.3 writes references to the ID3v1 list, "(RX)" (remix) and
// "(CR)" (cover) in front of an optional text that refines them: "(4)(17)Eurodisco" gives Disco,
// Rock and Eurodisco. A text equal to a genre one of the references gave adds nothing, so
// "(17)Rock" gives Rock once. A reference whose number the list does not hold adds nothing; a
// number without its ")" ends the string. "((" escapes a text that starts with "(": "((Live)"
// gives (Live). Any other "(" that starts no reference ends the string in ID3v2.3 and begins the
// text in ID3v2.4.
std::vector<std::string> ID3v2GenresOf(std::string_view text, bool version24);

// Whether the frame is one that the reading of a tag of that major version turns into no field:
// a TXXX frame without a description, a TXXX or WXXX frame whose description comes with no
// value or only empty ones, a TCON frame none of whose strings gives a genre (an ID3v2.3 "(Live)"
// that another program wrote without its escape). The program never shows such a frame, so a
// rewrite keeps it as it is. A payload that does not read (which fails the reading of its tag)
// gives no answer of that kind: false.
bool ID3v2FrameGivesNoField(const TID3v2Frame& frame, int major_version);
