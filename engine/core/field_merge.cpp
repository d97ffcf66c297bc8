#include "core/field_merge.h"

#include <map>

#include "core/field_mapping.h"

namespace field_merge {
namespace {

struct names_less {
    bool operator()(const std::string& a, const std::string& b) const {
        return meta_data::CompareNames(a.c_str(), b.c_str()) < 0;
    }
};

// What the write does to the entries of one field name.
enum class fate { keep, replace, drop };

// The values of every field of that name (without ASCII case), in record order.
std::vector<std::string> ValuesOf(const meta_data::IMetaData_v2& record, const std::string& name) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (!meta_data::NamesEqual(record.MetaEnumName(i), name.c_str()))
            continue;
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j)
            values.emplace_back(record.MetaEnumValue(i, j));
    }
    return values;
}

}  // namespace

std::vector<step> Merge(const char* tag_kind, const std::vector<old_entry>& old_entries,
                        const meta_data::IMetaData_v2& file_fields,
                        const meta_data::IMetaData_v2& record) {
    // The file's fields as a record read from it and written back unchanged would hold them.
    meta_data::SMetaData_v2 unchanged;
    unchanged.CopyMeta(file_fields);
    ApplyFieldMappingsOnRead(tag_kind, unchanged);
    ApplyFieldMappingsOnWrite(tag_kind, unchanged);

    std::vector<step> steps;
    std::map<std::string, fate, names_less> fates;
    for (std::size_t i = 0; i < old_entries.size(); ++i) {
        const old_entry& entry = old_entries[i];
        if (entry.kind == entry_kind::fixed) {
            steps.push_back({i, {}, {}});
            continue;
        }
        auto [found, first] = fates.try_emplace(entry.name, fate::drop);
        if (first) {
            // Decided at the name's first entry, which a changed field's values replace.
            std::vector<std::string> values = ValuesOf(record, entry.name);
            if (values.empty()) {
                found->second = fate::drop;
            } else if (values == ValuesOf(unchanged, entry.name)) {
                found->second = fate::keep;
            } else {
                found->second = fate::replace;
                steps.push_back({meta_data::npos, entry.name, std::move(values)});
                continue;
            }
        }
        // A reference stays while the record writes nothing of its name.
        if (found->second == fate::keep ||
            (found->second == fate::drop && entry.kind == entry_kind::reference))
            steps.push_back({i, {}, {}});
    }
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        const std::string name = record.MetaEnumName(i);
        if (!fates.try_emplace(name, fate::replace).second)
            continue;
        std::vector<std::string> values = ValuesOf(record, name);
        if (!values.empty())
            steps.push_back({meta_data::npos, name, std::move(values)});
    }
    return steps;
}

}  // namespace field_merge
