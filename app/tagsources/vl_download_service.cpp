/*
 * Runs GET requests for http and https addresses on a dedicated network thread and delivers each
 * outcome from a thread pool. A data task's outcome goes to its completion callback; a download's
 * goes out as notifications posted with its handle as sender. start checks the address and either
 * refuses it at once or queues startOnNetworkThread, which configures the request and attaches
 * handlers for redirects, progress, an overall abort timer and the finish. finishOnNetworkThread
 * takes a Response snapshot from the reply and the flags set on the shared Request, and may hold
 * delivery back when Discogs rate-limit headers show few calls left. complete picks one failure
 * text or a result and logs with key and secret values masked.
 */
#include "tagsources/vl_download_service.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include "base/vl_unicode.h"
#include "platform/vl_notification_center.h"

Q_LOGGING_CATEGORY(vlDownloadLog, "app.velora.Velora.DownloadService")

namespace {

QString timedOutText() {
    return QStringLiteral("The request timed out.");
}
QString refusedSchemeText() {
    return QStringLiteral("Only web addresses (http, https) can be loaded.");
}
QString tooLargeText() {
    return QStringLiteral("The response is too large.");
}

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Whether the reply is a redirect to an address that is no web address. Qt fails such a
// redirect on its own (before asking the redirect policy), with a text of its own.
bool redirectsOffTheWeb(const QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only a 3xx status can be a redirect; a 200 or a missing status returns false at once.
    if (!status.isValid() || status.toInt() < 300 || status.toInt() >= 400)
        return false;
    // Qt's redirection target comes first; when it is empty, the raw Location header is used, and
    // it may be relative.
    QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty())
        target = QUrl::fromEncoded(reply->rawHeader("Location"));
    return !target.isEmpty() && !isWebScheme(reply->url().resolved(target));
}

// The request's own address and hosts on this machine go straight, never through a proxy.
class LoopbackBypassProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        const QHostAddress address(host);
        if (host.compare(u"localhost", Qt::CaseInsensitive) == 0 ||
            (!address.isNull() && address.isLoopback()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        // Every other host gets the system's proxy settings for this query.
        return systemProxyForQuery(query);
    }
};

// Common statuses have fixed phrases. Any other status from 400 to 599 gets its class phrase, so
// 451 gives "client error". Anything else gives "unknown".
const char* reasonPhrase(int status) {
    switch (status) {
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "not acceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 418: return "i'm a teapot";
    case 422: return "unprocessable entity";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: break;
    }
    if (status >= 400 && status < 500)
        return "client error";
    if (status >= 500 && status < 600)
        return "server error";
    return "unknown";
}

// The first header whose name matches, ignoring case, decides, and its Latin-1 value is read as an
// integer. Later duplicates are ignored, and a missing header gives nullopt.
std::optional<qint64> headerInteger(const QList<QNetworkReply::RawHeaderPair>& headers,
                                    const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return vlunicode::readInt64(QString::fromLatin1(value));
    }
    return std::nullopt;
}

}  // namespace

// 404 gives "HTTP error 404: not found"; 599 gives "HTTP error 599: server error".
QString VLDownloadError::httpStatusText(int statusCode) {
    return QStringLiteral("HTTP error %1: %2")
        .arg(statusCode)
        .arg(QString::fromLatin1(reasonPhrase(statusCode)));
}

// Shared through a shared_ptr by the starting thread, the reply's handlers on the network thread
// and the pool task that completes it. dataTask sets only completion and startDownload sets only
// handle; complete branches on which one is set.
struct VLDownloadService::Request {
    QString address;  // as the caller gave it
    QUrl url;
    std::function<void(VLDataTaskOutcome)> completion;  // data tasks
    std::shared_ptr<VLDownloadHandle> handle;            // downloads
    // Set on the network thread while the reply runs.
    bool timedOut = false;
    bool refused = false;
    bool tooLarge = false;
};

// A copy of what the reply said, taken on the network thread and handed by value to the pool, so
// complete never touches the reply.
struct VLDownloadService::Response {
    int status = 0;  // 0: no HTTP status
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QByteArray body;
    QString mimeType;
    bool timedOut = false;
    bool refused = false;
    bool tooLarge = false;
    bool cancelled = false;
};

// exchange makes cancel idempotent across threads: only the first call reaches the service. The
// flag is also read in startOnNetworkThread and finishOnNetworkThread.
void VLDownloadHandle::cancel() {
    if (cancelled_.exchange(true))
        return;
    service_->cancel(this);
}

VLDownloadService& VLDownloadService::shared() {
    // The pointer is never deleted, so the destructor below does not run for the shared instance.
    static auto* service = new VLDownloadService();  // lives until exit
    return *service;
}

VLDownloadService::VLDownloadService(VLDownloadServiceOptions options)
    : options_(options) {
    networkThread_.setObjectName(QStringLiteral("VLDownloadService network"));
    // The context is created here and then moved, so everything parented to it (the manager,
    // replies and their timers) lives on the network thread. The thread starts only after the
    // move.
    networkContext_ = new QObject();
    networkContext_->moveToThread(&networkThread_);
    networkThread_.start();
}

VLDownloadService::~VLDownloadService() {
    QObject* context = networkContext_;
    // This blocks until the lambda has run on the network thread. Replies are disconnected before
    // the abort so their finished handlers queue no deliveries. Deleting the context also deletes
    // the manager and the replies. After the thread stops, waitForDone lets queued complete calls
    // finish while the members they use still exist.
    QMetaObject::invokeMethod(
        context,
        [context] {
            for (QNetworkReply* reply : context->findChildren<QNetworkReply*>()) {
                reply->disconnect();
                reply->abort();
            }
            delete context;
        },
        Qt::BlockingQueuedConnection);
    networkThread_.quit();
    networkThread_.wait();
    pool_.waitForDone();
}

void VLDownloadService::dataTask(const QString& address,
                                 std::function<void(VLDataTaskOutcome)> completion) {
    auto request = std::make_shared<Request>();
    request->address = address;
    request->completion = std::move(completion);
    start(std::move(request));
}

void VLDownloadService::jsonDataTask(const QString& address,
                                     std::function<void(VLJSONTaskOutcome)> completion) {
    decodingDataTask<VLJSONValue>(address, QStringLiteral("JSON"), &decodeJSONDocument,
                                  std::move(completion));
}

// Accepts only a top-level object or array: a body such as "42" or "null" throws the runtime_error
// even when it parses.
VLJSONValue VLDownloadService::decodeJSONDocument(const QByteArray& body) {
    const VLJSONValue document =
        VLJSONValue::parse(std::string_view(body.constData(), std::size_t(body.size())));
    if (!document.isObject() && !document.isArray())
        throw std::runtime_error("The response is not a valid JSON document.");
    return document;
}

std::shared_ptr<VLDownloadHandle> VLDownloadService::startDownload(const QString& address) {
    auto request = std::make_shared<Request>();
    request->address = address;
    // The handle keeps a pointer to this service so that its cancel can reach the network thread.
    // Its outcome comes later as notifications with the handle as sender.
    request->handle.reset(new VLDownloadHandle(address, this));
    auto handle = request->handle;
    start(std::move(request));
    return handle;
}

void VLDownloadService::start(std::shared_ptr<Request> request) {
    // TolerantMode accepts loosely written addresses. An invalid result, or any scheme but http
    // and https, is refused without touching the network, yet it is still delivered through the
    // pool like every other outcome.
    request->url = QUrl(request->address, QUrl::TolerantMode);
    if (!request->url.isValid() || !isWebScheme(request->url)) {
        Response refused;
        refused.refused = true;
        pool_.start([this, request, refused] { complete(request, refused); });
        return;
    }
    // A functor invoked on an object living on another thread runs queued, on the network thread.
    QMetaObject::invokeMethod(networkContext_,
                              [this, request] { startOnNetworkThread(request); });
}

void VLDownloadService::startOnNetworkThread(const std::shared_ptr<Request>& request) {
    // A handle cancelled before its request reaches the network thread ends as cancelled without
    // any request being sent.
    if (request->handle && request->handle->cancelled_) {
        Response cancelled;
        cancelled.cancelled = true;
        pool_.start([this, request, cancelled] { complete(request, cancelled); });
        return;
    }
    // The manager is created on first use on the network thread, as a child of the context, so it
    // lives on the thread that uses it and the destructor deletes it.
    if (manager_ == nullptr) {
        manager_ = new QNetworkAccessManager(networkContext_);
        manager_->setProxyFactory(new LoopbackBypassProxyFactory());
    }
    QNetworkRequest networkRequest(request->url);
    networkRequest.setHeader(QNetworkRequest::UserAgentHeader,
                             QStringLiteral("Velora/") + QCoreApplication::applicationVersion());
    // Qt aborts after this long with no data flowing; abortTimeout below limits the whole request
    // however much data flows.
    networkRequest.setTransferTimeout(int(options_.transferTimeout.count()));
    networkRequest.setMaximumRedirectsAllowed(5);
    // With UserVerifiedRedirectPolicy, Qt waits for redirectAllowed at each redirect, up to 5, so
    // the handler below decides each hop.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::UserVerifiedRedirectPolicy);
    // Cookies are neither sent nor stored automatically for these requests.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                QNetworkRequest::Manual);
    QNetworkReply* reply = manager_->get(networkRequest);
    // Parenting to the context lets cancel and the destructor find the reply with findChildren;
    // cancel matches the handle pointer kept in the property.
    reply->setParent(networkContext_);
    reply->setProperty("velora.handle", QVariant::fromValue<void*>(request->handle.get()));

    // Qt's default policy (never from https to http), and only to web addresses.
    connect(reply, &QNetworkReply::redirected, reply, [request, reply](const QUrl& target) {
        const bool downgrade = request->url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 &&
                               target.scheme().compare(u"http", Qt::CaseInsensitive) == 0;
        if (!isWebScheme(target) || downgrade) {
            request->refused = true;
            reply->abort();
            return;
        }
        emit reply->redirectAllowed();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [this, request, reply](qint64 received, qint64 total) {
                // The check uses the bytes received, not the announced total, so a body without a
                // Content-Length is still cut off once it passes maxBodyBytes.
                if (received > options_.maxBodyBytes) {
                    request->tooLarge = true;
                    reply->abort();
                    return;
                }
                // Only downloads post progress; data tasks have no handle.
                if (request->handle) {
                    VLNotificationCenter::shared().post(
                        QString::fromLatin1(downloadProgressChanged), request->handle.get(),
                        {{QStringLiteral("address"), request->address},
                         {QStringLiteral("totalBytesWritten"), received},
                         {QStringLiteral("totalBytesExpectedToWrite"), total}});
                }
            });
    // The timer is parented to the reply, so it dies with it. The flag tells the finish handler
    // that this abort was the overall time-out.
    QTimer::singleShot(options_.abortTimeout, reply, [request, reply] {
        request->timedOut = true;
        reply->abort();
    });
    connect(reply, &QNetworkReply::finished, reply,
            [this, request, reply] { finishOnNetworkThread(request, reply); });
}

void VLDownloadService::finishOnNetworkThread(const std::shared_ptr<Request>& request,
                                              QNetworkReply* reply) {
    Response response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 when the reply carried no HTTP status, such as after a connection failure.
    response.status = status.isValid() ? status.toInt() : 0;
    response.error = reply->error();
    response.errorString = reply->errorString();
    response.timedOut = request->timedOut;
    response.refused = request->refused || redirectsOffTheWeb(reply);
    response.tooLarge = request->tooLarge;
    // A cancellation counts only when the handle was cancelled and the reply really ended aborted;
    // a reply that finished normally before the abort is delivered as a result.
    response.cancelled = request->handle && request->handle->cancelled_ &&
                         response.error == QNetworkReply::OperationCanceledError;
    if (response.error == QNetworkReply::OperationCanceledError && !response.cancelled &&
        !response.refused && !response.tooLarge)
        response.timedOut = true;  // Qt's transfer time-out aborts the same way
    // An oversized body is dropped unread.
    if (!response.tooLarge)
        response.body = reply->readAll();
    // Only the media type is kept: "text/html; charset=utf-8" becomes "text/html".
    response.mimeType = reply->header(QNetworkRequest::ContentTypeHeader)
                            .toString()
                            .section(u';', 0, 0)
                            .trimmed();
    // The rate-limit headers are read before the reply is released.
    const auto limit = rateLimit(reply->rawHeaderPairs());
    // Disconnecting keeps a late signal from this reply from reaching the handlers; deleteLater
    // frees the reply on the network thread after this handler returns.
    reply->disconnect();
    reply->deleteLater();

    auto deliver = [this, request, response] { complete(request, response); };
    // The pause waits on the network thread's event loop rather than blocking it, so other
    // requests go on meanwhile; only this delivery is held back.
    if (needsRateLimitPause(limit))  // precise: a coarse timer may end the pause 5% early
        QTimer::singleShot(options_.rateLimitPause, Qt::PreciseTimer, networkContext_,
                           [this, deliver] { pool_.start(deliver); });
    else
        pool_.start(deliver);
}

void VLDownloadService::cancel(VLDownloadHandle* handle) {
    // Runs on the network thread and aborts each reply tagged with this handle;
    // finishOnNetworkThread then reports it as cancelled. If no reply matches, nothing happens.
    QMetaObject::invokeMethod(networkContext_, [this, handle] {
        for (QNetworkReply* reply : networkContext_->findChildren<QNetworkReply*>()) {
            if (reply->property("velora.handle").value<void*>() == handle)
                reply->abort();
        }
    });
}

void VLDownloadService::complete(const std::shared_ptr<Request>& request,
                                 const Response& response) {
    // The logs show the address with key and secret query values masked.
    const QString logged = maskedAddress(request->address);
    std::optional<QString> failure;
    // The causes are checked in order: cancelled; then refused, oversized or timed out, in that
    // order; then an HTTP status of 400 or more; then a network error; then a missing status. A
    // cancellation leaves failure empty; only downloads carry a handle, so it only reaches the
    // notification branch below.
    if (response.cancelled) {
        qCCritical(vlDownloadLog).noquote()
            << QStringLiteral("Error loading from %1: %2").arg(logged, QStringLiteral("cancelled"));
    } else if (response.refused || response.tooLarge || response.timedOut) {
        failure = response.refused    ? refusedSchemeText()
                  : response.tooLarge ? tooLargeText()
                                      : timedOutText();
        qCCritical(vlDownloadLog).noquote()
            << QStringLiteral("Error loading from %1: %2").arg(logged, *failure);
    } else if (response.status >= 400) {
        failure = VLDownloadError::httpStatusText(response.status);
        qCCritical(vlDownloadLog).noquote()
            << QStringLiteral("HTTP error loading from %1: %2").arg(logged).arg(response.status);
    } else if (response.error != QNetworkReply::NoError) {
        failure = response.errorString;
        qCCritical(vlDownloadLog).noquote()
            << QStringLiteral("Error loading from %1: %2").arg(logged, response.errorString);
    } else if (response.status == 0) {
        failure = QStringLiteral("No data returned from the server.");
        qCCritical(vlDownloadLog).noquote()
            << QStringLiteral("Error loading from %1: no data").arg(logged);
    }

    // A data task gets one call, on a pool thread, with either the failure text or the body and
    // media type; nothing is posted for it.
    if (request->completion) {
        if (failure)
            request->completion(VLDownloadError{*failure});
        else
            request->completion(VLDataTaskResult{response.body, response.mimeType});
        return;
    }
    // A download gets exactly one of three notifications, each carrying the address as the caller
    // gave it.
    VLDownloadHandle* handle = request->handle.get();
    const QString address = QStringLiteral("address");
    if (response.cancelled) {
        VLNotificationCenter::shared().post(QString::fromLatin1(downloadCancelled), handle,
                                            {{address, request->address}});
    } else if (failure) {
        VLNotificationCenter::shared().post(
            QString::fromLatin1(downloadFailed), handle,
            {{address, request->address}, {QStringLiteral("error"), *failure}});
    } else {
        VLNotificationCenter::shared().post(QString::fromLatin1(downloadFinished), handle,
                                            {{address, request->address},
                                             {QStringLiteral("data"), response.body},
                                             {QStringLiteral("mimeType"), response.mimeType}});
    }
}

void VLDownloadService::logDecodeFailure(const QString& typeName, const QString& address,
                                         const QString& text) const {
    // The address is masked here too, so a decode failure never logs a key or secret.
    qCCritical(vlDownloadLog).noquote()
        << QStringLiteral("Failed to decode %1 from %2: %3").arg(typeName, maskedAddress(address), text);
}

std::optional<VLRateLimit> VLDownloadService::rateLimit(
    const QList<QNetworkReply::RawHeaderPair>& headers) {
    // All three headers must be present and read as integers; if any is missing there is no
    // reading, so responses without them never pause.
    const auto limit = headerInteger(headers, "x-discogs-ratelimit");
    const auto remaining = headerInteger(headers, "x-discogs-ratelimit-remaining");
    const auto used = headerInteger(headers, "x-discogs-ratelimit-used");
    if (!limit || !remaining || !used)
        return std::nullopt;
    return VLRateLimit{*limit, *remaining, *used};
}

bool VLDownloadService::needsRateLimitPause(const std::optional<VLRateLimit>& reading) {
    // Pauses when fewer than a third of the allowance remains: with a limit of 60, 19 remaining
    // pauses (60 / 3 = 20) but 20 does not. A limit of 2 gives 2 / 3 = 0, so it never pauses.
    return reading && reading->remaining < reading->limit / 3;
}

// An address without a query, or whose query has no "key" or "secret" item, comes back unchanged.
// Otherwise each such value becomes "*", so "?q=x&key=abc" becomes "?q=x&key=*", and the address
// is rebuilt from the decoded items.
QString VLDownloadService::maskedAddress(const QString& address) {
    QUrl url(address, QUrl::TolerantMode);
    if (!url.hasQuery())
        return address;
    QUrlQuery query(url);
    auto items = query.queryItems(QUrl::FullyDecoded);
    bool masked = false;
    for (auto& [name, value] : items) {
        if (name == u"key" || name == u"secret") {
            value = QStringLiteral("*");
            masked = true;
        }
    }
    if (!masked)
        return address;
    query.setQueryItems(items);
    url.setQuery(query);
    return url.toString();
}
