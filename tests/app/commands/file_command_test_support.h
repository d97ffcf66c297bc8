// Shared pieces of the copy, move and rename command tests: a command test with a bookmark
// service over the test's settings, a recording sheet, and the rows each run reported.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "app/commands/command_test_support.h"
#include "app/platform/file_operations_test_support.h"
#include "platform/vl_file_bookmark_service.h"
#include "support/temp_folder.h"

namespace vlcommandtest {

class FileCommandTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        bookmarks_ = std::make_unique<VLFileBookmarkService>(preferences());
    }

    // The completion of the copy and move commands: counts the run, keeps its rows.
    std::function<void(const VLRowSet&)> recordRows() {
        return [this](const VLRowSet& rows) {
            reported_.push_back(rows);
            ++completions_;
        };
    }

    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static bool existsAt(const QString& path) { return vlfileops::exists(path); }
    // The names in a folder, sorted; hidden ones included.
    static QStringList namesIn(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    QString folderPath(const QString& relative) {
        QDir().mkpath(path(relative));
        return path(relative);
    }
    // The path the model's record of the row holds.
    QString pathOfRow(std::int64_t row) {
        const auto meta = service().meta(row);
        return meta ? vlbridge::infoGetFilepath(*meta) : QString();
    }

    std::shared_ptr<RecordingSheet> sheet_ = std::make_shared<RecordingSheet>();
    std::unique_ptr<VLFileBookmarkService> bookmarks_;
    std::vector<VLRowSet> reported_;
};

}  // namespace vlcommandtest
