// The download service against a loopback HTTP server of the test's own.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>
#include <QUrlQuery>
#include <atomic>
#include <mutex>

#include "app/support/loopback_http_server.h"
#include "platform/vl_notification_center.h"
#include "tagsources/vl_download_service.h"
#include "tagsources/vl_web_source.h"

using velora_test::HttpAnswer;
using velora_test::LoopbackHttpServer;
using velora_test::waitUntil;

namespace {

using namespace std::chrono_literals;

// Time-outs generous enough for a loaded machine (the time-out test shortens them) and a short
// rate-limit pause.
VLDownloadServiceOptions fastOptions() {
    // Every test builds on these options and changes only the fields it needs. The time-out test
    // sets each limit to one second in turn, and the pause test lengthens the rate-limit pause.
    VLDownloadServiceOptions options;
    options.transferTimeout = 20'000ms;
    options.abortTimeout = 40'000ms;
    options.rateLimitPause = 300ms;
    return options;
}

// The service's log lines while the object lives.
class DownloadLogCapture {
public:
    // The static slot is filled before the handler is installed, so a message that arrives right
    // after installation already finds a capture. The handler it replaces is kept to be put back
    // later.
    DownloadLogCapture() {
        instance() = this;
        previous_ = qInstallMessageHandler(&handle);
    }
    // The previous handler goes back first and the slot is cleared after. Only one capture may
    // live at a time, because a second would overwrite the single slot.
    ~DownloadLogCapture() {
        qInstallMessageHandler(previous_);
        instance() = nullptr;
    }
    // Returns a copy taken under the lock, so callers can search it while pool threads keep
    // appending.
    QStringList lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    // A function-local static pointer. The static handler cannot capture this, so it reaches the
    // live capture from any logging thread through this slot.
    static DownloadLogCapture*& instance() {
        static DownloadLogCapture* capture = nullptr;
        return capture;
    }
    // Keeps only messages whose category name ends in "DownloadService" and appends their bare
    // text. All other messages are dropped while a capture lives and are not passed on to the
    // previous handler.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (instance() && context.category &&
            QByteArray(context.category).endsWith("DownloadService")) {
            std::lock_guard lock(instance()->mutex_);
            instance()->lines_.append(text);
        }
    }
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    QStringList lines_;
};

// One outcome of a data task, with the thread it arrived on.
struct Received {
    // Guards every field below, because the completion writes them on a pool thread while the test
    // thread polls them.
    std::mutex mutex;
    int calls = 0;
    std::optional<VLDataTaskOutcome> outcome;
    bool onMainThread = false;

    // The returned callback captures this, so the Received must outlive the task. Counting calls
    // lets a test prove the completion ran exactly once, not merely that it ran.
    std::function<void(VLDataTaskOutcome)> completion() {
        return [this](VLDataTaskOutcome value) {
            std::lock_guard lock(mutex);
            ++calls;
            outcome = std::move(value);
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
    bool arrived() {
        std::lock_guard lock(mutex);
        return calls > 0;
    }
    // Returns "<no error>" both when nothing arrived yet and when the outcome is a success, so a
    // mismatch in an assertion shows which case occurred.
    QString errorText() {
        std::lock_guard lock(mutex);
        const auto* error = outcome ? std::get_if<VLDownloadError>(&*outcome) : nullptr;
        return error ? error->localizedDescription : QStringLiteral("<no error>");
    }
};

TEST(VLDownloadService, OutcomesOfDataTasks) {
    // Paths not listed get a default answer. "/empty" is left untouched on purpose, and the cases
    // below expect it to succeed with an empty body.
    LoopbackHttpServer server([](const QByteArray& path) {
        HttpAnswer answer;
        if (path == "/ok") {
            answer.headers = {{"Content-Type", "application/json; charset=utf-8"}};
            answer.body = R"({"a": 1})";
        } else if (path == "/empty") {
        } else if (path == "/missing") {
            answer.status = 404;
            answer.reason = "Not Found";
            answer.headers = {{"Content-Type", "text/html"}};
            answer.body = "<html>gone</html>";
        } else if (path == "/broken") {
            answer.status = 500;
            answer.reason = "Oops";
        }
        return answer;
    });
    VLDownloadService service(fastOptions());
    DownloadLogCapture log;
    struct Case {
        const char* path;
        // The error field doubles as the case switch. logLine carries %1, which is filled with the
        // request address.
        QString error;  // empty: success
        QString logLine;
    };
    const Case cases[] = {
        {"/ok", {}, {}},
        {"/empty", {}, {}},
        {"/missing", "HTTP error 404: not found", "HTTP error loading from %1: 404"},
        {"/broken", "HTTP error 500: internal server error", "HTTP error loading from %1: 500"},
    };
    // A fresh Received per case keeps each case's count starting at zero.
    for (const Case& c : cases) {
        Received received;
        const QString address = server.url(QString::fromLatin1(c.path));
        service.dataTask(address, received.completion());
        ASSERT_TRUE(waitUntil([&] { return received.arrived(); })) << c.path;
        // Waiting for the completion pool to drain means a stray second call of the completion
        // would already be counted when calls is checked against 1.
        service.completionPool().waitForDone();
        EXPECT_EQ(received.calls, 1);
        EXPECT_FALSE(received.onMainThread);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(std::holds_alternative<VLDataTaskResult>(*received.outcome)) << c.path;
        } else {
            EXPECT_EQ(received.errorText(), c.error);
            // These addresses carry no key or secret, so the log line is expected to show the
            // address unmasked.
            EXPECT_TRUE(log.lines().contains(c.logLine.arg(address))) << log.lines().join("\n").toStdString();
        }
    }
    Received ok;
    service.dataTask(server.url("/ok"), ok.completion());
    ASSERT_TRUE(waitUntil([&] { return ok.arrived(); }));
    const auto& result = std::get<VLDataTaskResult>(*ok.outcome);
    EXPECT_EQ(result.data, R"({"a": 1})");
    // The Content-Type "application/json; charset=utf-8" must come back as the bare type
    // "application/json", without its parameter.
    EXPECT_EQ(result.mimeType, "application/json");
    EXPECT_TRUE(server.requests().last().contains("User-Agent: Velora/"));
}

TEST(VLDownloadService, JSONDecodingAndRefusedAddresses) {
    LoopbackHttpServer server([](const QByteArray& path) {
        HttpAnswer answer;
        // Only "/json" answers with a JSON array. "/page" answers with HTML, so decoding fails and
        // the error path is logged.
        answer.body = path == "/json" ? QByteArray(R"([1, 2])") : QByteArray("<html/>");
        return answer;
    });
    VLDownloadService service(fastOptions());
    DownloadLogCapture log;
    // The callback runs off the test thread. The atomic counter is what the test waits on before
    // reading json.
    std::atomic<int> calls{0};
    std::optional<VLJSONTaskOutcome> json;
    service.jsonDataTask(server.url("/json"), [&](VLJSONTaskOutcome outcome) {
        json = outcome;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    ASSERT_TRUE(std::holds_alternative<VLJSONValue>(*json));
    EXPECT_EQ(std::get<VLJSONValue>(*json).count(), 2);
    service.jsonDataTask(server.url("/page?key=abc&secret=def"), [&](VLJSONTaskOutcome outcome) {
        json = outcome;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    ASSERT_TRUE(std::holds_alternative<VLDownloadError>(*json));
    EXPECT_EQ(std::get<VLDownloadError>(*json).localizedDescription,
              "The response is not a valid JSON document.");
    // The values abc and def must each be replaced whole by "*", while the parameter names stay
    // visible.
    const QString masked = server.url("/page?key=*&secret=*");
    EXPECT_TRUE(log.lines().contains(
        "Failed to decode JSON from " + masked + ": The response is not a valid JSON document."))
        << log.lines().join("\n").toStdString();
    EXPECT_FALSE(log.lines().join("\n").contains("def"));

    // Each non-web scheme is refused through the completion with the same message, rather than
    // being fetched.
    for (const QString& address : {QStringLiteral("file:///etc/passwd"),
                                   QStringLiteral("data:text/plain,hi"),
                                   QStringLiteral("qrc:/x")}) {
        Received received;
        service.dataTask(address, received.completion());
        ASSERT_TRUE(waitUntil([&] { return received.arrived(); }));
        EXPECT_EQ(received.errorText(), "Only web addresses (http, https) can be loaded.");
    }
}

// A Discogs key and secret with "&", "=", blanks, "%" and "%s" reach the server as they were
// entered and are masked whole in the log, in the search and the release address alike.
TEST(VLDownloadService, DiscogsKeyAndSecretReachTheServerAndAreMaskedWhole) {
    // Every path answers with HTML, so both JSON decodes fail. The test looks only at what the
    // server received and what was logged.
    LoopbackHttpServer server([](const QByteArray&) {
        HttpAnswer answer;
        answer.body = "<html/>";
        return answer;
    });
    VLWebSourceConfiguration configuration;
    configuration.discogsEndpoint = server.url("");
    // Both values hold characters that carry meaning in a query string (space, &, =, %) and in
    // format strings (%s). Inserted raw, they would split into extra parameters or be rewritten.
    configuration.discogsConsumerKey = "kA b&kC=kD%s";
    configuration.discogsConsumerSecret = "sX%sY=sZ %2F";
    const auto search = makeWebSource(VLWebSourceType::discogs, configuration);
    const auto release = makeWebSource(VLWebSourceType::discogsRelease, configuration);
    const auto searchURL = search->searchURL({{"Query", "abc"}});
    ASSERT_TRUE(searchURL);
    const QStringList addresses = {searchURL->toString(),
                                   release->releaseURL({{"Discogs ID", "12"}}, true)};

    VLDownloadService service(fastOptions());
    DownloadLogCapture log;
    std::atomic<int> calls{0};
    for (const QString& address : addresses)
        service.jsonDataTask(address, [&](VLJSONTaskOutcome) { ++calls; });
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));

    const QList<QByteArray> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const QByteArray& request : requests) {
        // A request line reads "GET target HTTP/1.1", so the second space-separated piece is the
        // target. Fully decoded, its key and secret must each appear exactly once and equal the
        // configured text.
        const QUrlQuery query(QUrl(QString::fromLatin1(request.split(' ').value(1))).query());
        EXPECT_EQ(query.allQueryItemValues("key", QUrl::FullyDecoded),
                  QStringList{configuration.discogsConsumerKey});
        EXPECT_EQ(query.allQueryItemValues("secret", QUrl::FullyDecoded),
                  QStringList{configuration.discogsConsumerSecret});
    }
    const QString logged = log.lines().join("\n");
    // Masking happens per parameter value: "kA b&kC=kD%s" becomes a single "*" and is not cut at
    // its "&". The search keeps the order type, per_page, key, secret, query.
    EXPECT_TRUE(
        logged.contains(server.url("/database/search?type=release&per_page=100&key=*&"
                                   "secret=*&query=abc")))
        << logged.toStdString();
    EXPECT_TRUE(logged.contains(server.url("/releases/12?key=*&secret=*"))) << logged.toStdString();
    // Pieces from both sides of every separator are checked, so a mask that stopped at "&", "=" or
    // a blank would leave one of them visible.
    for (const char* piece : {"kA", "kC", "kD", "sX", "sY", "sZ"})
        EXPECT_FALSE(logged.contains(piece)) << piece << " in " << logged.toStdString();
}

TEST(VLDownloadService, ClosedPortAndTimeOut) {
    LoopbackHttpServer server([](const QByteArray&) {
        HttpAnswer answer;
        // A silent answer keeps the connection open but never replies, so only a time-out can end
        // the request.
        answer.silent = true;
        return answer;
    });
    quint16 closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The probe closes at the end of this scope,
        // leaving a port that nothing should be listening on.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    VLDownloadServiceOptions options = fastOptions();
    // With the transfer limit short and the whole-request limit long, the first silent request can
    // only end through the transfer limit.
    options.transferTimeout = 1000ms;
    options.abortTimeout = 30'000ms;
    VLDownloadService service(options);
    Received refused;
    service.dataTask(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), refused.completion());
    ASSERT_TRUE(waitUntil([&] { return refused.arrived(); }));
    EXPECT_EQ(refused.errorText(), "Connection refused");
    Received silent;
    service.dataTask(server.url("/silent"), silent.completion());
    // The second argument raises the wait limit to 30 seconds, well above the one-second time-out.
    ASSERT_TRUE(waitUntil([&] { return silent.arrived(); }, 30'000));
    EXPECT_EQ(silent.errorText(), "The request timed out.");

    // The whole-request limit ends a request that keeps the connection open just the same.
    options.transferTimeout = 30'000ms;
    // The limits are swapped, so this time the whole-request limit has to end the request.
    options.abortTimeout = 1000ms;
    VLDownloadService aborting(options);
    Received aborted;
    aborting.dataTask(server.url("/silent"), aborted.completion());
    ASSERT_TRUE(waitUntil([&] { return aborted.arrived(); }, 30'000));
    EXPECT_EQ(aborted.errorText(), "The request timed out.");
}

TEST(VLDownloadService, RateLimitReading) {
    using Headers = QList<QNetworkReply::RawHeaderPair>;
    // Header names are deliberately mixed in case. The used header is optional, to check its
    // absence.
    auto headers = [](QByteArray limit, QByteArray remaining, std::optional<QByteArray> used) {
        Headers list{{"X-Discogs-Ratelimit", limit}, {"x-discogs-ratelimit-REMAINING", remaining}};
        if (used)
            list.append({"x-discogs-ratelimit-used", *used});
        return list;
    };
    struct Case {
        QByteArray limit, remaining;
        std::optional<QByteArray> used;
        bool pauses;
    };
    // The expected results fit "pause when remaining is below limit divided by three, truncated".
    // For 60 the line is 20, so 19 pauses and 20 does not; 10 gives 3; 2 gives 0, so 0 does not
    // pause; -7 gives -2, so -3 pauses. A value with a blank, a decimal point or nothing never
    // pauses. A leading "+" is accepted. Without the used header nothing pauses.
    const Case cases[] = {
        {"60", "19", "1", true},  {"60", "20", "1", false}, {"61", "19", "1", true},
        {"61", "20", "1", false}, {"10", "2", "1", true},   {"10", "3", "1", false},
        {"2", "0", "1", false},   {"-7", "-3", "1", true},  {"60", "0", std::nullopt, false},
        {"+60", "15", "1", true}, {"60", " 15", "1", false}, {"60", "15.0", "1", false},
        {"60", "", "1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLDownloadService::needsRateLimitPause(
                      VLDownloadService::rateLimit(headers(c.limit, c.remaining, c.used))),
                  c.pauses)
            << c.limit.constData() << "/" << c.remaining.constData();
    }
    // No headers at all yields no rate-limit reading.
    EXPECT_FALSE(VLDownloadService::rateLimit({}));
}

TEST(VLDownloadService, RateLimitPausesOnlyThatCompletion) {
    LoopbackHttpServer server([](const QByteArray& path) {
        HttpAnswer answer;
        answer.body = "x";
        // 60 with 19 remaining pauses according to the table above. Only "/limited" carries these
        // headers, so "/free" is never held back.
        if (path == "/limited")
            answer.headers = {{"X-Discogs-RateLimit", "60"},
                              {"X-Discogs-RateLimit-Remaining", "19"},
                              {"X-Discogs-RateLimit-Used", "41"}};
        return answer;
    });
    // A pause long enough that the other request surely ends first on a loaded machine.
    VLDownloadServiceOptions options = fastOptions();
    options.rateLimitPause = 6000ms;
    VLDownloadService service(options);
    QElapsedTimer clock;
    clock.start();
    Received limited;
    Received free;
    service.dataTask(server.url("/limited"), limited.completion());
    // Waiting until the server has seen the first request ensures the limited request is already
    // under way before the free one starts.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));
    service.dataTask(server.url("/free"), free.completion());
    ASSERT_TRUE(waitUntil([&] { return free.arrived(); }));
    EXPECT_FALSE(limited.arrived());  // the main thread and other requests run on meanwhile
    ASSERT_TRUE(waitUntil([&] { return limited.arrived(); }, 30'000));
    // 5900 rather than 6000 leaves room for timer granularity.
    EXPECT_GE(clock.elapsed(), 5900);
}

// Records the notifications of the downloads of one address, in order. Registered before the
// download starts, as a window does, and matched by the address the notification carries.
struct DownloadWatcher {
    // Serves as the context object of every observer this watcher registers.
    QObject context;
    std::mutex mutex;
    QStringList names;
    QList<QVariantMap> infos;
    QList<const void*> objects;

    explicit DownloadWatcher(const QString& address) {
        for (const char* name :
             {VLDownloadService::downloadProgressChanged, VLDownloadService::downloadFinished,
              VLDownloadService::downloadFailed, VLDownloadService::downloadCancelled}) {
            VLNotificationCenter::shared().addObserver(
                QString::fromLatin1(name), &context,
                [this, address](const VLNotification& note) {
                    // Notifications of other downloads running in the same test are skipped by
                    // comparing the address they carry.
                    if (note.userInfo.value(QStringLiteral("address")).toString() != address)
                        return;
                    std::lock_guard lock(mutex);
                    // Keeps the text after the first dot, so "a.b" is recorded as "b".
                    names.append(note.name.section(u'.', 1));
                    infos.append(note.userInfo);
                    objects.append(note.object);
                });
        }
    }
    // A download counts as ended once the last notification recorded is anything other than a
    // progress notice.
    bool ended() {
        std::lock_guard lock(mutex);
        return !names.isEmpty() && names.last() != QLatin1String("downloadProgressChanged");
    }
};

TEST(VLDownloadService, DownloadsAnnounceTheirEnd) {
    LoopbackHttpServer server([](const QByteArray& path) {
        HttpAnswer answer;
        if (path == "/cover") {
            answer.headers = {{"Content-Type", "image/png"}};
            answer.body = QByteArray(5000, 'p');
        } else if (path == "/redirect") {
            // Redirects to "/cover", so both loop paths must finish with the cover's 5000 bytes
            // and image type.
            answer.status = 302;
            answer.reason = "Found";
            answer.headers = {{"Location", "/cover"}};
        } else if (path == "/to-file") {
            answer.status = 302;
            answer.reason = "Found";
            // A redirect to a file address must be refused in the same way as a direct file
            // address.
            answer.headers = {{"Location", "file:///etc/passwd"}};
        } else if (path == "/missing") {
            answer.status = 404;
            answer.reason = "Not Found";
            answer.headers = {{"Content-Type", "image/png"}};
            answer.body = "error page";
        } else if (path == "/slow") {
            answer.silent = true;
        }
        return answer;
    });
    VLDownloadService service(fastOptions());

    for (const char* path : {"/cover", "/redirect"}) {
        const QString address = server.url(QString::fromLatin1(path));
        DownloadWatcher watcher(address);
        auto handle = service.startDownload(address);
        ASSERT_TRUE(waitUntil([&] { return watcher.ended(); })) << path;
        // Draining the pool and then pausing 50 ms (the predicate never holds) lets any late
        // duplicate notification arrive before the counts are checked.
        service.completionPool().waitForDone();
        waitUntil([] { return false; }, 50);
        EXPECT_EQ(watcher.names.last(), "downloadFinished");
        EXPECT_TRUE(watcher.objects.last() == handle.get());
        EXPECT_EQ(watcher.names.count("downloadFinished"), 1);
        EXPECT_TRUE(watcher.names.contains("downloadProgressChanged"));
        EXPECT_EQ(watcher.infos.last().value("address").toString(), address);
        EXPECT_EQ(watcher.infos.last().value("data").toByteArray(), QByteArray(5000, 'p'));
        EXPECT_EQ(watcher.infos.last().value("mimeType").toString(), "image/png");
    }

    // An error page is never announced as a finished download.
    DownloadWatcher missingWatcher(server.url("/missing"));
    // The response is labelled image/png, yet the 404 status alone must make it fail.
    auto missing = service.startDownload(server.url("/missing"));
    ASSERT_TRUE(waitUntil([&] { return missingWatcher.ended(); }));
    waitUntil([] { return false; }, 100);
    EXPECT_FALSE(missingWatcher.names.contains("downloadFinished"));
    EXPECT_EQ(missingWatcher.names.last(), "downloadFailed");
    EXPECT_EQ(missingWatcher.infos.last().value("error").toString(), "HTTP error 404: not found");

    DownloadWatcher toFileWatcher(server.url("/to-file"));
    auto toFile = service.startDownload(server.url("/to-file"));
    ASSERT_TRUE(waitUntil([&] { return toFileWatcher.ended(); }));
    EXPECT_EQ(toFileWatcher.names.last(), "downloadFailed");
    EXPECT_EQ(toFileWatcher.infos.last().value("error").toString(),
              "Only web addresses (http, https) can be loaded.");

    DownloadWatcher slowWatcher(server.url("/slow"));
    auto slow = service.startDownload(server.url("/slow"));
    // Six requests means "/slow" has reached the server before cancel is called. The earlier
    // downloads account for five: "/cover", "/redirect" plus its "/cover", "/missing" and
    // "/to-file".
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() >= 6; }));
    slow->cancel();
    ASSERT_TRUE(waitUntil([&] { return slowWatcher.ended(); }));
    waitUntil([] { return false; }, 100);
    // With progress notices removed, cancelling must leave exactly one notice, and no failure may
    // follow it.
    slowWatcher.names.removeAll(QStringLiteral("downloadProgressChanged"));
    EXPECT_EQ(slowWatcher.names, QStringList({"downloadCancelled"}));  // no failure besides
}

}  // namespace
