// The Discogs key form offscreen: named for a screen reader, every control reached with Tab, the
// secret masked, OK and Escape; the values it stores go into a Discogs search against a loopback
// server, in the request and never in the log.
#include "tagsources/ui/vl_discogs_settings_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <mutex>

#include "app/commands/command_test_support.h"
#include "app/shell/shell_test_support.h"
#include "app/support/accessibility_walk.h"
#include "app/support/loopback_http_server.h"
#include "base/vl_bridge_qt.h"
#include "settings/preferences.h"
#include "tagsources/ui/vl_web_sources_window.h"
#include "tagsources/vl_download_service.h"

namespace {

using velora_test::HttpAnswer;
using velora_test::LoopbackHttpServer;
using vlshelltest::waitFor;

// Every log line while the object lives.
class LogCapture {
public:
    // The object registers itself in the static slot before installing the handler, so a message
    // that arrives at once finds it. The previous handler is kept so it can be put back.
    LogCapture() {
        instance() = this;
        previous_ = qInstallMessageHandler(&handle);
    }
    // Restores the previous handler before clearing the slot, the reverse of the constructor's
    // order.
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }
    QString text() {
        std::lock_guard lock(mutex_);
        return lines_.join(u'\n');
    }

private:
    // A function-local static gives one slot that the free function handle can reach, since handle
    // gets no this pointer.
    static LogCapture*& instance() {
        static LogCapture* capture = nullptr;
        return capture;
    }
    // Messages are only recorded, not passed on to the previous handler. The mutex guards lines_
    // against messages from threads other than the test's.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (instance()) {
            std::lock_guard lock(instance()->mutex_);
            instance()->lines_.append(text);
        }
    }
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    QStringList lines_;
};

// Runs the form modally; `act` runs once it is shown.
int run(VLDiscogsSettingsWindow& window, std::function<void()> act) {
    // singleShot with 0 queues act on the event loop that exec starts, so act runs only once the
    // modal loop is running. With the window as context, the call is dropped if the window is
    // destroyed first.
    QTimer::singleShot(0, &window, [&] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        act();
    });
    // exec returns the dialog's answer, 1 when accepted and 0 when rejected, as the tests check.
    return window.exec();
}

TEST(DiscogsSettingsWindow, NamedReachableMaskedAndAnswers) {
    VLDiscogsSettingsWindow window({QStringLiteral("old key"), QStringLiteral("old secret")});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Discogs Settings"));
    EXPECT_EQ(vltest::accessibilityFaults(&window), QStringList());
    EXPECT_EQ(vltest::accessibleLabelsOf(window.keyField()), QStringList{"Consumer Key:"});
    EXPECT_EQ(vltest::accessibleLabelsOf(window.secretField()), QStringList{"Consumer Secret:"});
    EXPECT_EQ(window.secretField()->echoMode(), QLineEdit::Password);
    // The note says where a key comes from; a button opens that page.
    EXPECT_TRUE(vltest::accessibleNameOf(window.noteLabel())
                    .contains(QStringLiteral("developer settings of your Discogs account")));
    EXPECT_EQ(vltest::accessibleNameOf(window.developerSettingsButton()),
              QStringLiteral("Open Developer Settings"));

    const int response = run(window, [&] {
        // The key first, then every control in turn with Tab.
        EXPECT_EQ(QApplication::focusWidget(), window.keyField());
        QList<QWidget*> reached{QApplication::focusWidget()};
        // Five Tabs from the key field visit the four other controls and wrap back to the key
        // field. The loop stops early if focus leaves every widget.
        for (int i = 0; i < 5 && QApplication::focusWidget(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget());
        }
        EXPECT_EQ(reached, (QList<QWidget*>{window.keyField(), window.secretField(),
                                            window.developerSettingsButton(), window.cancelButton(),
                                            window.okButton(), window.keyField()}));
        window.keyField()->selectAll();
        QTest::keyClicks(window.keyField(), QStringLiteral("K3y"));
        window.secretField()->setFocus();
        window.secretField()->selectAll();
        QTest::keyClicks(window.secretField(), QStringLiteral("S3cr3t"));
        QTest::keyClick(window.secretField(), Qt::Key_Return);  // OK is the default button
    });
    EXPECT_EQ(response, 1);
    EXPECT_EQ(window.credentials(),
              (VLDiscogsCredentials{QStringLiteral("K3y"), QStringLiteral("S3cr3t")}));

    // Opened with empty credentials; Escape rejects the form and gives 0.
    VLDiscogsSettingsWindow again({});
    EXPECT_EQ(run(again, [&] { QTest::keyClick(again.keyField(), Qt::Key_Escape); }), 0);
}

TEST(DiscogsSettingsWindow, StoredValuesGoIntoTheSearchRequestAndNeverIntoTheLog) {
    QTemporaryDir temp;
    Preferences preferences(temp.filePath(QStringLiteral("Velora.ini")));
    // Every request is answered with 401, so the search ends in an alert, and the test waits for
    // that alert.
    LoopbackHttpServer server([](const QByteArray&) {
        return HttpAnswer{401, QStringLiteral("Unauthorized"), {}, "{}"};
    });
    // Pointing the Discogs endpoint at the loopback server keeps the search local, and lets the
    // test inspect the request.
    preferences.setValue(QStringLiteral("TagSourcesDiscogsEndpoint"), server.url(QString()));

    VLDiscogsSettingsWindow form(storedDiscogsCredentials(preferences));
    // Nothing is stored yet in the fresh preferences, so the form opens empty.
    EXPECT_EQ(form.keyField()->text(), QString());
    ASSERT_EQ(run(form,
                  [&] {
                      QTest::keyClicks(form.keyField(), QStringLiteral("K3y"));
                      QTest::keyClicks(form.secretField(), QStringLiteral("S3cr3t"));
                      QTest::mouseClick(form.okButton(), Qt::LeftButton);
                  }),
              1);
    // Once stored in the preferences, the values reach the search only through
    // VLWebSourceConfiguration::fromPreferences below.
    storeDiscogsCredentials(preferences, form.credentials());

    auto alerts = std::make_shared<vlcommandtest::ScriptedAlerts>();
    VLErrorService::setAlertPresenter(alerts);
    // Capture starts after the form is closed, so only messages from the search are examined.
    LogCapture log;
    {
        // The window and its services live in this scope, so they are destroyed before the alert
        // presenter is reset.
        CVLMetaData file;
        vlbridge::infoSetFolderpath(file, QStringLiteral("/music/"));
        vlbridge::infoSetFilename(file, QStringLiteral("a.mp3"));
        vlbridge::metaSet(file, QStringLiteral("ARTIST"), QStringLiteral("Band"));
        CVLMetaDataStore store;
        VLDownloadService downloads;
        VLWebSourcesWindow window(
            makeWebSource(VLWebSourceType::discogs,
                          VLWebSourceConfiguration::fromPreferences(preferences)),
            {file}, preferences, store, downloads);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(window.searchViewController()->searchButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !alerts->shown.empty(); }));
        window.close();
    }
    VLErrorService::setAlertPresenter(nullptr);

    ASSERT_EQ(server.requests().size(), 1);
    // The request carries both values in clear text, while the logged form of the same request
    // shows each one as "*".
    EXPECT_TRUE(server.requests()[0].contains("key=K3y&secret=S3cr3t"))
        << server.requests()[0].toStdString();
    const QString logged = log.text();
    EXPECT_TRUE(logged.contains(QStringLiteral("key=*&secret=*"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("K3y"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("S3cr3t"))) << logged.toStdString();
}

}  // namespace
