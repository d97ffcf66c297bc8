// Field edits of records the caller owns, the combined record of a multiple selection, and the
// filter.
#include <algorithm>
#include <limits>

#include "base/vl_bridge_qt.h"
#include "model/vl_field_values.h"
#include "model/vl_metadata_service.h"
#include "model/vl_model_log.h"
#include "model/vl_parallel.h"
#include "settings/vl_tag_panel_placeholders.h"

namespace {

// Appends each piece of the text split at the separator (empty pieces included) as a value.
void addSplitValues(CVLMetaData& meta, const QString& field, const QString& text) {
    // QString::split keeps empty parts here, so an empty text still adds one empty value to the
    // field.
    for (const QString& piece : text.split(VLMetadataService::multipleFieldsSeparator()))
        vlbridge::metaAdd(meta, field, piece);
}

// Collects the field's values in enumeration order, keeping an absent value as an empty optional
// so that it counts in the size and find comparisons of mergeInto.
std::vector<std::optional<std::string>> valuesOf(const CVLMetaData& meta, std::uint64_t field) {
    std::vector<std::optional<std::string>> values;
    const std::uint64_t count = meta.metaEnumValueCount(field);
    values.reserve(count);
    for (std::uint64_t j = 0; j < count; ++j) values.push_back(meta.metaEnumValue(field, j));
    return values;
}

// Merges one more record into the combined record: every field that differs becomes the keep
// marker.
void mergeInto(CVLMetaData& combined, const CVLMetaData& meta) {
    const std::string keep = vlbridge::toEngine(keepPlaceholder());
    // A field the combined record has but this record lacks is no longer shared by the selection,
    // so its values become the single keep marker.
    for (std::uint64_t i = 0; i < combined.metaGetCount(); ++i) {
        const auto name = combined.metaEnumName(i);
        if (name && !meta.metaExists(*name))
            combined.metaReplaceValues(i, keep);
    }
    for (std::uint64_t i = 0; i < meta.metaGetCount(); ++i) {
        const auto name = meta.metaEnumName(i);
        if (!name)
            continue;
        const std::uint64_t field = combined.metaFind(*name);
        // A name that metaFind cannot locate gives the largest uint64 value: the field exists only
        // in this record, so it is added already marked as kept.
        if (field == std::numeric_limits<std::uint64_t>::max()) {
            combined.metaSet(*name, keep);
            continue;
        }
        const auto theirs = valuesOf(meta, i);
        const auto ours = valuesOf(combined, field);
        if (theirs.size() != ours.size()) {
            combined.metaSet(*name, keep);
            continue;
        }
        // Order is ignored: with equal sizes, values a, b in one record and b, a in the other
        // count as the same field and stay unchanged.
        for (const auto& value : theirs) {
            if (std::find(ours.begin(), ours.end(), value) == ours.end()) {
                combined.metaSet(*name, keep);
                break;
            }
        }
    }
}

}  // namespace

void VLMetadataService::setValue(CVLMetaData& meta, const QString& field, const QString& value,
                                 bool keepEmpty) {
    // Clearing first drops every old value, so an empty value without keepEmpty leaves the field
    // absent rather than holding one empty value.
    vlbridge::metaRemoveField(meta, field);
    if (value.isEmpty() && !keepEmpty)
        return;
    addSplitValues(meta, field, value);
}

void VLMetadataService::applyChanges(const CVLMetaData& edited, const CVLMetaData& original,
                                     CVLMetaData& target, bool mergeCovers) {
    // The result starts as the original, so a field the edit does not mention, has no values for,
    // or marks as kept keeps the original's values.
    target.copyMeta(original);
    const QString& separator = multipleFieldsSeparator();
    for (std::uint64_t i = 0; i < edited.metaGetCount(); ++i) {
        const auto name = edited.metaEnumName(i);
        if (!name || edited.metaEnumValueCount(i) == 0)
            continue;
        const QString field = vlbridge::fromEngine(*name);
        // Only the first value is tested: a keep or blank placeholder there decides the whole
        // field, whatever follows it.
        const QString first = vlbridge::fromEngine(edited.metaEnumValue(i, 0));
        if (first == keepPlaceholder())
            continue;  // the original's field, as `target` has it
        std::vector<std::string> values;
        const QString text = first.isEmpty() || first == blankPlaceholder()
                                 ? QString()
                                 : vlbridge::metaFormat(edited, field, separator);
        if (!text.isEmpty()) {
            for (const QString& piece : text.split(separator))
                values.push_back(vlbridge::toEngine(piece));
        }
        vlfields::setValuesInPlace(target, *name, values);
    }
    target.copyCovers(mergeCovers ? edited : original);
    // Binary items (an APE binary value, an ID3v2 UFID that is no text) are no edit's to drop.
    target.copyBinaries(original);
}

CVLMetaData VLMetadataService::combinedMeta(const VLRowSet& rows) const {
    // One snapshot serves the whole loop, so rows published meanwhile do not mix into the combined
    // record.
    const auto current = snapshot();
    CVLMetaData combined;
    bool first = true;
    for (const std::int64_t row : rows) {
        const auto meta = current->visibleMeta(row);
        if (!meta) {
            qCInfo(vlModelLog, "VLMetadataService: Cannot access meta item at index %lld",
                   static_cast<long long>(row));
            continue;
        }
        if (first) {
            // The first readable row seeds the record; merging it into its own copy changes
            // nothing, because every field matches.
            combined.copy(*meta);
            first = false;
        }
        mergeInto(combined, *meta);
    }
    combined.metaSort();
    return combined;
}

void VLMetadataService::filter(const std::optional<QString>& expression) {
    {
        const WriteLock lock(*this);
        VLModelSnapshot next = copyOfCurrent();
        next.isFiltered = false;
        next.filterString.reset();
        next.metadatasFiltered.clear();
        next.filePathsToModelIndexesFiltered.clear();
        publish(std::move(next));
    }
    if (!expression || expression->isEmpty())
        return;

    std::shared_ptr<const VLRecordFilterParser> parser;
    {
        // The parser is copied under the settings mutex, so parsing holds neither that mutex nor
        // the write lock.
        const std::lock_guard lock(settingsMutex_);
        parser = filterParser_;
    }
    const std::unique_ptr<const VLRecordFilter> recordFilter =
        parser ? parser->parse(*expression) : nullptr;
    if (!recordFilter)
        return;

    const WriteLock lock(*this);
    VLModelSnapshot next = copyOfCurrent();
    // Another filter may have been applied while this one was parsed: start from none.
    next.metadatasFiltered.clear();
    // char rather than bool: std::vector<bool> packs bits, so parallel writes to neighbouring
    // elements would touch the same byte.
    std::vector<char> matches(next.metadatas.size(), 0);
    vlparallel::forEachInOrder(
        matches.size(), vlparallel::threadCount(0, matches.size() / 256 + 1), nullptr,
        [&](std::size_t i, int) { matches[i] = recordFilter->matches(next.metadatas[i]); });
    // Gathering the matches afterwards in index order keeps the filtered list in model order,
    // however the threads ran.
    for (std::size_t i = 0; i < matches.size(); ++i) {
        if (matches[i])
            next.metadatasFiltered.push_back(next.metadatas[i]);
    }
    next.isFiltered = true;
    next.filterString = *expression;
    next.rebuildFilteredPathIndex();
    publish(std::move(next));
}
