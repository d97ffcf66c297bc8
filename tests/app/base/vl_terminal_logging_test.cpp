// The desktop program's terminal: warnings and errors shown, debug and info lines hidden, unless
// the user's QT_LOGGING_RULES say otherwise.
#include "base/vl_terminal_logging.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>
#include <optional>

namespace {

QStringList* caught = nullptr;

void catchMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (caught)
        caught->append(text);
}

// Collects the lines that pass the filter rules while it lives; leaves the rules as it found
// them (none set by the program) and QT_LOGGING_RULES as it was.
class TerminalLogging : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
            savedRules_ = qgetenv("QT_LOGGING_RULES");
        caught = &lines_;
        previous_ = qInstallMessageHandler(catchMessage);
    }
    void TearDown() override {
        qInstallMessageHandler(previous_);
        caught = nullptr;
        QLoggingCategory::setFilterRules(QString());
        if (savedRules_)
            qputenv("QT_LOGGING_RULES", *savedRules_);
        else
            qunsetenv("QT_LOGGING_RULES");
    }

    // One line of each level in the bookmark service's category and in the default one.
    void writeEveryLevel() {
        static QLoggingCategory bookmarks(
            "app.velora.Velora.BookmarkService.VLFileBookmarkService");
        qCDebug(bookmarks, "bookmark debug");
        qCInfo(bookmarks, "bookmark info");
        qCWarning(bookmarks, "bookmark warning");
        qCCritical(bookmarks, "bookmark error");
        qDebug("plain debug");
        qInfo("plain info");
        qWarning("plain warning");
    }

    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
    std::optional<QByteArray> savedRules_;
};

TEST_F(TerminalLogging, OnlyWarningsAndErrorsReachTheTerminal) {
    qunsetenv("QT_LOGGING_RULES");
    quietTerminalLogging();
    writeEveryLevel();
    EXPECT_EQ(lines_, QStringList({"bookmark warning", "bookmark error", "plain warning"}));
}

TEST_F(TerminalLogging, TheUsersRulesDecideWhenTheyAreSet) {
    // The rules of the variable are read when the process starts; here it only has to be set.
    qputenv("QT_LOGGING_RULES", "*.info=true");
    quietTerminalLogging();
    writeEveryLevel();
    EXPECT_TRUE(lines_.contains("bookmark info"));
    EXPECT_TRUE(lines_.contains("plain info"));
}

}  // namespace
