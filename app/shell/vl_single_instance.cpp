/*
 * Keeps one running program per user. listen() makes this process the running one unless another
 * answers on the socket. The running side reads one JSON line per connection, such as
 * {"add":true,"paths":[…]}, replies "ok\n", disconnects and then emits openRequested.
 * sendToRunning is the other side: it writes that compact JSON line and succeeds only on the exact
 * reply. parseCommandLine and absolutePaths prepare what a later start sends.
 */
#include "shell/vl_single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

#include "platform/vl_serial_queue.h"

namespace {

// A request larger than this is no request of ours: the connection is dropped.
constexpr qint64 kMaxRequestBytes = 4 * 1024 * 1024;

// Both sides use this exact reply; sendToRunning compares the whole line, newline included.
const QByteArray& acceptedReply() {
    static const QByteArray reply("ok\n");
    return reply;
}

}  // namespace

// Only the first "--" is taken as a marker; after it, even "--" and "--add" become paths. Every
// other argument, "-x" included, is a path. For example ["--add","--","--add"] gives add true and
// the paths ["--add"].
VLLaunchArguments parseCommandLine(const QStringList& arguments) {
    VLLaunchArguments line;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--"))
            optionsEnded = true;
        else if (!optionsEnded && argument == QLatin1String("--add"))
            line.add = true;
        else
            line.paths.append(argument);
    }
    return line;
}

// absoluteFilePath leaves absolute paths unchanged, and cleanPath resolves "." and "..". In
// "/home/u/music", the path "../b.mp3" becomes "/home/u/b.mp3".
QStringList absolutePaths(const QStringList& paths, const QString& currentFolder) {
    QStringList absolute;
    const QDir folder(currentFolder);
    for (const QString& path : paths)
        absolute.append(QDir::cleanPath(folder.absoluteFilePath(path)));
    return absolute;
}

// The runtime folder is used only when the variable is set and the folder exists. Otherwise the
// name ends in "-" plus the numeric user id.
QString VLSingleInstance::defaultSocketName() {
    const QString name = QString::fromLatin1(VLBundleIdentifier);
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime + QLatin1Char('/') + name + QStringLiteral(".socket");
    return name + QLatin1Char('-') + QString::number(::getuid());
}

VLSingleInstance::VLSingleInstance(QString socketName, QObject* parent)
    : QObject(parent), socketName_(std::move(socketName)) {}

VLSingleInstance::~VLSingleInstance() = default;

bool VLSingleInstance::isListening() const {
    return server_ && server_->isListening();
}

bool VLSingleInstance::listen() {
    if (isListening())
        return true;
    // Asked first: a user-only socket is made aside and renamed into place, which would take the
    // name from a running instance rather than fail.
    QLocalSocket probe;
    probe.connectToServer(socketName_);
    // If something connects within 500 ms, another instance is running, so the probe is dropped
    // and this one does not listen.
    if (probe.waitForConnected(500)) {
        probe.abort();
        return false;
    }
    // Nothing answers: a socket file left by an instance that ended without removing it goes.
    QLocalServer::removeServer(socketName_);
    server_ = std::make_unique<QLocalServer>();
    // UserAccessOption lets only this user connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketName_)) {
        // Dropping the failed server keeps isListening false, so a later listen() tries again.
        server_.reset();
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &VLSingleInstance::acceptConnection);
    return true;
}

// Takes every pending connection, not just one per signal. Each socket deletes itself on
// disconnect. Bytes that arrived before the readyRead connection are read at once rather than
// waiting for another signal.
void VLSingleInstance::acceptConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

// Waits until a whole line has arrived, but drops a connection that holds more than 4 MiB without
// a line break. Text that is not valid JSON gives an empty object, which is still answered "ok"
// but emits nothing. Entries that are not absolute path strings are dropped. A request that has
// "paths" emits even when every entry was dropped. A missing "add" reads as false.
void VLSingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes)
            socket->abort();
        return;
    }
    const QJsonDocument request = QJsonDocument::fromJson(socket->readLine(kMaxRequestBytes));
    const QJsonObject object = request.object();
    QList<QUrl> urls;
    for (const QJsonValue& path : object.value(QStringLiteral("paths")).toArray()) {
        const QString text = path.toString();
        if (QDir::isAbsolutePath(text))
            urls.append(QUrl::fromLocalFile(text));
    }
    socket->write(acceptedReply());
    socket->flush();
    socket->disconnectFromServer();
    if (!urls.isEmpty() || object.contains(QStringLiteral("paths")))
        emit openRequested(urls, object.value(QStringLiteral("add")).toBool());
}

// Each of the waits gets the full timeoutMs, so the whole call can last several times timeoutMs. A
// server that closes without replying, or replies with any other line, gives false.
bool VLSingleInstance::sendToRunning(const QString& socketName, const QStringList& paths, bool add,
                                     int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QJsonObject request{{QStringLiteral("add"), add},
                              {QStringLiteral("paths"), QJsonArray::fromStringList(paths)}};
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine() == acceptedReply();
}
