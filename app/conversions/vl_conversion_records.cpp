/*
 * Builds the paired record lists a tag write needs, from one of three sources: a parse of the file
 * path, a format string evaluated per file, or parsed text lines. Each builder walks the targets
 * in order and adds a diagnostic line for any target without a record. For every other target it
 * hands the target's record and the new fields to addChanges. addChanges appends the original to
 * metas and the merged result to metasWrite. The two lists therefore keep equal length and match
 * index by index. They do not line up with the targets, since a skipped target leaves no entry.
 */
#include "conversions/vl_conversion_records.h"

#include <QHash>

#include "base/vl_bridge_qt.h"
#include "format/vl_converter_service.h"
#include "format/vl_formatter_service.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_error_service.h"

namespace {

void addChanges(VLConversionRecords& records, const CVLMetaData& changes,
                const CVLMetaData& original) {
    CVLMetaData merged;
    // The merge goes into a fresh record, so the original pushed to metas stays as the model holds
    // it.
    VLMetadataService::applyChanges(changes, original, merged, false);
    records.metas.push_back(original);
    records.metasWrite.push_back(merged);
}

QString lowered(const std::optional<std::string>& text) {
    // The optional is dereferenced unchecked: callers pass only values they have already tested as
    // present and non-empty. Lower-casing makes path and name lookups ignore case.
    return QString::fromStdString(*text).toLower();
}

}  // namespace

QString missingRecordLine(std::int64_t row) {
    return QStringLiteral("Cannot access metadata item at %1, not writing tag to file.").arg(row);
}

VLConversionRecords filenameToTagRecords(const std::vector<VLConversionTarget>& targets,
                                         const QString& format, const VLErrorService& errors) {
    const VLConverterService& converter = VLConverterService::shared();
    return filenameToTagRecords(
        targets, format, errors,
        [&converter](const QString& filePath, const QString& format, CVLMetaData& meta) {
            // The last argument true asks the converter to append to the record, as
            // VLFilenameParser describes.
            converter.setTagsFromFilename(filePath, format, meta, true);
        });
}

VLConversionRecords filenameToTagRecords(const std::vector<VLConversionTarget>& targets,
                                         const QString& format, const VLErrorService& errors,
                                         const VLFilenameParser& parse) {
    VLConversionRecords records;
    for (const VLConversionTarget& target : targets) {
        if (!target.meta) {
            // A target without a record adds a diagnostic line and nothing to either list.
            records.diagnostics.append(missingRecordLine(target.row));
            continue;
        }
        const QString path = vlbridge::infoGetFilepath(*target.meta);
        CVLMetaData parsed;
        try {
            parse(path, format, parsed);
        } catch (const std::exception& error) {
            // A failed parse is logged and that file is dropped; the loop goes on, so one bad name
            // does not stop the batch.
            errors.logError(VLError::from(error));
            continue;
        }
        addChanges(records, parsed, *target.meta);
    }
    return records;
}

VLConversionRecords tagToTagRecords(const std::vector<VLConversionTarget>& targets,
                                    const QString& format, const QString& field) {
    const VLFormatterService& formatter = VLFormatterService::shared();
    // The index k and the total count every target, skipped ones included. With three targets the
    // second is numbered 1 of 3, even when the first had no record.
    const std::int64_t total = std::int64_t(targets.size());
    VLConversionRecords records;
    for (std::int64_t k = 0; k < total; ++k) {
        const VLConversionTarget& target = targets[std::size_t(k)];
        if (!target.meta) {
            records.diagnostics.append(missingRecordLine(target.row));
            continue;
        }
        const QString value =
            formatter.format(format, *target.meta, VLFormatterService::dynamicInfo(k, total));
        CVLMetaData changes;
        // changes holds only this one field, so the merge leaves every other field of the original
        // as it was.
        VLMetadataService::setValue(changes, field, value);
        addChanges(records, changes, *target.meta);
    }
    return records;
}

VLConversionRecords textToTagRecords(const std::vector<VLConversionTarget>& targets,
                                     const std::vector<CVLMetaData>& lines) {
    QHash<QString, std::size_t> lineOfPath;
    bool matchByName = false;
    // The first pass indexes lines by lower-cased path; a line without a path is not indexed and
    // can only be reached by position.
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const std::optional<std::string> path = lines[j].infoGetFilepath();
        if (!path || path->empty())
            continue;
        const std::optional<std::string> name = lines[j].infoGetFilename();
        // A line whose file name equals its path has no folder part. One such line is enough to
        // switch every lookup to file names.
        if (name && *name == *path)
            matchByName = true;
        // insert replaces an earlier entry with the same key, so of two lines naming one file the
        // later wins.
        lineOfPath.insert(lowered(path), j);
    }

    VLConversionRecords records;
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const VLConversionTarget& target = targets[k];
        if (!target.meta) {
            records.diagnostics.append(missingRecordLine(target.row));
            continue;
        }
        std::optional<std::size_t> line;
        // With no indexed line at all, target k takes line k. Targets beyond the last line get
        // nothing.
        if (lineOfPath.isEmpty()) {
            if (k < lines.size())
                line = k;
        } else {
            const std::optional<std::string> path = target.meta->infoGetFilepath();
            const std::optional<std::string> name = target.meta->infoGetFilename();
            if (path && name) {
                const auto found =
                    lineOfPath.constFind(matchByName ? lowered(name) : lowered(path));
                if (found != lineOfPath.constEnd())
                    line = found.value();
            }
        }
        // A target with no matching line is left out of both lists, with no diagnostic.
        if (line)
            addChanges(records, lines[*line], *target.meta);
    }
    return records;
}
