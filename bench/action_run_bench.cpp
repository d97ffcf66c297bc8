// Running an action group over many loaded files with ActionGroupsCommand, as the Actions menu
// does (one run on its own queue, progress posted to the main thread):
// - a group whose actions change nothing: no file may be opened (counted with inotify on the
//   folder); aim at least 5,000 files per second;
// - a group that sets TITLE on every file, against a save of the same titles through
//   WriteTagsCommand (its records to write made and the command made and run); aim under 10 %
//   more time than the save.
//
//   build-bench/bin/action_run_bench [--count N] [--runs R] [--fixture NAME]
//
// N copies (default 1,000) of a fixture (default mp3-id3v24.mp3) in a private temporary folder,
// loaded into a model. Each figure is the best of R passes (default 3) of wall-clock time; the
// machine's load average is printed with them.
#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUndoStack>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "actionrun/vl_action_commands.h"
#include "actions/vl_actions.h"
#include "base/vl_bridge_qt.h"
#include "bench_support.h"
#include "commands/vl_write_tags_command.h"
#include "model/vl_metadata_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"

namespace {

// Counts the files opened in a folder while it lives.
class OpenCounter {
public:
    explicit OpenCounter(const QString& folder) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenCounter() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Opens since the last call; -1 when inotify is not available.
    long take() {
        if (fd_ < 0)
            return -1;
        long opens = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return opens;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++opens;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_ = -1;
};

std::shared_ptr<VLActionGroupsNode> titleGroup(const QString& format) {
    auto action = std::make_shared<VLActionFormatTagField>();
    action->field = QStringLiteral("TITLE");
    action->format = format;
    auto group = std::make_shared<VLActionGroupsNode>();
    group->type = VLActionGroupsNodeType::action;
    group->title = QStringLiteral("Bench");
    group->actions.push_back(action->codable());
    return group;
}

// The title every file gets in a pass: the same width each time, so that writes fit in place.
QString passTitle(char tag) {
    return QStringLiteral("%1-title").arg(QChar(tag));
}

// Runs the command until its completion; the time counts from `started`, so that what the caller
// prepared for the command (records to write, saved copies) counts as well.
template <class Command>
double run(const std::shared_ptr<Command>& command, QEventLoop& loop,
           const QElapsedTimer& started) {
    command->execute();
    loop.exec();
    return double(started.nsecsElapsed()) / 1e9;
}

double actionPass(VLMetadataService& service, VLFileBookmarkService& bookmarks,
                  const std::shared_ptr<VLActionGroupsNode>& group) {
    VLOperationLock lock;
    QUndoStack stack;
    QEventLoop loop;
    QElapsedTimer started;
    started.start();
    auto command = std::make_shared<ActionGroupsCommand>(
        service, service.snapshot()->metadatas, group, &stack, std::make_shared<HeadlessSheet>(),
        lock, [&] { loop.quit(); }, &bookmarks);
    return run(command, loop, started);
}

// As a save does it: the records to write made from the loaded ones, then the command (which
// keeps copies for undo) run.
double writePass(VLMetadataService& service, VLFileBookmarkService& bookmarks, char tag) {
    QElapsedTimer started;
    started.start();
    const std::vector<CVLMetaData> metas = service.snapshot()->metadatas;
    std::vector<CVLMetaData> writes;
    for (const CVLMetaData& meta : metas) {
        CVLMetaData write;
        write.copy(meta);
        vlbridge::metaSet(write, "TITLE", passTitle(tag));
        writes.push_back(write);
    }
    VLOperationLock lock;
    QUndoStack stack;
    QEventLoop loop;
    auto command = std::make_shared<WriteTagsCommand>(
        service, metas, writes, &stack, std::make_shared<HeadlessSheet>(), lock,
        [&] { loop.quit(); }, std::nullopt, &bookmarks);
    return run(command, loop, started);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    int count = 1000;
    int runs = 3;
    QString fixture = QStringLiteral("mp3-id3v24.mp3");
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--fixture") == 0)
            fixture = QString::fromLocal8Bit(argv[i + 1]);
    }

    QTemporaryDir folder;
    QTemporaryDir settings;
    Preferences preferences(settings.filePath("Velora.ini"));
    VLMetadataService service(preferences);
    VLFileBookmarkService bookmarks(preferences);
    const QString source = QStringLiteral(VELORA_FIXTURES_DIR "/") + fixture;
    const QString extension = fixture.section(u'.', -1);
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = folder.filePath(QStringLiteral("f%1.%2").arg(i).arg(extension));
        if (!QFile::copy(source, path)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
            return 1;
        }
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        paths.append(path);
    }
    service.loadFiles(paths, nullptr, true);

    const auto unchanged = titleGroup(QStringLiteral("%title%"));
    // Warm every path once, untimed.
    writePass(service, bookmarks, 'w');
    actionPass(service, bookmarks, titleGroup(passTitle('v')));
    actionPass(service, bookmarks, unchanged);

    OpenCounter opens(folder.path());
    double bestNothing = 1e30, bestAction = 1e30, bestWrite = 1e30;
    long openedByNothing = 0;
    for (int pass = 0; pass < runs; ++pass) {
        opens.take();  // the other passes' opens
        bestNothing = std::min(bestNothing, actionPass(service, bookmarks, unchanged));
        openedByNothing += opens.take();
        // Each write leaves the file system a little busier for the next one (temporary files
        // made and removed), so the two commands take turns at going first.
        const char tag = char('a' + (2 * pass) % 26);
        const auto writeTurn = [&] {
            bestWrite = std::min(bestWrite, writePass(service, bookmarks, tag));
        };
        const auto actionTurn = [&] {
            bestAction = std::min(
                bestAction, actionPass(service, bookmarks, titleGroup(passTitle(char(tag + 1)))));
        };
        if (pass % 2 == 0) {
            writeTurn();
            actionTurn();
        } else {
            actionTurn();
            writeTurn();
        }
    }
    std::printf("action_run_bench: %d x %s, best of %d, load average %s\n", count,
                qPrintable(fixture), runs, loadAverage().c_str());
    std::printf("  %-34s %8.0f files/s  %.3f s  files opened: %ld\n", "group changing nothing",
                count / bestNothing, bestNothing, openedByNothing);
    std::printf("  %-34s %8.0f files/s  %.3f s\n", "WriteTagsCommand", count / bestWrite,
                bestWrite);
    std::printf("  %-34s %8.0f files/s  %.3f s  %+.1f %% against the write command\n",
                "group setting TITLE", count / bestAction, bestAction,
                (bestAction / bestWrite - 1.0) * 100.0);
    return 0;
}
