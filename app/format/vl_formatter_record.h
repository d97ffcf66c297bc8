// What the format-string evaluator reads of a file's tag record: the values of tag fields and
// the texts of information fields, names matched without regard to the case of ASCII letters.
// Every answer is the empty text when the field or value is absent or is no valid text.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "bridge/cvl_metadata.h"

class VLFormatterRecord {
public:
    virtual ~VLFormatterRecord() = default;

    // Value `index` (from 0) of the first tag field of that name (UTF-8).
    virtual QString metaGet(const std::string& name, std::uint64_t index) const = 0;
    // All values of the first tag field of that name, joined by the separator.
    virtual QString metaFormat(const std::string& name, const QString& separator) const = 0;
    // The named information field.
    virtual QString infoGet(const std::string& name) const = 0;
};

// The evaluator's view of an engine record, through the bridge. Holds the record by reference.
class VLMetaDataRecord final : public VLFormatterRecord {
public:
    explicit VLMetaDataRecord(const CVLMetaData& meta) : meta_(meta) {}

    QString metaGet(const std::string& name, std::uint64_t index) const override;
    QString metaFormat(const std::string& name, const QString& separator) const override;
    QString infoGet(const std::string& name) const override;

private:
    const CVLMetaData& meta_;
};
