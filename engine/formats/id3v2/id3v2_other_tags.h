// Values in ID3v2's own forms, written to a file that gets no ID3v2 tag.
//
// A record read from an ID3v2 tag holds two values that other tag kinds would take for something
// else: the day and month of an ID3v2.3 date (TDAT, "DDMM") in the field DATE, which Vorbis
// comments take for the date itself (so a year and "0503" would be two dates) and MP4 files and
// APE tags read back as a second year; and lyrics as "language|description|lyrics" (USLT), whose
// head no other tag kind knows. Every other kind keeps a date as one value, "YYYY-MM-DD". The
// writers of Vorbis comments, APE tags and MP4 items fit their copy of such a record to their own
// tag kind before their field mappings (FitFieldsForTag); what the fields were read from is the
// record's "tag_read" (a pasted copy carries its source's).
#pragma once

#include <optional>
#include <string_view>

#include "core/metadata.h"

// The parts of an UNSYNCEDLYRICS value as the ID3v2 writer takes them: a first part of exactly
// three bytes before a "|" and a second "|" make language, description and lyrics (the lyrics may
// hold further "|"); any other value is lyrics alone (none).
struct ID3v2LyricsParts {
    std::string_view language;
    std::string_view description;
    std::string_view lyrics;
};
std::optional<ID3v2LyricsParts> SplitID3v2Lyrics(std::string_view value);

// Whether the record's fields were read from an ID3v2 tag: its "tag_read" names one.
bool FieldsReadFromID3v2(const meta_data::IMetaData_v2& record);

// The date of an ID3v2.3 tag as one value of the year: a single YEAR value of four digits with a
// single valid "DDMM" in DATE becomes "YYYY-MM-DD", followed by "THH:MM" when `time` is a valid
// "HHMM" of its TIME frame (which a record read carries beside its fields, "id3v2_time"); DATE
// goes then. Answers whether it did; any other record stays as it is.
bool JoinID3v2Date(meta_data::IMetaData_v2& record, std::string_view time);

// For a record whose fields were read from ID3v2 (else nothing changes): the date joins its year
// (JoinID3v2Date: the form the other kinds keep a date in), and every DATE field goes. Every
// UNSYNCEDLYRICS value with a language and description head keeps its lyrics alone.
void FitID3v2FieldsForOtherTag(meta_data::IMetaData_v2& record);
