// The model's failures of an engine call on one file. A file that cannot even be opened is
// reported with the platform's error instead (std::filesystem::filesystem_error, carrying errno
// and the path).
#pragma once

#include <QString>
#include <stdexcept>

#include "base/vl_described_error.h"

struct CVLUnwritableNumber;

class VLMetadataError : public std::runtime_error, public VLDescribedError {
public:
    enum class Code { cannotRead, cannotWrite, cannotRemove, renamedOrReplaced };

    // `cause`: why the system refused, named after the file ("No space left on device").
    VLMetadataError(Code code, QString filePath, QString cause = {});
    // A write or removal that failed, with the cause the engine noted (see TakeWriteFailure) or
    // else the one the system tells now (none when it tells nothing; see vlfile::writeRefusal);
    // when the engine kept the file's new version (the file gone from its place, or holding part
    // of it), where that version lies, and what the user can do.
    static VLMetadataError refused(Code code, const QString& filePath);
    // A write refused because the file cannot hold a field of that name (see vlfieldnames):
    // the cause names the field, the suggestion says why and what the user can do.
    static VLMetadataError unwritableFieldName(const QString& filePath, const QString& name);

    // A write refused because the file cannot hold a number (an MP4 file's integer items hold
    // numbers of a fixed width, such as 0 to 65535): the cause names the field, the number and
    // the limit it passes, the suggestion the range the file holds.
    static VLMetadataError unwritableNumber(const QString& filePath,
                                            const CVLUnwritableNumber& number);

    Code code() const { return code_; }
    const QString& filePath() const { return filePath_; }
    const QString& cause() const { return cause_; }
    // "Cannot write tags to file "a.mp3" in folder "Music"", localised: the file's name and the
    // name of the folder that holds it; with a cause, it follows the file's name: "Cannot write
    // tags to file "a.mp3" (No space left on device) in folder "Music"".
    QString errorDescription() const;

    QString localizedDescription() const override { return errorDescription(); }
    QString recoverySuggestion() const override { return recoverySuggestion_; }
    QString recoverySuggestionWithSkip() const override { return recoverySuggestionWithSkip_; }
    // "VLMetadataError.cannotWrite(path: "/Music/a.mp3")", for the log.
    QString fullDescription() const override;

private:
    Code code_;
    QString filePath_;
    QString cause_;
    QString recoverySuggestion_;
    QString recoverySuggestionWithSkip_;
};
