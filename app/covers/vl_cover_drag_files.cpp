/*
 * Writes dragged cover bytes as files below one private temporary folder, which write() creates on
 * first use under a mutex. Each write makes its own drag-XXXXXX subfolder, so equal file names
 * never collide. On failure the subfolder goes away with its QTemporaryDir; on success it is kept
 * until the private folder is removed along with the object.
 */
#include "covers/vl_cover_drag_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// A function-local static is made on first call, thread-safely, and destroyed at exit, which
// removes the folder.
VLCoverDragFiles& VLCoverDragFiles::shared() {
    static VLCoverDragFiles files(QDir::tempPath());
    return files;
}

VLCoverDragFiles::VLCoverDragFiles(const QString& parentFolder) : parentFolder_(parentFolder) {}

VLCoverDragFiles::~VLCoverDragFiles() = default;

QString VLCoverDragFiles::folderPath() const {
    const std::lock_guard lock(mutex_);
    return folder_ ? folder_->path() : QString();
}

std::optional<QString> VLCoverDragFiles::write(const QByteArray& data, const QString& fileName,
                                               QString* error) {
    const auto fail = [error](const QString& reason) -> std::optional<QString> {
        if (error != nullptr)
            *error = reason;
        return std::nullopt;
    };
    // Refuses names that would reach outside the drag subfolder or name a folder, such as "a/b" or
    // "..".
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName == u"." || fileName == u"..")
        return fail(QStringLiteral("Invalid file name"));

    const std::lock_guard lock(mutex_);
    if (!folder_) {
        // QTemporaryDir creates its folder with mode 0700.
        auto folder = std::make_unique<QTemporaryDir>(parentFolder_ +
                                                      QStringLiteral("/velora-covers-XXXXXX"));
        if (!folder->isValid())
            return fail(folder->errorString());
        folder_ = std::move(folder);
    }
    // Each call gets a fresh subfolder with a unique name.
    QTemporaryDir drag(folder_->path() + QStringLiteral("/drag-XXXXXX"));
    if (!drag.isValid())
        return fail(drag.errorString());
    const QString path = drag.filePath(fileName);
    QFile file(path);
    // NewOnly fails if the file already exists, and a short write is caught by comparing the count
    // with data.size().
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(data) != data.size() ||
        !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        return fail(reason);  // the drag folder goes with `drag`
    }
    file.close();
    // close() can still fail to write buffered bytes, so the error is checked afterwards.
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    // Without this, the subfolder and its new file would be deleted when drag goes out of scope.
    drag.setAutoRemove(false);  // kept until the private folder goes
    return path;
}
