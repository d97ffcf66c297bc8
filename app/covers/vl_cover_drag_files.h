// Files of covers dragged out of the cover view. A drag on Linux carries a URL, so the cover is
// first written as a file: into a private folder (mode 0700) below the temporary folder, one
// subfolder per drag so that two drags of covers with the same name never touch each other's
// file. The folder and everything in it are removed when the object goes (the shared one at exit).
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <optional>

class VLCoverDragFiles {
public:
    // The program's instance, removed at exit.
    static VLCoverDragFiles& shared();

    // A private folder below `parentFolder`, made on first use.
    explicit VLCoverDragFiles(const QString& parentFolder);
    ~VLCoverDragFiles();
    VLCoverDragFiles(const VLCoverDragFiles&) = delete;
    VLCoverDragFiles& operator=(const VLCoverDragFiles&) = delete;

    // Writes the bytes to a new file of that name (no folder parts) and answers its path; on
    // failure nothing is left behind and `error` (when given) says why.
    std::optional<QString> write(const QByteArray& data, const QString& fileName,
                                 QString* error = nullptr);
    // The private folder; empty before the first write.
    QString folderPath() const;

private:
    QString parentFolder_;
    mutable std::mutex mutex_;
    std::unique_ptr<QTemporaryDir> folder_;
};
