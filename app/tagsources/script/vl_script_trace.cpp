/*
 * Turns a script's requested trace name into a single file name and appends bytes to a trace file
 * with raw POSIX calls. fileName() keeps only the last path component and falls back to a
 * timestamped default. append() opens the path without following a final symbolic link and checks
 * that the opened descriptor is a regular file. It skips the whole write when the size cap would
 * be passed, and reports every failure as a VLScriptFileError with the system's message.
 */
#include "tagsources/script/vl_script_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/smpdtfmt.h>
#include <unistd.h>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "base/vl_unicode.h"

namespace vlscripttrace {

namespace {

// The current time with the pattern "yyyy-MM-dd_HHmmss" in the default locale and time zone.
QString timestamp() {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(u"yyyy-MM-dd_HHmmss"), status);
    // Any ICU failure gives "unknown", so the default name becomes "debug-unknown.log".
    if (U_FAILURE(status))
        return QStringLiteral("unknown");
    icu::UnicodeString text;
    format.format(icu::Calendar::getNow(), text, status);
    return U_FAILURE(status) ? QStringLiteral("unknown") : vlunicode::toQString(text);
}

QString systemMessage(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString fileName(const QString& requested) {
    // Empty parts are dropped, so "logs//run/" gives the components "logs" and "run", and "/"
    // gives none at all.
    const QStringList components = requested.split(u'/', Qt::SkipEmptyParts);
    QString name = components.isEmpty() ? QString() : components.last();
    // "." and ".." would name a folder, so they fall back like an empty name: "a/.." yields
    // "debug-<timestamp>.log".
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(QChar(u'\0')))
        name = QStringLiteral("debug-") + timestamp();
    // The test is case-sensitive: "trace" becomes "trace.log", but "trace.LOG" becomes
    // "trace.LOG.log".
    if (!name.endsWith(u".log"))
        name += QStringLiteral(".log");
    return name;
}

void append(const QString& path, const QByteArray& bytes) {
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK keeps the open of a FIFO from waiting for a reader; the regular-file test below
    // then refuses it. New files get mode 0644 less the umask.
    const int fd =
        ::open(encoded.constData(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        throw VLScriptFileError(path, systemMessage(errno));
    struct stat info {};
    // fstat works on the descriptor, so the file checked is the one actually opened, not the path
    // looked up again.
    if (::fstat(fd, &info) != 0) {
        // errno is saved first because close() may overwrite it.
        const int error = errno;
        ::close(fd);
        throw VLScriptFileError(path, systemMessage(error));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw VLScriptFileError(path, QStringLiteral("Not a regular file"));
    }
    // The cap is all or nothing: with 10 bytes left below kMaxTraceBytes, a 20-byte chunk is
    // dropped whole and no error is raised.
    if (info.st_size + bytes.size() > kMaxTraceBytes) {
        ::close(fd);
        return;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes is reported as EIO, so the loop cannot spin without progress.
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            ::close(fd);
            throw VLScriptFileError(path, systemMessage(error));
        }
        data += written;
        left -= written;
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw VLScriptFileError(path, systemMessage(errno));
}

}  // namespace vlscripttrace
