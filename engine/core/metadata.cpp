/*
 * Holds the record's meta and information fields, with each name drawn from one of two
 * process-wide pools so that equal names share one text, plus the interface operations written
 * once over the virtual accessors. Lookups compare names with ASCII case folded and take the first
 * match. Edits that set a field remove the first match and append, so a field's index changes.
 * Removal by mask keeps the order of what remains.
 */
#include "core/metadata.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace meta_data {

namespace {

// Only A-Z fold; bytes of 0x80 and above, such as UTF-8 letters, compare exactly.
char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// A null text is treated as empty, so a null name pools as the empty name and a null value is
// stored as empty.
const char* or_empty(const char* text) {
    return text ? text : "";
}

// A pool of interned names: one shared text per distinct name (byte-exact), kept until the
// process ends. Nearly every look-up finds a name already pooled, so look-ups share the lock
// and threads reading files side by side do not wait for each other.
class name_pool {
public:
    // Pooling is byte-exact: "Artist" and "ARTIST" get two pooled texts even though CompareNames
    // finds them equal.
    std::shared_ptr<const std::string> intern(const char* name) {
        std::string_view key(or_empty(name));
        {
            std::shared_lock reading(mutex_);
            auto found = names_.find(key);
            if (found != names_.end())
                return found->second;
        }
        std::unique_lock writing(mutex_);
        auto found = names_.find(key);  // another thread may have pooled it meanwhile
        if (found != names_.end())
            return found->second;
        auto text = std::make_shared<const std::string>(key);
        // The key views the pooled string itself; the map's shared_ptr keeps that const string
        // alive, so the view stays valid.
        names_.emplace(std::string_view(*text), text);
        return text;
    }
    std::size_t size() {
        std::shared_lock reading(mutex_);
        return names_.size();
    }

private:
    std::shared_mutex mutex_;
    // Keys view the pooled texts themselves, which never move or die while pooled.
    std::unordered_map<std::string_view, std::shared_ptr<const std::string>> names_;
};

// Created on first use, never destroyed, so records destroyed during process exit stay safe.
name_pool& meta_names() {
    static name_pool* pool = new name_pool;
    return *pool;
}

name_pool& info_names() {
    static name_pool* pool = new name_pool;
    return *pool;
}

// Bits past the mask's end count as clear, so a short mask keeps every later element.
bool bit(const field_mask& mask, std::size_t i) {
    return i < mask.size() && mask[i];
}

// Keeps the elements whose bit is clear, in order.
template <typename T>
void remove_masked(std::vector<T>& items, const field_mask& mask) {
    // Write trails read, moving each kept element down once; mask {0,1,0,1} on [a,b,c,d] leaves
    // [a,c].
    std::size_t write = 0;
    for (std::size_t read = 0; read < items.size(); ++read) {
        if (bit(mask, read))
            continue;
        if (write != read)
            items[write] = std::move(items[read]);
        ++write;
    }
    items.resize(write);
}

}  // namespace

int CompareNames(const char* a, const char* b) {
    a = or_empty(a);
    b = or_empty(b);
    for (;; ++a, ++b) {
        // Bytes compare as unsigned, so bytes of 0x80 and above sort after ASCII; "abc" against
        // "ABD" gives -1 at c < d, and a shorter name sorts first because its zero is smallest.
        const auto ca = static_cast<unsigned char>(fold(*a));
        const auto cb = static_cast<unsigned char>(fold(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

bool NamesEqual(const char* a, const char* b) {
    return CompareNames(a, b) == 0;
}

std::size_t InternedMetaNameCount() {
    return meta_names().size();
}
std::size_t InternedInfoNameCount() {
    return info_names().size();
}

// ---- Operations written once on the interface ----

std::size_t IMetaData_v2::MetaFind(const char* name) const {
    // A linear scan through the virtual accessors; with duplicate names only the first index is
    // returned.
    const std::size_t count = MetaGetCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (NamesEqual(MetaEnumName(i), name))
            return i;
    }
    return npos;
}

std::size_t IMetaData_v2::InfoFind(const char* name) const {
    const std::size_t count = InfoGetCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (NamesEqual(InfoEnumName(i), name))
            return i;
    }
    return npos;
}

void IMetaData_v2::Copy(const IMetaData_v2& other) {
    if (&other == this)
        return;
    CopyMeta(other);
    CopyInfo(other);
    CopyCovers(other);
    CopyBinaries(other);
    SetFlag(other.GetFlag());
}

// ---- The record ----

SMetaData_v2::~SMetaData_v2() = default;

std::size_t SMetaData_v2::MetaSet(const char* name, const char* value) {
    // Only the first match goes: with fields [A, B, A], MetaSet("a", "x") gives [B, A, a], and
    // MetaFind("A") then returns 1, the older duplicate.
    MetaRemove(name);
    return MetaAddField(name, value);
}

void SMetaData_v2::MetaInsertValue(std::size_t i, std::size_t j, const char* value) {
    auto& values = meta_.at(i).values;
    // j is clamped to the value count, so any position past the end appends.
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(std::min(j, values.size())),
                  or_empty(value));
}

void SMetaData_v2::MetaRemoveMask(const field_mask& mask) {
    remove_masked(meta_, mask);
}

void SMetaData_v2::MetaRemoveValues(std::size_t i, const field_mask& mask) {
    remove_masked(meta_.at(i).values, mask);
    // An emptied field is erased, so every field index after i drops by one.
    if (meta_[i].values.empty())
        meta_.erase(meta_.begin() + static_cast<std::ptrdiff_t>(i));
}

void SMetaData_v2::MetaModifyValue(std::size_t i, std::size_t j, const char* value) {
    meta_.at(i).values.at(j) = or_empty(value);
}

void SMetaData_v2::MetaReplaceValues(std::size_t i, const char* value) {
    auto& values = meta_.at(i).values;
    // With several values, the new one is inserted at the front and every other value is removed:
    // [x, y] becomes [v, x, y], then mask {0, 1, 1} leaves [v].
    if (values.size() == 1) {
        values[0] = or_empty(value);
        return;
    }
    MetaInsertValue(i, 0, value);
    field_mask mask(meta_[i].values.size(), true);
    mask[0] = false;
    MetaRemoveValues(i, mask);
}

void SMetaData_v2::MetaRename(const char* name, const char* new_name) {
    const std::size_t i = MetaFind(name);
    // Only the first matching field is renamed; later duplicates keep their old name.
    if (i != npos)
        meta_[i].name = meta_names().intern(new_name);
}

std::size_t SMetaData_v2::InfoSet(const char* name, const char* value) {
    InfoRemove(name);
    return InfoAddField(name, value);
}

void SMetaData_v2::InfoRemoveMask(const field_mask& mask) {
    remove_masked(info_, mask);
}

void SMetaData_v2::CopyMeta(const IMetaData_v2& other) {
    const std::size_t count = other.MetaGetCount();
    // Every old field is overwritten or cut off, so afterwards this record holds exactly the
    // other's meta fields, in its order.
    meta_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        meta_[i].name = meta_names().intern(other.MetaEnumName(i));
        const std::size_t values = other.MetaEnumValueCount(i);
        meta_[i].values.resize(values);
        for (std::size_t j = 0; j < values; ++j) meta_[i].values[j] = other.MetaEnumValue(i, j);
    }
}

void SMetaData_v2::CopyInfo(const IMetaData_v2& other) {
    const std::size_t count = other.InfoGetCount();
    info_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Information names go into their own pool, apart from meta names.
        info_[i].name = info_names().intern(other.InfoEnumName(i));
        info_[i].value = other.InfoEnumValue(i);
    }
}

void SMetaData_v2::MetaSort(bool ascending) {
    // std::sort is not stable, so fields whose names compare equal, such as duplicates or names
    // that differ only in case, may end in any order.
    std::sort(meta_.begin(), meta_.end(), [ascending](const meta_field& a, const meta_field& b) {
        const int order = CompareNames(a.name->c_str(), b.name->c_str());
        return ascending ? order < 0 : order > 0;
    });
}

std::size_t SMetaData_v2::MetaAddField(const char* name, const char* value) {
    // No check for an existing name: duplicates are appended, and MetaFind keeps finding the
    // earlier one.
    meta_.push_back(meta_field{meta_names().intern(name), {or_empty(value)}});
    return meta_.size() - 1;
}

std::size_t SMetaData_v2::InfoAddField(const char* name, const char* value) {
    info_.push_back(info_field{info_names().intern(name), or_empty(value)});
    return info_.size() - 1;
}

// Covers and binary items: core/metadata_cover.cpp.

}  // namespace meta_data
