// Reads the text file of a text-to-tag conversion, for the dialog's preview and for the import.
//
// Only regular files are read: a FIFO, a device or a folder is refused without being waited on.
// The text is UTF-8, or UTF-16 or UTF-32 marked by a byte-order mark, else whatever ICU detects;
// bytes that do not decode, and text holding NUL characters, are not text.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

#include "base/vl_described_error.h"

// A text file that could not be read as text.
class VLTextFileError : public std::runtime_error, public VLDescribedError {
public:
    enum class Code { notARegularFile, unreadable, undecodable };
    VLTextFileError(Code code, QString path, QString detail = {});

    Code code() const { return code_; }
    const QString& path() const { return path_; }
    QString localizedDescription() const override;
    QString fullDescription() const override;

private:
    Code code_;
    QString path_;
    QString detail_;
};

// The bytes a preview reads at most.
inline constexpr qsizetype kTextPreviewLimit = 1024 * 1024;

// The whole file as text; a file longer than maxBytes (when not negative) is unreadable. Throws
// VLTextFileError.
QString readTextFile(const QString& path, qsizetype maxBytes = -1);
// The file's first line, read no further than its first line break within the first
// kTextPreviewLimit bytes (else those bytes, cut at a character boundary); nothing when the
// file cannot be read as text, with the reason in `error` when one is given.
std::optional<QString> readTextPreview(const QString& path,
                                       std::optional<VLTextFileError>* error = nullptr);

// The bytes as text by the rules above; `complete` false when the bytes may end inside a
// character, which is then left out. Nothing when they do not decode.
std::optional<QString> decodeText(const QByteArray& bytes, bool complete = true);
