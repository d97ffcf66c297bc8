// The one HTTP client of the tag sources: search and release requests, thumbnails and covers.
//
// One QNetworkAccessManager runs on a thread of its own and only moves bytes. Completions, the
// decoding of bodies and the notifications of downloads run on the service's own QThreadPool,
// never on the caller's thread; callers move what they show to the main thread themselves.
//
// Two ways in:
// - dataTask / decodingDataTask / jsonDataTask: fetch one address and call the completion
//   exactly once with the body (or the decoded value) or a VLDownloadError. Not cancellable.
// - startDownload: fetch one address and announce its progress, end, failure or cancellation
//   through VLNotificationCenter::shared() with the names below. The notification's object is
//   the handle (VLDownloadHandle*); userInfo "address" holds the address text exactly as the
//   caller gave it, so an observer can compare it with its own:
//     downloadProgressChanged  "totalBytesWritten", "totalBytesExpectedToWrite" (qint64;
//                              expected -1 when unknown)
//     downloadFinished         "data" (QByteArray, the whole body), "mimeType" (QString, empty
//                              when the response names none)
//     downloadFailed           "error" (QString, the failure text)
//     downloadCancelled        nothing more
//
// Failures, each logged once at error (critical) level in the "...DownloadService" log, the
// Discogs "key" and "secret" of the address shown as "*":
// - an HTTP status of 400 or more: "HTTP error 404: not found" (httpStatusText), body or not;
// - a transport error: its QNetworkReply::errorString();
// - no answer within the transfer time-out, or the whole request past the abort time-out:
//   "The request timed out.";
// - an address that is not http or https, or a redirect to one: "Only web addresses (http,
//   https) can be loaded.";
// - a body over maxBodyBytes: "The response is too large.".
// Redirects follow Qt's default policy (no https to http), at most 5. No cookies are sent or
// kept, loopback addresses bypass any proxy, and every request says "User-Agent: Velora/<the
// application version>".
//
// Rate limit: when a response carries "x-discogs-ratelimit", "-remaining" and "-used" (names in
// any case) and remaining < limit / 3, its completion (or notification) waits rateLimitPause on
// a timer first; nothing else waits.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "tagsources/script/vl_json_value.h"

class QNetworkAccessManager;

// A failed request: one text fit for an alert.
struct VLDownloadError {
    QString localizedDescription;

    // "HTTP error <code>: <lower-case reason phrase>".
    static QString httpStatusText(int statusCode);
    bool operator==(const VLDownloadError&) const = default;
};

struct VLDataTaskResult {
    QByteArray data;
    QString mimeType;  // empty when the response names none
};

using VLDataTaskOutcome = std::variant<VLDataTaskResult, VLDownloadError>;
using VLJSONTaskOutcome = std::variant<VLJSONValue, VLDownloadError>;

// The three numbers of the Discogs rate-limit headers.
struct VLRateLimit {
    qint64 limit = 0;
    qint64 remaining = 0;
    qint64 used = 0;
};

struct VLDownloadServiceOptions {
    // No byte for this long fails the request (Qt's transfer time-out).
    std::chrono::milliseconds transferTimeout{60'000};
    // The whole request may take this long.
    std::chrono::milliseconds abortTimeout{120'000};
    // The wait before a completion when the rate limit is nearly used up.
    std::chrono::milliseconds rateLimitPause{3'000};
    qint64 maxBodyBytes = qint64(64) << 20;
};

class VLDownloadService;

// A running download; cancel() from any thread ends it with "downloadCancelled" (nothing when
// it has already ended).
class VLDownloadHandle {
public:
    const QString& address() const { return address_; }
    void cancel();

private:
    friend class VLDownloadService;
    VLDownloadHandle(QString address, VLDownloadService* service)
        : address_(std::move(address)), service_(service) {}

    QString address_;
    VLDownloadService* service_;
    std::atomic<bool> cancelled_{false};
};

class VLDownloadService : public QObject {
    Q_OBJECT
public:
    static constexpr char downloadProgressChanged[] = "VLDownloadService.downloadProgressChanged";
    static constexpr char downloadFinished[] = "VLDownloadService.downloadFinished";
    static constexpr char downloadFailed[] = "VLDownloadService.downloadFailed";
    static constexpr char downloadCancelled[] = "VLDownloadService.downloadCancelled";

    // The application's service with the standard times; made on first use, lives until exit.
    static VLDownloadService& shared();

    explicit VLDownloadService(VLDownloadServiceOptions options = {});
    // Waits for the requests and completions in flight; none is called after it returns.
    ~VLDownloadService() override;

    // Fetches the address and hands the body and MIME type, or the failure, to the completion.
    void dataTask(const QString& address, std::function<void(VLDataTaskOutcome)> completion);

    // Like dataTask, with the body turned into a value by `decode` on the pool thread. A decode
    // that throws fails with the exception's text, logged as "Failed to decode <typeName> from
    // <address>: <text>".
    template <class Value>
    void decodingDataTask(const QString& address, const QString& typeName,
                          std::function<Value(const QByteArray&)> decode,
                          std::function<void(std::variant<Value, VLDownloadError>)> completion) {
        dataTask(address, [this, address, typeName, decode = std::move(decode),
                           completion = std::move(completion)](VLDataTaskOutcome outcome) {
            if (auto* error = std::get_if<VLDownloadError>(&outcome)) {
                completion(*error);
                return;
            }
            std::optional<Value> value;
            try {
                value.emplace(decode(std::get<VLDataTaskResult>(outcome).data));
            } catch (const std::exception& error) {
                const QString text = QString::fromUtf8(error.what());
                logDecodeFailure(typeName, address, text);
                completion(VLDownloadError{text});
                return;
            }
            completion(std::move(*value));  // outside the try: called once, whatever it does
        });
    }

    // The built-in sources' decoding: a JSON object or array, else "The response is not a valid
    // JSON document.".
    void jsonDataTask(const QString& address, std::function<void(VLJSONTaskOutcome)> completion);
    // That decoder: the body as a JSON object or array; throws std::runtime_error with the text
    // above for anything else (a bare scalar too).
    static VLJSONValue decodeJSONDocument(const QByteArray& body);

    // Starts a download that reports through the notifications above. Register the observers
    // (comparing userInfo "address") before the call: a refused address ends at once, and its
    // notification may be posted before this returns. Keep the handle to cancel.
    std::shared_ptr<VLDownloadHandle> startDownload(const QString& address);

    // The rate limit of a response's headers: all three present (names in any case), each an
    // optional sign and decimal digits only; none otherwise.
    static std::optional<VLRateLimit> rateLimit(const QList<QNetworkReply::RawHeaderPair>& headers);
    // Whether a response with that reading waits: remaining < limit / 3 (cut toward zero).
    static bool needsRateLimitPause(const std::optional<VLRateLimit>& reading);
    // The address as logged: the values of the query items "key" and "secret" as "*".
    static QString maskedAddress(const QString& address);

    // The pool completions run on (tests wait on it).
    QThreadPool& completionPool() { return pool_; }

private:
    struct Request;
    struct Response;
    friend class VLDownloadHandle;

    void start(std::shared_ptr<Request> request);
    void startOnNetworkThread(const std::shared_ptr<Request>& request);
    void finishOnNetworkThread(const std::shared_ptr<Request>& request, QNetworkReply* reply);
    void deliver(const std::shared_ptr<Request>& request, Response response);
    void complete(const std::shared_ptr<Request>& request, const Response& response);
    void cancel(VLDownloadHandle* handle);
    void logDecodeFailure(const QString& typeName, const QString& address,
                          const QString& text) const;

    VLDownloadServiceOptions options_;
    QThread networkThread_;
    QObject* networkContext_ = nullptr;  // lives on networkThread_
    QNetworkAccessManager* manager_ = nullptr;  // made and used on networkThread_ only
    QThreadPool pool_;
};
