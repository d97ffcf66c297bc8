#include "core/field_mapping.h"

#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

// The process-wide list is never changed in place: a change publishes a new list, so a reader
// that took the current one keeps a whole list however long it applies it.
struct published_rules {
    std::shared_mutex lock;
    std::shared_ptr<const field_mapping_list> rules = std::make_shared<field_mapping_list>();
};

published_rules& rule_list() {
    static published_rules published;
    return published;
}

std::shared_ptr<const field_mapping_list> current_rules() {
    published_rules& published = rule_list();
    std::shared_lock reading(published.lock);
    return published.rules;
}

void publish_rules(field_mapping_list rules) {
    auto next = std::make_shared<const field_mapping_list>(std::move(rules));
    published_rules& published = rule_list();
    std::unique_lock writing(published.lock);
    published.rules = std::move(next);
}

// The rules of one tag kind, in list order. A rule whose source and target name the same field
// would copy the field onto itself and then remove it; it is left out so the field survives.
std::vector<const SFieldMapping*> rules_of_kind(const field_mapping_list& rules,
                                                const char* tag_kind) {
    std::vector<const SFieldMapping*> selected;
    for (const auto& rule : rules) {
        if (!rule || !meta_data::NamesEqual(rule->tag_kind.c_str(), tag_kind))
            continue;
        if (meta_data::NamesEqual(rule->source.c_str(), rule->target.c_str()))
            continue;
        selected.push_back(rule.get());
    }
    return selected;
}

void mark(meta_data::field_mask& mask, std::size_t i) {
    if (mask.size() <= i)
        mask.resize(i + 1, false);
    mask[i] = true;
}

bool marked(const meta_data::field_mask& mask, std::size_t i) {
    return i < mask.size() && mask[i];
}

// Appends the value to the first field of that name that is not about to be removed, or to a
// new field. (Appending to a field marked for removal would lose the value: with the rules
// A -> B and B -> A both fields would vanish.)
void add_to_kept_field(meta_data::IMetaData_v2& record, const meta_data::field_mask& removal,
                       const char* name, const char* value) {
    const std::size_t count = record.MetaGetCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (marked(removal, i) || !meta_data::NamesEqual(record.MetaEnumName(i), name))
            continue;
        record.MetaInsertValue(i, record.MetaEnumValueCount(i), value);
        return;
    }
    record.MetaAddField(name, value);
}

// Moves the values of the first field named `from` to the field named `to`, for every rule;
// the moved fields are removed together at the end, so indexes stay valid during the pass and
// later rules can take fields made by earlier ones. With `moved` given, a value already moved
// to the same target in this pass (compared without ASCII case) is skipped.
void apply(const std::vector<const SFieldMapping*>& rules, bool reading,
           meta_data::IMetaData_v2& record) {
    if (rules.empty())
        return;
    meta_data::SMetaData_v2 moved;
    meta_data::field_mask removal(record.MetaGetCount(), false);
    for (const SFieldMapping* rule : rules) {
        const std::string& from = reading ? rule->source : rule->target;
        const std::string& to = reading ? rule->target : rule->source;
        const std::size_t i = record.MetaFind(from.c_str());
        if (i == meta_data::npos)
            continue;
        mark(removal, i);
        const std::size_t count = record.MetaEnumValueCount(i);
        for (std::size_t j = 0; j < count; ++j) {
            const std::string value = record.MetaEnumValue(i, j);
            if (reading) {
                if (moved.MetaHasValue(to.c_str(), value.c_str()))
                    continue;
                moved.MetaAdd(to.c_str(), value.c_str());
            }
            add_to_kept_field(record, removal, to.c_str(), value.c_str());
        }
    }
    record.MetaRemoveMask(removal);
}

}  // namespace

field_mapping_list FieldMappings() {
    return *current_rules();
}

void AddFieldMapping(const char* tag_kind, const char* source, const char* target) {
    published_rules& published = rule_list();
    std::unique_lock writing(published.lock);
    auto next = std::make_shared<field_mapping_list>(*published.rules);
    next->push_back(std::make_shared<SFieldMapping>(
        SFieldMapping{tag_kind ? tag_kind : "", source ? source : "", target ? target : ""}));
    published.rules = std::move(next);
}

void RemoveFieldMappings() {
    publish_rules({});
}

void ReplaceFieldMappings(field_mapping_list rules) {
    publish_rules(std::move(rules));
}

void ApplyFieldMappingsOnRead(const char* tag_kind, meta_data::IMetaData_v2& record) {
    ApplyFieldMappingsOnRead(*current_rules(), tag_kind, record);
}

void ApplyFieldMappingsOnRead(const field_mapping_list& rules, const char* tag_kind,
                              meta_data::IMetaData_v2& record) {
    apply(rules_of_kind(rules, tag_kind), true, record);
}

void ApplyFieldMappingsOnWrite(const char* tag_kind, meta_data::IMetaData_v2& record) {
    ApplyFieldMappingsOnWrite(*current_rules(), tag_kind, record);
}

void ApplyFieldMappingsOnWrite(const field_mapping_list& rules, const char* tag_kind,
                               meta_data::IMetaData_v2& record) {
    apply(rules_of_kind(rules, tag_kind), false, record);
}
