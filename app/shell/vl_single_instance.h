// One running program per user: the first start listens on a user-only local socket; a later
// start hands its paths (made absolute against its own current folder) and its add flag to the
// running one and exits. The running one queues them as files handed over from outside.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

class QLocalServer;
class QLocalSocket;

// The command line `velora [--add] [PATH...]`.
struct VLLaunchArguments {
    bool add = false;
    QStringList paths;
};
// Parses the arguments after the program name; "--" ends the options.
VLLaunchArguments parseCommandLine(const QStringList& arguments);
// Each path made absolute against `currentFolder` and cleaned.
QStringList absolutePaths(const QStringList& paths, const QString& currentFolder);

class VLSingleInstance : public QObject {
    Q_OBJECT
public:
    // A socket in $XDG_RUNTIME_DIR, else a name carrying the user id (placed by Qt in the
    // temporary folder).
    static QString defaultSocketName();

    explicit VLSingleInstance(QString socketName = defaultSocketName(), QObject* parent = nullptr);
    ~VLSingleInstance() override;

    // Becomes the running instance. False when another instance answers on the socket; a socket
    // left behind by a crashed instance (nothing answers) is removed first.
    bool listen();
    bool isListening() const;

    // Hands the paths and the add flag to the running instance and waits for its answer; false
    // when none answered. Blocks: call it before the event loop runs.
    static bool sendToRunning(const QString& socketName, const QStringList& absolutePaths, bool add,
                              int timeoutMs = 2000);

signals:
    // A later start handed over these files.
    void openRequested(const QList<QUrl>& urls, bool add);

private:
    void acceptConnection();
    void readRequest(QLocalSocket* socket);

    QString socketName_;
    std::unique_ptr<QLocalServer> server_;
};
