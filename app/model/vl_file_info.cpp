/*
 * Reads a file's times, size and identity through statx or lstat and turns them into info fields
 * of a metadata record. VLFileInfoFormatter::apply writes localized date texts, raw seconds and a
 * byte-count text. It also writes a state text (size, modification and status-change stamps,
 * device:inode) that noteReadableState copies and wasReadableIn compares. setDates remembers the
 * last formatted day and the last shown minute or second for each kind of time, so files with the
 * same dates reuse the texts instead of formatting again. The locale and translated strings are
 * fixed when the formatter is made.
 */
#include "model/vl_file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>

#include "base/vl_bridge_qt.h"

namespace {

VLFileTime fromStatx(const struct statx_timestamp& stamp) {
    return {std::int64_t(stamp.tv_sec), stamp.tv_nsec};
}

// The wall-clock fields in the system's time zone; nothing when out of range.
std::optional<struct tm> localFields(const VLFileTime& time) {
    const time_t seconds = time_t(time.seconds);
    struct tm fields {};
    // localtime_r fails when the seconds give a year that struct tm cannot hold.
    if (!localtime_r(&seconds, &fields))
        return std::nullopt;
    return fields;
}

// The wall-clock date and time carried as a date and time without a zone: formatting then shows
// exactly these fields. (Qt's own local-time conversion asks the system for its zone again on
// every call, several times slower, and a load formats two dates for every file.)
QDateTime wallClock(const struct tm& fields, const VLFileTime& time) {
    // Marked UTC so Qt neither converts nor looks up a zone. A leap second 60 is clamped to 59,
    // which QTime accepts, and 123456789 ns becomes 123 ms.
    return QDateTime(QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday),
                     QTime(fields.tm_hour, fields.tm_min, std::min(fields.tm_sec, 59),
                           int(time.nanoseconds / 1000000)),
                     Qt::UTC);
}

QDateTime localDateTime(const VLFileTime& time) {
    const auto fields = localFields(time);
    // Out of range gives an invalid QDateTime.
    return fields ? wallClock(*fields, time) : QDateTime();
}

// The seconds in their shortest round-trip decimal form, a whole number with ".0".
std::string rawSecondsText(const VLFileTime& time) {
    // A whole value such as 42 prints as "42" and becomes "42.0"; 1.5 stays "1.5".
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                            time.secondsSince1970(), std::chars_format::fixed);
    // Only a buffer too small for the digits fails, giving an empty text.
    if (error != std::errc())
        return {};
    std::string text(buffer.data(), end);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// name is the untranslated source text, scale a power of 1000 and decimals the most places shown.
struct ByteUnit {
    const char* name;
    double scale;
    int decimals;
};
// QT_TRANSLATE_NOOP only marks the names for extraction; the constructor translates them.
constexpr std::array<ByteUnit, 5> kByteUnits{{
    {QT_TRANSLATE_NOOP("VLFileInfoFormatter", "KB"), 1e3, 0},
    {QT_TRANSLATE_NOOP("VLFileInfoFormatter", "MB"), 1e6, 1},
    {QT_TRANSLATE_NOOP("VLFileInfoFormatter", "GB"), 1e9, 2},
    {QT_TRANSLATE_NOOP("VLFileInfoFormatter", "TB"), 1e12, 2},
    {QT_TRANSLATE_NOOP("VLFileInfoFormatter", "PB"), 1e15, 2},
}};

// Up to `decimals` places, without trailing zeros.
QString trimmedDecimal(const QLocale& locale, double value, int decimals) {
    // With 2 decimals, "1.50" becomes "1.5" and "2.00" becomes "2"; with 0 decimals there is no
    // point, so "10" keeps its zero.
    QString text = locale.toString(value, 'f', decimals);
    const QString point = locale.decimalPoint();
    if (decimals > 0 && text.contains(point)) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

}  // namespace

std::optional<VLFileAttributes> readFileAttributes(const std::string& enginePath) {
    struct statx result {};
    int status;
    // Retried while a signal interrupts the call; statx follows a symbolic link here.
    do {
        status = statx(AT_FDCWD, enginePath.c_str(), AT_STATX_SYNC_AS_STAT,
                       STATX_BASIC_STATS | STATX_BTIME, &result);
    } while (status != 0 && errno == EINTR);
    if (status != 0)
        return std::nullopt;
    VLFileAttributes attributes;
    // Times the file system does not report stay empty; size, device and isRegularFile are taken
    // without checking the mask.
    if (result.stx_mask & STATX_BTIME)
        attributes.creation = fromStatx(result.stx_btime);
    if (result.stx_mask & STATX_MTIME)
        attributes.modification = fromStatx(result.stx_mtime);
    attributes.size = result.stx_size;
    if (result.stx_mask & STATX_CTIME)
        attributes.statusChange = fromStatx(result.stx_ctime);
    // Major number in the high 32 bits, minor in the low 32.
    attributes.device = (std::uint64_t(result.stx_dev_major) << 32) | result.stx_dev_minor;
    if (result.stx_mask & STATX_INO)
        attributes.inode = result.stx_ino;
    attributes.isRegularFile = S_ISREG(result.stx_mode);
    return attributes;
}

std::string fileStateText(const VLFileAttributes& attributes) {
    // The nanoseconds are not zero-padded: 5 ns after 100 s gives "100.5", while 500000000 ns
    // gives "100.500000000"; an absent time gives "-".
    const auto stamp = [](const std::optional<VLFileTime>& time) {
        return time ? std::to_string(time->seconds) + "." + std::to_string(time->nanoseconds)
                    : std::string("-");
    };
    return std::to_string(attributes.size) + " " + stamp(attributes.modification) + " " +
           stamp(attributes.statusChange) + " " + std::to_string(attributes.device) + ":" +
           std::to_string(attributes.inode);
}

// Builds the same text as the statx path, so an unchanged file gives equal texts either way;
// creation time is not part of the text.
std::string fileStateText(const struct stat& status) {
    VLFileAttributes attributes;
    attributes.modification =
        VLFileTime{status.st_mtim.tv_sec, std::uint32_t(status.st_mtim.tv_nsec)};
    attributes.statusChange =
        VLFileTime{status.st_ctim.tv_sec, std::uint32_t(status.st_ctim.tv_nsec)};
    attributes.size = std::uint64_t(status.st_size);
    // As statx names the device: its major number above its minor one.
    attributes.device = (std::uint64_t(major(status.st_dev)) << 32) | minor(status.st_dev);
    attributes.inode = status.st_ino;
    return fileStateText(attributes);
}

std::string fileIdentityOfState(const std::string& stateText) {
    const std::size_t space = stateText.rfind(' ');
    // The last token, "device:inode"; empty when the text holds no space.
    return space == std::string::npos ? std::string() : stateText.substr(space + 1);
}

std::string regularFileStateAt(const QString& path) {
    struct stat status {};
    // lstat does not follow a link, so a symbolic link, like a missing or non-regular file, gives
    // an empty state.
    if (::lstat(vlbridge::toEnginePath(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return fileStateText(status);
}

bool setModificationTime(const std::string& enginePath, const VLFileTime& time) {
    // UTIME_OMIT leaves the access time; only the modification time is set, following links since
    // the flags are 0.
    const std::array<struct timespec, 2> times{{
        {0, UTIME_OMIT},
        {time_t(time.seconds), long(time.nanoseconds)},
    }};
    return utimensat(AT_FDCWD, enginePath.c_str(), times.data(), 0) == 0;
}

VLFileInfoFormatter::VLFileInfoFormatter() : VLFileInfoFormatter(QLocale()) {}

VLFileInfoFormatter::VLFileInfoFormatter(QLocale locale)
    : locale_(std::move(locale)),
      timeShowsSeconds_(locale_.timeFormat(QLocale::ShortFormat).contains(u's')),
      oneByte_(QCoreApplication::translate("VLFileInfoFormatter", "1 byte")),
      bytesFormat_(QCoreApplication::translate("VLFileInfoFormatter", "%1 bytes")),
      unitFormat_(QCoreApplication::translate("VLFileInfoFormatter", "%1 %2")) {
    // Translated in kByteUnits order, so index i in byteCount names unit i.
    for (const ByteUnit& unit : kByteUnits)
        unitNames_.append(QCoreApplication::translate("VLFileInfoFormatter", unit.name));
}

void noteReadableState(CVLMetaData& meta, bool readWhole) {
    const std::optional<std::string> state = meta.infoGet(VLFileStateInfoField);
    // Otherwise the copy is removed, so a stale state cannot match later.
    if (readWhole && state && !state->empty())
        meta.infoSet(VLReadableStateInfoField, *state);
    else
        meta.cpp()->InfoRemove(VLReadableStateInfoField);
}

bool wasReadableIn(const CVLMetaData& meta, const std::string& state) {
    // An empty state never matches, so a path with no regular file never counts as readable.
    return !state.empty() && meta.infoGet(VLReadableStateInfoField) == state;
}

void VLFileInfoFormatter::apply(const std::string& enginePath, CVLMetaData& meta) {
    // When the file cannot be read, the record keeps whatever info it held.
    if (const auto attributes = readFileAttributes(enginePath))
        apply(*attributes, meta);
}

void VLFileInfoFormatter::apply(const VLFileAttributes& attributes, CVLMetaData& meta) {
    // Without a birth time from the file system the creation fields are left as they were.
    if (attributes.creation) {
        setDates(*attributes.creation, creationTexts_, "file_create_date", "file_create_datetime",
                 "file_create_datetime_raw", meta);
    }
    if (attributes.modification) {
        setDates(*attributes.modification, modificationTexts_, "file_mod_date", "file_mod_datetime",
                 "file_mod_datetime_raw", meta);
    }
    meta.infoSet("file_size_bytes", std::to_string(attributes.size));
    meta.infoSet("file_size", vlbridge::toEngine(byteCount(attributes.size)));
    meta.infoSet(VLFileStateInfoField, fileStateText(attributes));
}

void VLFileInfoFormatter::setDates(const VLFileTime& time, DateTexts& remembered,
                                   const char* dateField, const char* dateTimeField,
                                   const char* rawField, CVLMetaData& meta) {
    const auto fields = localFields(time);
    // Out of range: empty texts, but the raw seconds are still set below.
    if (!fields) {
        meta.infoSet(dateField, "");
        meta.infoSet(dateTimeField, "");
    } else {
        // The day, and the minute (or second) the date and time shows, as numbers.
        const std::int64_t day = std::int64_t(fields->tm_year) * 400 + fields->tm_yday;
        const std::int64_t shown = day * 86400 + fields->tm_hour * 3600 + fields->tm_min * 60 +
                                   (timeShowsSeconds_ ? fields->tm_sec : 0);
        // The date text is reformatted only when the day changed; the date-and-time text whenever
        // either key changed.
        if (remembered.date.key != day || remembered.dateTime.key != shown) {
            const QDateTime local = wallClock(*fields, time);
            if (remembered.date.key != day) {
                remembered.date = {
                    day, vlbridge::toEngine(locale_.toString(local.date(), QLocale::ShortFormat))};
            }
            remembered.dateTime = {
                shown, vlbridge::toEngine(locale_.toString(local, QLocale::ShortFormat))};
        }
        meta.infoSet(dateField, remembered.date.text);
        meta.infoSet(dateTimeField, remembered.dateTime.text);
    }
    meta.infoSet(rawField, rawSecondsText(time));
}

// Formats on every call, without the remembered texts.
QString VLFileInfoFormatter::shortDate(const VLFileTime& time) const {
    return locale_.toString(localDateTime(time).date(), QLocale::ShortFormat);
}

QString VLFileInfoFormatter::shortDateTime(const VLFileTime& time) const {
    return locale_.toString(localDateTime(time), QLocale::ShortFormat);
}

QString VLFileInfoFormatter::rawSeconds(const VLFileTime& time) {
    return QString::fromStdString(rawSecondsText(time));
}

QString VLFileInfoFormatter::byteCount(std::uint64_t bytes) const {
    // 0 gives "0 bytes", 1 gives "1 byte", 999 gives "999 bytes".
    if (bytes < 1000)
        return bytes == 1 ? oneByte_ : bytesFormat_.arg(locale_.toString(qulonglong(bytes)));
    std::size_t i = 0;
    while (i + 1 < kByteUnits.size() && double(bytes) >= kByteUnits[i + 1].scale) ++i;
    const ByteUnit& unit = kByteUnits[i];
    return unitFormat_.arg(trimmedDecimal(locale_, double(bytes) / unit.scale, unit.decimals),
                           unitNames_[qsizetype(i)]);
}
