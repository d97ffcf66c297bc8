/*
 * Reads a regular file's bytes with POSIX calls and decodes them to QString with ICU, reporting
 * failures as VLTextFileError. readRegularFile refuses anything but a regular file and stops at a
 * byte limit. decodeText takes the encoding from a byte order mark, else tries strict UTF-8, else
 * ICU's charset detection, and rejects any result holding NUL. readTextFile needs the whole file
 * and throws on failure. readTextPreview reads at most kTextPreviewLimit bytes, tolerates a
 * cut-off final character and returns only the first line, reporting failure through its optional
 * out-parameter.
 */
#include "base/vl_text_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/vl_line_splitter.h"

VLTextFileError::VLTextFileError(Code code, QString path, QString detail)
    : std::runtime_error("text file error"),
      code_(code),
      path_(std::move(path)),
      detail_(std::move(detail)) {}

QString VLTextFileError::localizedDescription() const {
    switch (code_) {
        case Code::notARegularFile:
            return QCoreApplication::translate("VLTextFileError",
                                               "The file \"%1\" is not a text file.")
                .arg(path_);
        case Code::unreadable:
            return QCoreApplication::translate("VLTextFileError",
                                               "The file \"%1\" could not be read.")
                .arg(path_);
        case Code::undecodable:
            return QCoreApplication::translate(
                       "VLTextFileError",
                       "The file \"%1\" could not be read because its text encoding is unknown.")
                .arg(path_);
    }
    // Reached only for a value outside the three cases.
    return {};
}

QString VLTextFileError::fullDescription() const {
    // Indexed by int(code_), so the names follow the order of Code's enumerators.
    static const char* const names[] = {"notARegularFile", "unreadable", "undecodable"};
    QString description = QStringLiteral("VLTextFileError.") +
                          QString::fromLatin1(names[int(code_)]) + QStringLiteral(" path=") + path_;
    if (!detail_.isEmpty())
        description += QStringLiteral(" (") + detail_ + u')';
    return description;
}

namespace {

// Closes the descriptor on every exit of readRegularFile, including each throw; -1 means nothing
// is open.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Up to `limit` bytes of a regular file (all of it when limit < 0); `complete` tells whether the
// end of the file was reached. Opened without blocking, so that a FIFO is refused, not waited on.
QByteArray readRegularFile(const QString& path, qsizetype limit, bool& complete) {
    FileDescriptor file;
    file.fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file.fd < 0)
        throw VLTextFileError(VLTextFileError::Code::unreadable, path, systemError(errno));
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        throw VLTextFileError(VLTextFileError::Code::unreadable, path, systemError(errno));
    if (!S_ISREG(status.st_mode))
        throw VLTextFileError(VLTextFileError::Code::notARegularFile, path);

    QByteArray bytes;
    complete = false;
    char buffer[65536];
    // With limit 100000, the first read asks for 65536 bytes and the next for at most 34464.
    // complete stays false when the limit is reached before the end of the file.
    while (limit < 0 || bytes.size() < limit) {
        const std::size_t wanted =
            limit < 0 ? sizeof buffer
                      : std::min<std::size_t>(sizeof buffer, std::size_t(limit - bytes.size()));
        const ssize_t count = ::read(file.fd, buffer, wanted);
        // A read interrupted by a signal is retried rather than reported.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw VLTextFileError(VLTextFileError::Code::unreadable, path, systemError(errno));
        if (count == 0) {
            complete = true;
            break;
        }
        bytes.append(buffer, count);
    }
    return bytes;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// The bytes converted from the named encoding; nothing at the first byte that does not convert.
std::optional<QString> convert(const char* encoding, const char* begin, const char* end,
                               bool complete) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoding, &status));
    if (U_FAILURE(status))
        return std::nullopt;
    // With the stop callback, the first invalid or unmapped byte sequence fails the conversion
    // instead of becoming a substitution character.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status))
        return std::nullopt;
    QString text;
    UChar buffer[16384];
    const char* source = begin;
    for (;;) {
        UChar* target = buffer;
        status = U_ZERO_ERROR;
        // Passing complete as the flush flag lets an incomplete sequence at the very end of a
        // partial read wait instead of failing. When the whole file was read, such a sequence
        // fails.
        ucnv_toUnicode(converter.get(), &target, buffer + std::size(buffer), &source, end, nullptr,
                       complete, &status);
        text.append(reinterpret_cast<const QChar*>(buffer), target - buffer);
        // The buffer filled up: what it held is already appended and source has advanced, so the
        // next call goes on where this one stopped.
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(status))
            return std::nullopt;
        return text;
    }
}

struct Bom {
    const char* bytes;
    int size;
    const char* encoding;
};

// UTF-32LE first: its mark begins with that of UTF-16LE.
constexpr Bom kBoms[] = {
    {"\xFF\xFE\x00\x00", 4, "UTF-32LE"}, {"\x00\x00\xFE\xFF", 4, "UTF-32BE"},
    {"\xEF\xBB\xBF", 3, "UTF-8"},        {"\xFF\xFE", 2, "UTF-16LE"},
    {"\xFE\xFF", 2, "UTF-16BE"},
};

std::optional<QString> detectedAndConverted(const QByteArray& bytes, bool complete) {
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector* detector = ucsdet_open(&status);
    if (U_FAILURE(status))
        return std::nullopt;
    std::optional<QString> text;
    ucsdet_setText(detector, bytes.constData(), std::int32_t(bytes.size()), &status);
    // The best match is used, whatever its confidence.
    const UCharsetMatch* match = ucsdet_detect(detector, &status);
    if (U_SUCCESS(status) && match) {
        const char* name = ucsdet_getName(match, &status);
        if (U_SUCCESS(status) && name)
            text = convert(name, bytes.constData(), bytes.constData() + bytes.size(), complete);
    }
    ucsdet_close(detector);
    return text;
}

}  // namespace

// A byte order mark fixes the encoding and is left out of the text. Without one, strict UTF-8
// comes first, so detection only judges bytes that are not valid UTF-8.
std::optional<QString> decodeText(const QByteArray& bytes, bool complete) {
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    std::optional<QString> text;
    bool marked = false;
    for (const Bom& bom : kBoms) {
        if (bytes.startsWith(QByteArrayView(bom.bytes, bom.size))) {
            text = convert(bom.encoding, begin + bom.size, end, complete);
            marked = true;
            break;
        }
    }
    if (!marked) {
        text = convert("UTF-8", begin, end, complete);
        if (!text)
            text = detectedAndConverted(bytes, complete);
    }
    // NUL characters mark binary data, whatever an encoding makes of it.
    if (text && text->contains(QChar(0)))
        return std::nullopt;
    return text;
}

QString readTextFile(const QString& path, qsizetype maxBytes) {
    bool complete = false;
    // One byte past the limit tells a file of exactly maxBytes from a longer one.
    const QByteArray bytes = readRegularFile(path, maxBytes < 0 ? -1 : maxBytes + 1, complete);
    // With maxBytes 100, up to 101 bytes are read: a file of exactly 100 bytes passes, and any
    // longer file yields 101 and is refused.
    if (maxBytes >= 0 && bytes.size() > maxBytes) {
        throw VLTextFileError(VLTextFileError::Code::unreadable, path,
                              QStringLiteral("larger than %1 bytes").arg(maxBytes));
    }
    // The whole file was read, so a truncated final character is an error here.
    std::optional<QString> text = decodeText(bytes, true);
    if (!text)
        throw VLTextFileError(VLTextFileError::Code::undecodable, path);
    return *text;
}

std::optional<QString> readTextPreview(const QString& path, std::optional<VLTextFileError>* error) {
    try {
        bool complete = false;
        // Here complete is false when the file goes on past the limit, so a character cut at the
        // limit does not make the preview fail.
        const QByteArray bytes = readRegularFile(path, kTextPreviewLimit, complete);
        std::optional<QString> text = decodeText(bytes, complete);
        if (!text) {
            if (error)
                error->emplace(VLTextFileError::Code::undecodable, path);
            return std::nullopt;
        }
        // Only the first line is previewed, cut at any break isLineBreak accepts.
        for (qsizetype i = 0; i < text->size(); ++i) {
            if (isLineBreak(text->at(i)))
                return text->left(i);
        }
        return text;
    } catch (const VLTextFileError& failure) {
        // Read failures are handed back through error like decoding failures; with a null error
        // pointer they are dropped.
        if (error)
            error->emplace(failure);
        return std::nullopt;
    }
}
