// Read-outs of application records for the action tests: a field's values and the field names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/cvl_metadata.h"

namespace actiontest {

using Values = std::vector<std::string>;

// The values of the first field of that name, in order; "?" for one that cannot be read.
inline Values values(const CVLMetaData& meta, const std::string& name) {
    Values list;
    const std::uint64_t i = meta.metaFind(name);
    for (std::uint64_t j = 0; i < meta.metaGetCount() && j < meta.metaEnumValueCount(i); ++j)
        list.push_back(meta.metaEnumValue(i, j).value_or("?"));
    return list;
}

// The names of the record's fields, in order.
inline Values fieldNames(const CVLMetaData& meta) {
    Values names;
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i)
        names.push_back(meta.metaEnumName(i).value_or("?"));
    return names;
}

}  // namespace actiontest
