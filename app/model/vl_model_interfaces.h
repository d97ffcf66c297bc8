// What the model needs from subsystems built on top of it, as small interfaces: the filter
// language, the cover adjustment of the actions and the covers of copied tags. The subsystems
// that own them install their implementations; without one the model does without (no filter
// matches anything, no cover is adjusted, no payload survives a clear).
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "settings/vl_cover_type.h"

// A parsed filter expression: whether one file's record matches it. Called from several threads
// at once.
class VLRecordFilter {
public:
    virtual ~VLRecordFilter() = default;
    virtual bool matches(const CVLMetaData& meta) const = 0;
};

// Parses a whole filter expression as a top-level expression.
class VLRecordFilterParser {
public:
    virtual ~VLRecordFilterParser() = default;
    // Nothing when the expression does not parse.
    virtual std::unique_ptr<const VLRecordFilter> parse(const QString& expression) const = 0;
};

// The cover adjustment of the actions (resize, re-encode): replaces covers of the record with
// adjusted ones whose payloads it pools in the store; covers it cannot adjust stay as they are.
// Answers how many covers it replaced.
class VLCoverAdjuster {
public:
    virtual ~VLCoverAdjuster() = default;
    virtual quint64 adjustCovers(CVLMetaData& meta, CVLMetaDataStore& store) const = 0;
};

// The pooled payloads of the covers of tags the user has copied and not yet pasted, looked up in
// the given store; payloads the store does not hold are left out.
class VLPastedCoversSource {
public:
    virtual ~VLPastedCoversSource() = default;
    virtual std::vector<CVLMetaDataCoverData> coverDataOfPastedMetas(
        const CVLMetaDataStore& store) const = 0;
};

// Cover changes the tag panel made for a multiple selection whose covers differ, to be applied
// to every file of one save. Each part applies only when present.
struct VLCoverSettings {
    std::optional<VLCoverType> type;
    std::optional<QString> description;
    std::shared_ptr<const VLCoverAdjuster> adjustAction;

    bool isEmpty() const { return !type && !description && !adjustAction; }
    // Sets the type and the description of every cover of the record, then runs the adjustment.
    void applyTo(CVLMetaData& meta, CVLMetaDataStore& store) const;
};
