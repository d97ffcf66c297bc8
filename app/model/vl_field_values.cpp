/*
 * Gathers the values of every field whose name matches, marking those fields in a mask, and
 * compares them with the wanted values. Only when they differ does it rewrite: the first matching
 * field takes the new values in its place, and one masked removal drops the rest.
 */
#include "model/vl_field_values.h"

#include "core/metadata.h"

namespace vlfields {

void setValuesInPlace(CVLMetaData& target, const std::string& name,
                      const std::vector<std::string>& values) {
    meta_data::IMetaData_v2& record = *target.cpp();
    std::vector<std::string> current;
    meta_data::field_mask sameName(record.MetaGetCount(), false);
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (!meta_data::NamesEqual(record.MetaEnumName(i), name.c_str()))
            continue;
        sameName[i] = true;
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j)
            current.emplace_back(record.MetaEnumValue(i, j));
    }
    // With fields ARTIST=a and artist=b and values {a, b}, nothing changes.
    if (values == current)
        return;
    const std::size_t first = record.MetaFind(name.c_str());
    if (first == meta_data::npos) {
        for (const std::string& value : values) record.MetaAdd(name.c_str(), value.c_str());
        return;
    }
    if (!values.empty()) {
        record.MetaReplaceValues(first, values.front().c_str());
        for (std::size_t j = 1; j < values.size(); ++j)
            record.MetaInsertValue(first, j, values[j].c_str());
        // Unmarking keeps the first field from the removal below; with no values it stays marked
        // and goes as well.
        sameName[first] = false;
    }
    record.MetaRemoveMask(sameName);
}

}  // namespace vlfields
