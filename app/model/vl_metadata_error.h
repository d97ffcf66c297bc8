// The model's failures of an engine call on one file. A file that cannot even be opened is
// reported with the platform's error instead (std::filesystem::filesystem_error, carrying errno
// and the path).
#pragma once

#include <QString>
#include <stdexcept>

#include "base/vl_described_error.h"

class VLMetadataError : public std::runtime_error, public VLDescribedError {
public:
    enum class Code { cannotRead, cannotWrite, cannotRemove, renamedOrReplaced };

    VLMetadataError(Code code, QString filePath);

    Code code() const { return code_; }
    const QString& filePath() const { return filePath_; }
    // "Cannot write tags to file "a.mp3" in folder "Music"", localised: the file's name and the
    // name of the folder that holds it.
    QString errorDescription() const;

    QString localizedDescription() const override { return errorDescription(); }
    // "VLMetadataError.cannotWrite(path: "/Music/a.mp3")", for the log.
    QString fullDescription() const override;

private:
    Code code_;
    QString filePath_;
};
