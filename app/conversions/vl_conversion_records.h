// The records a conversion writes: for each target file the model's record (`metas`) and the
// record to write (`metasWrite`), built from the file name, from a format string evaluated
// against the file's tags, or from lines of text. The hub starts one WriteTagsCommand with them.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"

class VLErrorService;

// A target row and the model's record at it; none when the row lies beyond the model's list.
struct VLConversionTarget {
    std::int64_t row = 0;
    std::optional<CVLMetaData> meta;
};

struct VLConversionRecords {
    std::vector<CVLMetaData> metas;
    std::vector<CVLMetaData> metasWrite;
    // The lines for the standard output, one per row left out for want of a record.
    QStringList diagnostics;
};

// The line for a target row without a record.
QString missingRecordLine(std::int64_t row);

// Fields parsed from each file's path by the format (appending). A file whose parse throws is
// logged through `errors` and left out; a name that does not match writes the record unchanged.
VLConversionRecords filenameToTagRecords(const std::vector<VLConversionTarget>& targets,
                                         const QString& format, const VLErrorService& errors);

// Parses a file's path by the format into the record, as VLConverterService::setTagsFromFilename
// does with appending.
using VLFilenameParser =
    std::function<void(const QString& filePath, const QString& format, CVLMetaData& meta)>;
// The same with the parser given.
VLConversionRecords filenameToTagRecords(const std::vector<VLConversionTarget>& targets,
                                         const QString& format, const VLErrorService& errors,
                                         const VLFilenameParser& parse);

// The field set to the format evaluated for each file, numbered by its position among the
// targets (left-out rows counted) of all targets. An empty result leaves the field as it is.
VLConversionRecords tagToTagRecords(const std::vector<VLConversionTarget>& targets,
                                    const QString& format, const QString& field);

// The parsed lines given to the files: by position when no line names a file; otherwise by file
// path without regard to case, or by file name alone once any line names a file without its
// folder. A later line naming the same file wins; a file without a line is left out.
VLConversionRecords textToTagRecords(const std::vector<VLConversionTarget>& targets,
                                     const std::vector<CVLMetaData>& lines);
