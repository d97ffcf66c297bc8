// Shared pieces of the command tests: a scripted alert presenter, a progress sheet that records
// what it was asked to show, and a model test with the hub's lock, undo stack and runner.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <QUndoStack>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/model/model_test_support.h"
#include "commands/vl_progress_sheet.h"
#include "commands/vl_undoable_command.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_serial_queue.h"

namespace vlcommandtest {

// The file's whole content; empty when it cannot be read.
inline QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers the alerts with scripted answers, in order, and records every alert it was asked to
// show. An alert without a scripted answer fails the test and is closed (Escape).
class ScriptedAlerts : public VLAlertPresenter {
public:
    struct Shown {
        enum class Kind { error, errorWithCancel, batch } kind;
        QString message;
        QString thirdTitle;
        bool skipEnabled = false;
        bool applyToAllOn = false;
        QString suggestion = {};  // the recovery suggestion shown below the message
    };
    // Runs on the main thread while the alert is up (to change files meanwhile), then answers.
    struct Answer {
        VLAlertResponse response = VLAlertResponse::other;
        bool applyToAll = false;
        std::function<void()> whileShown;
    };

    void script(Answer answer) { answers.push_back(std::move(answer)); }
    void script(VLAlertResponse response, bool applyToAll = false) {
        script(Answer{response, applyToAll, nullptr});
    }

    void presentError(const VLError& error) override {
        EXPECT_TRUE(vlmain::isMainThread());
        shown.push_back({Shown::Kind::error, error.localizedDescription, {}, false, false});
    }
    VLAlertResponse runErrorAlert(const VLError& error) override {
        EXPECT_TRUE(vlmain::isMainThread());
        shown.push_back(
            {Shown::Kind::errorWithCancel, error.localizedDescription, {}, false, false});
        return next().response;
    }
    BatchAnswer runBatchErrorAlert(const VLError& error, const QString& thirdTitle,
                                   bool skipEnabled, bool applyToAllOn) override {
        EXPECT_TRUE(vlmain::isMainThread());
        shown.push_back({Shown::Kind::batch, error.localizedDescription, thirdTitle, skipEnabled,
                         applyToAllOn, error.recoverySuggestion});
        const Answer answer = next();
        return {answer.response, answer.applyToAll};
    }

    std::vector<Shown> shown;
    std::deque<Answer> answers;

private:
    Answer next() {
        if (answers.empty()) {
            ADD_FAILURE() << "an alert nobody expected";
            return {};
        }
        Answer answer = std::move(answers.front());
        answers.pop_front();
        if (answer.whileShown)
            answer.whileShown();
        return answer;
    }
};

// A sheet without a window: records the sheets begun, the counts seen at each change, and
// whether the end came.
class RecordingSheet : public VLProgressSheet {
public:
    void beginSheet(const QString& message, const std::optional<QString>& info) override {
        EXPECT_TRUE(vlmain::isMainThread());
        begun.push_back(message + (info ? QStringLiteral(" | ") + *info : QString()));
    }
    void endSheet() override {
        EXPECT_TRUE(vlmain::isMainThread());
        ++ended;
        reset();
    }
    // Called for every increment, on the thread that made it, with the new count.
    std::function<void(std::int64_t)> onIncrement;

    std::vector<QString> begun;
    std::vector<std::int64_t> counts;  // completed counts after each increment
    int ended = 0;
    bool incrementedOffMain = false;

protected:
    void countsDidChange() override {
        std::lock_guard lock(mutex_);
        if (completedUnitCount() <= lastCompleted_) {
            lastCompleted_ = completedUnitCount();
            return;  // a reset or a count set by the frame
        }
        lastCompleted_ = completedUnitCount();
        counts.push_back(lastCompleted_);
        if (!vlmain::isMainThread())
            incrementedOffMain = true;
        if (onIncrement)
            onIncrement(lastCompleted_);
    }

private:
    std::mutex mutex_;
    std::int64_t lastCompleted_ = 0;
};

// Collects the lines of the "Default" log while it lives.
class DefaultLogCapture {
public:
    DefaultLogCapture() {
        QLoggingCategory::setFilterRules(QStringLiteral("app.velora.Velora.Default.info=true"));
        previous_ = qInstallMessageHandler(&DefaultLogCapture::handle);
        std::lock_guard lock(mutex());
        lines().clear();
    }
    ~DefaultLogCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static std::vector<std::pair<QtMsgType, QString>> taken() {
        std::lock_guard lock(mutex());
        return lines();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (QString::fromLatin1(context.category) != "app.velora.Velora.Default")
            return;
        std::lock_guard lock(mutex());
        lines().emplace_back(type, text);
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<QtMsgType, QString>>& lines() {
        static std::vector<std::pair<QtMsgType, QString>> l;
        return l;
    }
    QtMessageHandler previous_;
};

// Runs the main event loop until the condition holds; false after the time-out.
inline bool runUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

// A model test with the hub's pieces: operation lock, undo stack, runner, scripted alerts.
class CommandTest : public vlmodeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        alerts_ = std::make_shared<ScriptedAlerts>();
        VLErrorService::setAlertPresenter(alerts_);
    }
    void TearDown() override {
        VLErrorService::setAlertPresenter(nullptr);
        EXPECT_TRUE(alerts_->answers.empty()) << "scripted answers left over";
    }

    // Starts the command through the runner and waits until its run has ended.
    void runToEnd(const std::shared_ptr<UndoableCommand>& command) {
        const int before = completions_;
        runner_.run(command);
        waitForCompletion(before);
    }
    void undoToEnd() {
        const int before = completions_;
        ASSERT_TRUE(runner_.undo());
        waitForCompletion(before);
    }
    void redoToEnd() {
        const int before = completions_;
        ASSERT_TRUE(runner_.redo());
        waitForCompletion(before);
    }
    void waitForCompletion(int before) {
        ASSERT_TRUE(runUntil([&] { return completions_ > before; }));
        ASSERT_FALSE(lock_.isTaken());
    }
    std::function<void()> countCompletion() {
        return [this] { ++completions_; };
    }

    // The loaded records of the paths, in order.
    std::vector<CVLMetaData> recordsOf(const QStringList& paths) {
        std::vector<CVLMetaData> records;
        for (const QString& path : paths) {
            const std::optional<std::int64_t> row = service().index(path);
            EXPECT_TRUE(row.has_value()) << qPrintable(path);
            if (row)
                records.push_back(*service().meta(*row));
        }
        return records;
    }

    // The title a file holds on disk, read fresh.
    QString titleOnDisk(const QString& path) {
        CVLMetaData meta;
        vlbridge::readTag(path, 0, preferences().tagTypeMP3Read(), meta, service().metaDataStore());
        return vlbridge::metaGet(meta, "TITLE");
    }
    // The titles of the files of `paths_` on disk, and in the model's records now.
    QStringList titlesOnDisk() {
        QStringList titles;
        for (const QString& path : paths_) titles.append(titleOnDisk(path));
        return titles;
    }
    QStringList modelTitles() {
        QStringList titles;
        for (const QString& path : paths_)
            titles.append(vlbridge::metaGet(*service().meta(*service().index(path)), "TITLE"));
        return titles;
    }

    QStringList paths_;  // the files a test's command works on
    VLFileBookmarkService bookmarkService_{preferences()};
    VLOperationLock lock_;
    QUndoStack stack_;
    UndoableCommandRunner runner_{&stack_, lock_};
    std::shared_ptr<ScriptedAlerts> alerts_;
    int completions_ = 0;
};

}  // namespace vlcommandtest
