#include "model/vl_record_changes.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>

#include "core/metadata.h"
#include "model/vl_field_values.h"

namespace {

using Values = std::vector<std::string>;

bool namesEqual(const std::string& a, const std::string& b) {
    return meta_data::NamesEqual(a.c_str(), b.c_str());
}

// The values of every field of that name (without case), in the record's order.
Values valuesOf(const meta_data::IMetaData_v2& record, const std::string& name) {
    Values values;
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        if (!namesEqual(record.MetaEnumName(i), name))
            continue;
        for (std::size_t j = 0; j < record.MetaEnumValueCount(i); ++j)
            values.emplace_back(record.MetaEnumValue(i, j));
    }
    return values;
}

// Each field name once, spelled as its first field, in the record's order.
std::vector<std::string> namesOf(const meta_data::IMetaData_v2& record) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < record.MetaGetCount(); ++i) {
        const std::string name = record.MetaEnumName(i);
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& known) { return namesEqual(known, name); }))
            names.push_back(name);
    }
    return names;
}

using CoverKey = std::tuple<std::uint64_t, std::string, std::string>;
using BinaryKey = std::tuple<std::string, std::string>;

std::vector<CoverKey> coverKeys(const meta_data::IMetaData_v2& record) {
    std::vector<CoverKey> keys;
    for (std::size_t i = 0; i < record.CoverGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataCover> cover;
        record.CoverGet(i, cover);
        keys.emplace_back(cover->GetType(), cover->GetDescription(), cover->GetMD5());
    }
    return keys;
}

std::vector<BinaryKey> binaryKeys(const meta_data::IMetaData_v2& record) {
    std::vector<BinaryKey> keys;
    for (std::size_t i = 0; i < record.BinaryGetCount(); ++i) {
        std::shared_ptr<meta_data::IMetaDataBinary> item;
        record.BinaryGet(i, item);
        keys.emplace_back(item->GetDescription(), item->GetMD5());
    }
    return keys;
}

// The keys of `from` that `to` lacks, counted: two equal covers are two items.
template <class Key>
std::vector<Key> minus(std::vector<Key> from, const std::vector<Key>& to) {
    for (const Key& key : to) {
        const auto found = std::find(from.begin(), from.end(), key);
        if (found != from.end())
            from.erase(found);
    }
    return from;
}

template <class Key>
bool holds(const std::vector<Key>& keys, const Key& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Removes the target's item i; appends the source's item i (false when its payload is no
// longer pooled).
struct ItemOps {
    std::function<void(std::size_t)> remove;
    std::function<bool(std::size_t)> append;
};

// Moves items between lists of one kind: `gone` leave the target (where it still holds them),
// `back` come back from the source (where the target lacks them). Answers whether the target
// changed; `leftAlone` is set when an item to take away is gone or a payload to put back is no
// longer pooled.

template <class Key>
bool moveItems(const std::vector<Key>& gone, const std::vector<Key>& back,
               const std::vector<Key>& sourceKeys, std::vector<Key> targetKeys, const ItemOps& ops,
               bool& leftAlone) {
    bool changed = false;
    for (const Key& key : gone) {
        const auto found = std::find(targetKeys.begin(), targetKeys.end(), key);
        if (found == targetKeys.end()) {
            leftAlone = true;
            continue;
        }
        ops.remove(std::size_t(found - targetKeys.begin()));
        targetKeys.erase(found);
        changed = true;
    }
    for (const Key& key : back) {
        if (holds(targetKeys, key))
            continue;
        const auto source = std::find(sourceKeys.begin(), sourceKeys.end(), key);
        if (ops.append(std::size_t(source - sourceKeys.begin()))) {
            targetKeys.push_back(key);
            changed = true;
        } else {
            leftAlone = true;  // the payload is no longer pooled
        }
    }
    return changed;
}

ItemOps coverOps(meta_data::IMetaData_v2& target, const meta_data::IMetaData_v2& source,
                 meta_data::IMetaDataStore& store) {
    return {[target = &target, store = &store](std::size_t i) { target->CoverRemove(i, *store); },
            [target = &target, source = &source, store = &store](std::size_t i) {
                std::shared_ptr<meta_data::IMetaDataCover> cover;
                source->CoverGet(i, cover);
                auto data = store->GetCoverData(cover->GetMD5());
                if (!data)
                    return false;
                target->CoverAdd(std::make_shared<meta_data::SMetaDataCover_v2>(*cover), data,
                                 *store);
                return true;
            }};
}

ItemOps binaryOps(meta_data::IMetaData_v2& target, const meta_data::IMetaData_v2& source,
                  meta_data::IMetaDataStore& store) {
    return {[target = &target](std::size_t i) { target->BinaryRemove(i); },
            [target = &target, source = &source, store = &store](std::size_t i) {
                std::shared_ptr<meta_data::IMetaDataBinary> item;
                source->BinaryGet(i, item);
                auto data = store->GetBinaryData(item->GetMD5());
                if (!data)
                    return false;
                target->BinaryAdd(std::make_shared<meta_data::SMetaDataBinary_v2>(*item), data,
                                  *store);
                return true;
            }};
}

CVLMetaData copyOf(const CVLMetaData& record) {
    CVLMetaData copy;
    copy.copy(record);
    return copy;
}

// The items that differ between two reads of one file.
struct Difference {
    std::vector<std::string> fields;  // names as the first record that holds them spells them
    bool covers = false;
    bool binaries = false;
};

Difference between(const CVLMetaData& before, const CVLMetaData& after) {
    const meta_data::IMetaData_v2& a = *before.cpp();
    const meta_data::IMetaData_v2& b = *after.cpp();
    Difference difference;
    std::vector<std::string> names = namesOf(a);
    for (const std::string& name : namesOf(b))
        if (!a.MetaExists(name.c_str()))
            names.push_back(name);
    for (const std::string& name : names)
        if (valuesOf(a, name) != valuesOf(b, name))
            difference.fields.push_back(name);
    difference.covers = coverKeys(a) != coverKeys(b);
    difference.binaries = binaryKeys(a) != binaryKeys(b);
    return difference;
}

// Information fields that writers take as tag items: MP4's encoder and codec items, which a
// removal of tags keeps.
constexpr const char* kInfoTagItems[] = {"tool", "cdec"};
// Information fields that the items of a tag carry beside the fields: the languages of ID3v2
// comments (a line per comment, with its description and text), the means of MP4 freeform items
// (a line per item, with its name) and the time of an ID3v2.3 date (its TIME frame's "HHMM"). A
// writer takes the first line that fits an item.
constexpr char kInfoCommentLanguages[] = "id3v2_comment_languages";
constexpr char kInfoFreeformMeans[] = "mp4_freeform_means";
constexpr char kInfoDateTime[] = "id3v2_time";

// The lines of `first`, then those of `then`.
std::string joinedLines(const std::string& first, const std::string& then) {
    return first.empty() ? then : then.empty() ? first : first + '\n' + then;
}

// The line of the freeform item `name` ("name", a tab, the mean); empty when none.
std::string meanLine(const meta_data::IMetaData_v2& record, const std::string& name) {
    const std::string lines = record.InfoGet(kInfoFreeformMeans);
    for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', start), lines.size());
        const std::string line = lines.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos && namesEqual(line.substr(0, tab), name))
            return line;
        start = end + 1;
    }
    return {};
}

// A field that comes back from `source` brings along what its item carries beside it there: the
// mean of its freeform item (behind those of the items the target holds), and for the year and
// the day of a date their time, unless the target has a time of its own.
void addItemInfoOf(meta_data::IMetaData_v2& target, const meta_data::IMetaData_v2& source,
                   const std::string& name) {
    const std::string line = meanLine(source, name);
    if (!line.empty() && meanLine(target, name).empty())
        target.InfoSet(kInfoFreeformMeans,
                       joinedLines(target.InfoGet(kInfoFreeformMeans), line).c_str());
    const std::string time = source.InfoGet(kInfoDateTime);
    if ((namesEqual(name, "YEAR") || namesEqual(name, "DATE")) && !time.empty() &&
        !target.InfoExists(kInfoDateTime))
        target.InfoSet(kInfoDateTime, time.c_str());
}

// Answers whether anything changed.
bool replayInfo(meta_data::IMetaData_v2& target, const meta_data::IMetaData_v2& from,
                const meta_data::IMetaData_v2& to) {
    bool changed = false;
    for (const char* name : kInfoTagItems) {
        const std::string value = to.InfoGet(name);
        if (value == from.InfoGet(name))
            continue;
        if (value.empty())
            target.InfoRemove(name);
        else
            target.InfoSet(name, value.c_str());
        changed = true;
    }
    // The lines of `to` first: they are those of the items another program wrote.
    for (const char* name : {kInfoCommentLanguages, kInfoFreeformMeans}) {
        const std::string lines = to.InfoGet(name);
        if (lines.empty() || lines == from.InfoGet(name))
            continue;
        target.InfoSet(name, joinedLines(lines, target.InfoGet(name)).c_str());
        changed = true;
    }
    return changed;
}

}  // namespace

namespace vlrecordchanges {

Reverted revertWrite(const CVLMetaData& before, const CVLMetaData& after, const CVLMetaData& now,
                     CVLMetaDataStore& store) {
    Reverted result{copyOf(now), false, {}};
    meta_data::IMetaData_v2& target = *result.record.cpp();
    const meta_data::IMetaData_v2& was = *before.cpp();
    const meta_data::IMetaData_v2& wrote = *after.cpp();
    const Difference difference = between(before, after);
    for (const std::string& name : difference.fields) {
        if (valuesOf(target, name) != valuesOf(wrote, name)) {
            result.leftAlone.push_back(name);
            continue;
        }
        vlfields::setValuesInPlace(result.record, name, valuesOf(was, name));
        addItemInfoOf(target, was, name);
        result.changesFile = true;
    }
    if (difference.covers) {
        bool leftAlone = false;
        const auto wroteKeys = coverKeys(wrote);
        const auto wasKeys = coverKeys(was);
        if (coverKeys(target) == wroteKeys) {
            result.record.copyCovers(before);  // untouched since: back in their old order
            result.changesFile = true;
        } else if (moveItems(minus(wroteKeys, wasKeys), minus(wasKeys, wroteKeys), wasKeys,
                             coverKeys(target), coverOps(target, was, *store.cpp()), leftAlone)) {
            result.changesFile = true;
        }
        if (leftAlone)
            result.leftAlone.emplace_back("covers");
    }
    if (difference.binaries) {
        bool leftAlone = false;
        const auto wroteKeys = binaryKeys(wrote);
        const auto wasKeys = binaryKeys(was);
        if (binaryKeys(target) == wroteKeys) {
            result.record.copyBinaries(before);
            result.changesFile = true;
        } else if (moveItems(minus(wroteKeys, wasKeys), minus(wasKeys, wroteKeys), wasKeys,
                             binaryKeys(target), binaryOps(target, was, *store.cpp()), leftAlone)) {
            result.changesFile = true;
        }
        if (leftAlone)
            result.leftAlone.emplace_back("binary items");
    }
    return result;
}

Reverted restoreRemoved(const CVLMetaData& removed, const CVLMetaData& left, const CVLMetaData& now,
                        CVLMetaDataStore& store) {
    Reverted result{copyOf(now), false, {}};
    meta_data::IMetaData_v2& target = *result.record.cpp();
    const meta_data::IMetaData_v2& was = *removed.cpp();
    for (const std::string& name : namesOf(was)) {
        if (left.cpp()->MetaExists(name.c_str()))
            continue;
        if (target.MetaExists(name.c_str())) {
            if (valuesOf(target, name) != valuesOf(was, name))
                result.leftAlone.push_back(name);
            continue;
        }
        vlfields::setValuesInPlace(result.record, name, valuesOf(was, name));
        addItemInfoOf(target, was, name);
        result.changesFile = true;
    }
    bool leftAlone = false;
    const auto wasCovers = coverKeys(was);
    if (moveItems<CoverKey>({}, wasCovers, wasCovers, coverKeys(target),
                            coverOps(target, was, *store.cpp()), leftAlone))
        result.changesFile = true;
    const auto wasBinaries = binaryKeys(was);
    if (moveItems<BinaryKey>({}, wasBinaries, wasBinaries, binaryKeys(target),
                             binaryOps(target, was, *store.cpp()), leftAlone))
        result.changesFile = true;
    return result;
}

void rebaseItemInfo(CVLMetaData& target, const CVLMetaData& current) {
    meta_data::IMetaData_v2& record = *target.cpp();
    const meta_data::IMetaData_v2& now = *current.cpp();
    const std::string means =
        joinedLines(now.InfoGet(kInfoFreeformMeans), record.InfoGet(kInfoFreeformMeans));
    if (!means.empty())
        record.InfoSet(kInfoFreeformMeans, means.c_str());
    if (now.InfoExists(kInfoDateTime))
        record.InfoSet(kInfoDateTime, now.InfoGet(kInfoDateTime));
    else
        record.InfoRemove(kInfoDateTime);
}

Reverted replayChanges(const CVLMetaData& base, const CVLMetaData& from, const CVLMetaData& to) {
    Reverted result{copyOf(base), false, {}};
    const Difference difference = between(from, to);
    for (const std::string& name : difference.fields)
        vlfields::setValuesInPlace(result.record, name, valuesOf(*to.cpp(), name));
    if (difference.covers)
        result.record.copyCovers(to);
    if (difference.binaries)
        result.record.copyBinaries(to);
    const bool infoChanged = replayInfo(*result.record.cpp(), *from.cpp(), *to.cpp());
    result.changesFile =
        !difference.fields.empty() || difference.covers || difference.binaries || infoChanged;
    return result;
}

bool sameCovers(const CVLMetaData& a, const CVLMetaData& b) {
    if (a.metaGetCoverCount() != b.metaGetCoverCount())
        return false;
    for (std::uint64_t i = 0; i < a.metaGetCoverCount(); ++i) {
        const CVLMetaDataCover x = a.metaGetCover(i);
        const CVLMetaDataCover y = b.metaGetCover(i);
        if (x.MD5() != y.MD5() || x.Type() != y.Type() || x.Description() != y.Description() ||
            x.Mimetype() != y.Mimetype())
            return false;
    }
    return true;
}

}  // namespace vlrecordchanges
