/*
 * Moves ID3v2 frame text into a record's fields and info, and keeps per-field write marks. Each
 * comment's language is stored as one line of a single info value: a three-character code, the
 * escaped description, a tab, then the escaped text. Escaping keeps newline and tab free to act as
 * separators, and ID3v2CommentLanguages reverses the format.
 */
#include "formats/id3v2/id3v2_record.h"

#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_field_tables.h"
#include "formats/id3v2/id3v2_text.h"

#include <algorithm>
#include <string>

void AddFieldValue(meta_data::IMetaData_v2& record, std::string_view field, std::string_view text,
                   size_t length) {
    // The text is cut to `length`, then at the first NUL: "abc\0def" with length 10 adds "abc".
    // Empty text adds no field.
    text = text.substr(0, std::min(length, text.size()));
    text = text.substr(0, text.find('\0'));
    if (text.empty())
        return;
    record.MetaAdd(std::string(field).c_str(), std::string(text).c_str());
}

void SetID3v2EncodingInfo(const TID3v2Frame& frame, meta_data::IMetaData_v2& record) {
    const char* name;
    try {
        name = ID3v2EncodingName(frame.payload);
    } catch (const id3parser::parseError&) {
        return;
    }
    const std::string id = ID3v2FrameIdText(frame.identifier);
    const bool weak = std::find(ID3v2WeakEncodingFrames.begin(), ID3v2WeakEncodingFrames.end(),
                                id) != ID3v2WeakEncodingFrames.end();
    // A frame listed in ID3v2WeakEncodingFrames sets the encoding only when none is recorded yet.
    // Any other frame overwrites it, so the last such frame wins.
    if (weak && record.InfoExists(kInfoID3v2CharacterEncoding))
        return;
    record.InfoSet(kInfoID3v2CharacterEncoding, name);
}

bool IsID3v2HourMinute(std::string_view text) {
    const auto two_digits = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    // The size check runs first, so two_digits never indexes past a short text. "2359" passes,
    // while "2400" and "1260" fail.
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           two_digits(0) < 24 && two_digits(2) < 60;
}

size_t ClaimField(const meta_data::IMetaData_v2& record, std::string_view name,
                  ID3v2FieldMarks& marks) {
    const size_t index = record.MetaFind(std::string(name).c_str());
    // Once an index is marked, a second claim of the same field gets npos, so each field is
    // written only once.
    if (index == meta_data::npos || marks.get(index))
        return meta_data::npos;
    marks.set(index, true);
    return index;
}

namespace {

std::string EscapedCommentText(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\t')
            escaped += "\\t";
        else
            escaped += c;
    }
    return escaped;
}

std::string UnescapedCommentText(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end is kept as is. Any escape other than n or t yields the next
        // character, so a doubled backslash gives one backslash.
        if (text[i] != '\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const char next = text[++i];
        plain += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return plain;
}

bool IsLanguageCode(std::string_view language) {
    return language.size() == 3 && std::all_of(language.begin(), language.end(), [](char c) {
               return c > 0x20 && c < 0x7f && c != '\\';
           });
}

}  // namespace

void AddID3v2CommentLanguage(meta_data::IMetaData_v2& record, const ID3v2CommentLanguage& comment) {
    if (!IsLanguageCode(comment.language))
        return;
    // A code that fails IsLanguageCode is not stored, because ID3v2CommentLanguages could not read
    // its line back. The language needs no separator because it is always three characters.
    const std::string line = comment.language + EscapedCommentText(comment.description) + '\t' +
                             EscapedCommentText(comment.text);
    record.InfoAppend(kInfoID3v2CommentLanguages, line.c_str(), "\n");
}

std::vector<ID3v2CommentLanguage> ID3v2CommentLanguages(const meta_data::IMetaData_v2& record) {
    std::vector<ID3v2CommentLanguage> comments;
    const char* value = record.InfoGet(kInfoID3v2CommentLanguages);
    if (value == nullptr)
        return comments;
    std::string_view rest(value);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t tab = line.find('\t');
        // Malformed lines are skipped without any report. An empty description puts the tab at
        // index 3.
        if (line.size() < 3 || !IsLanguageCode(line.substr(0, 3)) ||
            tab == std::string_view::npos || tab < 3)
            continue;
        comments.push_back({std::string(line.substr(0, 3)),
                            UnescapedCommentText(line.substr(3, tab - 3)),
                            UnescapedCommentText(line.substr(tab + 1))});
    }
    return comments;
}
