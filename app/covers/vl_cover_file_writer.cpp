#include "covers/vl_cover_file_writer.h"

#include <QSaveFile>

std::optional<QString> writeCoverFile(const QString& path, const QByteArray& data) {
    QSaveFile file(path);
    // commit() does not notice when flushing the last buffered bytes fails (a full disk) and
    // would rename a short file over the target: flush first and look at the error.
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush() &&
        file.error() == QFileDevice::NoError && file.commit())
        return std::nullopt;
    const QString reason = file.errorString();
    file.cancelWriting();
    return reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
}
