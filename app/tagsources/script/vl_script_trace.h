// The debug trace of script runs: files in the tag-sources folder that a run appends to. A
// script names the file, so the name is confined to that folder and a trace never replaces or
// follows anything: it appends to a regular file or makes a new one, and stops growing at
// kMaxTraceBytes.
#pragma once

#include <QByteArray>
#include <QString>

#include "base/vl_localized_error.h"

// A trace file that could not be opened or written: its path, ": " and the system's message.
class VLScriptFileError : public VLLocalizedError {
public:
    VLScriptFileError(QString path, QString message)
        : path_(std::move(path)), message_(std::move(message)) {}
    const QString& path() const { return path_; }
    QString localizedDescription() const override {
        return path_ + QStringLiteral(": ") + message_;
    }

private:
    QString path_;
    QString message_;
};

namespace vlscripttrace {

constexpr qint64 kMaxTraceBytes = qint64(8) << 20;

// The file name a "debug" command's name gives: its last non-empty path component, or the
// default name "debug-<date>_<time>" when that is empty, ".", ".." or holds NUL; ".log" is
// appended unless the name ends in it.
QString fileName(const QString& requested);

// Appends the bytes to the file, creating it when missing. Symbolic links and anything but a
// regular file are refused; a file that would grow beyond kMaxTraceBytes is left as it is.
// Throws VLScriptFileError.
void append(const QString& path, const QByteArray& bytes);

}  // namespace vlscripttrace
