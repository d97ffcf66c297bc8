// The two steps of turning a text into tags for audio files: finding the text file a typed path
// means for one audio file, and parsing each line of a text by a format string into a record.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"

// The absolute path of the file that `typedPath` means for the audio file of `meta`:
//  1. the path as typed, when it is absolute or starts with "~/" (the home folder) and exists;
//  2. else, nothing when the record has no file path;
//  3. the path relative to the audio file's folder, when a file exists there;
//  4. else the path evaluated as a format string for the record (index 1, total 0): the result
//     as it stands when it exists, else relative to the audio file's folder, unchecked. A format
//     that cannot be evaluated, or evaluates to nothing, gives the path of step 3.
// A relative path never goes against the process's current folder, which has nothing to do with
// the audio file.
std::optional<QString> resolveFilePath(const QString& typedPath, const CVLMetaData& meta);

// One new record per line of the text (splitLines, empty lines kept: a break at the very end
// starts no line), each filled with what the format captures from its line, a field captured
// twice holding both parts. Throws the converter's error when the format makes no pattern; then
// no records come back.
std::vector<CVLMetaData> metasFromLines(const QString& text, const QString& format);
