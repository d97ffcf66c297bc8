/*
 * Tests the command-line parsing and the handoff between two starts of the program. A first
 * VLSingleInstance listens on a local socket. A second one finds the name taken and sends its
 * paths through sendToRunning. The first then emits openRequested with those paths as file URLs
 * and the add flag. The fixture sends from another thread so this thread can keep serving. The
 * tests also check where the socket name comes from, and that a socket file with no listener is
 * taken over.
 */
#include "shell/vl_single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <thread>

#include "app/shell/shell_test_support.h"

namespace {

TEST(CommandLine, ParsesTheAddFlagAndMakesPathsAbsolute) {
    // "--" ends option parsing, so the "--add" after it is kept as a path, while the one before it
    // still sets add.
    const VLLaunchArguments line = parseCommandLine({"--add", "a.mp3", "--", "--add", "/x/../b"});
    EXPECT_TRUE(line.add);
    EXPECT_EQ(line.paths, (QStringList{"a.mp3", "--add", "/x/../b"}));
    EXPECT_FALSE(parseCommandLine({"x"}).add);
    // Relative paths are joined to the given folder and absolute ones are normalised, so "/x/../b"
    // becomes "/b".
    EXPECT_EQ(absolutePaths(line.paths, "/home/u/Music"),
              (QStringList{"/home/u/Music/a.mp3", "/home/u/Music/--add", "/b"}));
}

TEST(CommandLine, SocketLivesInTheRuntimeFolder) {
    QTemporaryDir runtime;
    // The environment value is saved here and put back at the end; an empty saved value is not set
    // again.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(VLSingleInstance::defaultSocketName(), runtime.path() + "/app.velora.Velora.socket");
    qunsetenv("XDG_RUNTIME_DIR");
    // Without a runtime folder the name is a bare one that carries the user id.
    EXPECT_EQ(VLSingleInstance::defaultSocketName(),
              QStringLiteral("app.velora.Velora-%1").arg(::getuid()));
    if (!saved.isEmpty())
        qputenv("XDG_RUNTIME_DIR", saved);
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    // Sends from another thread, as a second process would, while this one serves.
    bool sendInBackground(const QStringList& paths, bool add) {
        // -1 stands for "no answer yet"; the sender thread stores 1 or 0 once sendToRunning
        // returns.
        std::atomic<int> result{-1};
        std::thread sender(
            [&] { result = VLSingleInstance::sendToRunning(name_, paths, add) ? 1 : 0; });
        // waitFor runs before join so this thread keeps serving until the sender has its result;
        // joining first would block it.
        vlshelltest::waitFor([&] { return result.load() >= 0; });
        sender.join();
        return result == 1;
    }

    QTemporaryDir folder_;
    // name_ is built from folder_, which is declared first and therefore constructed first; each
    // test gets its own socket path in a fresh folder.
    QString name_ = folder_.filePath("velora.socket");
};

TEST_F(SingleInstance, ASecondStartHandsItsPathsOver) {
    VLSingleInstance first(name_);
    ASSERT_TRUE(first.listen());
    struct stat info {};
    ASSERT_EQ(::stat(name_.toLocal8Bit().constData(), &info), 0);
    // The mask 077 keeps the group and other permission bits, which must all be zero.
    EXPECT_EQ(info.st_mode & 077, 0u) << "the socket is the user's alone";

    QList<QList<QUrl>> received;
    QList<bool> addFlags;
    QObject::connect(&first, &VLSingleInstance::openRequested,
                     [&](const QList<QUrl>& urls, bool add) {
                         received.append(urls);
                         addFlags.append(add);
                     });

    VLSingleInstance second(name_);
    // A name already held by a listening instance cannot be listened on a second time.
    EXPECT_FALSE(second.listen());
    // The blank, # and % in the second path must survive the transfer as the same local file.
    const QStringList paths{"/Music/A", "/Music/b #1%.mp3"};
    ASSERT_TRUE(sendInBackground(paths, true));
    ASSERT_TRUE(vlshelltest::waitFor([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), (QList<QUrl>{QUrl::fromLocalFile("/Music/A"),
                                             QUrl::fromLocalFile("/Music/b #1%.mp3")}));
    EXPECT_EQ(addFlags.first(), true);
}

TEST_F(SingleInstance, AStaleSocketIsReplaced) {
    // A socket file that nothing listens on, as a crashed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // strncpy leaves the last byte of sun_path as the zero that the value-initialised address
    // already holds.
    std::strncpy(address.sun_path, name_.toLocal8Bit().constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    // Sending to the leftover file fails without a listener, here with the last argument set to
    // 200.
    EXPECT_FALSE(VLSingleInstance::sendToRunning(name_, {"/x"}, false, 200));
    VLSingleInstance instance(name_);
    // listen succeeds even though the leftover socket file is in the way.
    ASSERT_TRUE(instance.listen());
    bool heard = false;
    QObject::connect(&instance, &VLSingleInstance::openRequested, [&] { heard = true; });
    ASSERT_TRUE(sendInBackground({"/x"}, false));
    EXPECT_TRUE(vlshelltest::waitFor([&] { return heard; }));
}

}  // namespace
