#include "formats/id3v2/id3v2_record.h"

#include "formats/id3v2/id3v2_exceptions.h"
#include "formats/id3v2/id3v2_field_tables.h"
#include "formats/id3v2/id3v2_text.h"

#include <algorithm>
#include <string>

void AddFieldValue(meta_data::IMetaData_v2& record, std::string_view field, std::string_view text,
                   size_t length) {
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
    if (weak && record.InfoExists(kInfoID3v2CharacterEncoding))
        return;
    record.InfoSet(kInfoID3v2CharacterEncoding, name);
}

size_t ClaimField(const meta_data::IMetaData_v2& record, std::string_view name,
                  ID3v2FieldMarks& marks) {
    const size_t index = record.MetaFind(std::string(name).c_str());
    if (index == meta_data::npos || marks.get(index))
        return meta_data::npos;
    marks.set(index, true);
    return index;
}
