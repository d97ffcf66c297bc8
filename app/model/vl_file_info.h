// A file's dates and size as the model shows them: read with statx, written into a record as the
// file-information fields ("file_create_date", "file_mod_datetime_raw", "file_size" ...), and
// the modification date set back after a write.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/cvl_metadata.h"

struct VLFileTime {
    std::int64_t seconds = 0;  // since 1970-01-01 00:00 UTC
    std::uint32_t nanoseconds = 0;

    double secondsSince1970() const { return double(seconds) + double(nanoseconds) / 1e9; }
    bool operator==(const VLFileTime&) const = default;
};

struct VLFileAttributes {
    std::optional<VLFileTime> creation;  // only where the file system reports it
    std::optional<VLFileTime> modification;
    std::uint64_t size = 0;
    bool isRegularFile = false;
    // What tells one version of the file's content from another: the status-change time moves
    // with every write (also one that sets the modification time back), the inode with a
    // replacement by a new file.
    std::optional<VLFileTime> statusChange;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The information field that holds the file's state as it was when the record was read: size,
// modification and status-change times, device and inode, as one text. Two reads of a file
// that nothing changed in between give the same text.
inline constexpr char VLFileStateInfoField[] = "file_state_raw";
std::string fileStateText(const VLFileAttributes& attributes);
// The same text from the status of an open file.
std::string fileStateText(const struct stat& status);
// The device and inode that end a state text: the same for every name of one file; empty for an
// empty text.
std::string fileIdentityOfState(const std::string& stateText);
// The same text of the regular file at the path, the entry itself (a link is not followed);
// empty when there is none.
std::string regularFileStateAt(const QString& path);

// The information field that holds the file's state (as above) at which the engine last read the
// whole file, its tags and its stream information: a write finds a file still in that state
// readable without reading it again. Absent when the read failed or the state is not known.
inline constexpr char VLReadableStateInfoField[] = "file_state_readable";
// Notes on the record whether the engine could read the file whole at the state it holds.
void noteReadableState(CVLMetaData& meta, bool readWhole);
// Whether the record says that the engine read the file whole in the state `state`.
bool wasReadableIn(const CVLMetaData& meta, const std::string& state);

// The attributes of the file at the path (links followed); nothing when they cannot be read.
// Never opens the file, so a FIFO or a device cannot block it.
std::optional<VLFileAttributes> readFileAttributes(const std::string& enginePath);

// Sets the file's modification date, leaving its access date; false on failure. Linux cannot set
// a creation date, so there is no counterpart for it.
bool setModificationTime(const std::string& enginePath, const VLFileTime& time);

// Formats the file-information fields with one locale and its short date and time styles, in
// the system's time zone. A load makes one per thread: it keeps the last texts it made (the date
// of a day, the date and time of a minute), which most files of a folder share, so it is not for
// use from several threads at once.
class VLFileInfoFormatter {
public:
    VLFileInfoFormatter();  // the current locale
    explicit VLFileInfoFormatter(QLocale locale);

    // Sets the fields from the file at the path. When its attributes cannot be read, the record
    // stays as it was; a date the file system does not report leaves its three fields as they
    // were.
    void apply(const std::string& enginePath, CVLMetaData& meta);
    void apply(const VLFileAttributes& attributes, CVLMetaData& meta);

    QString shortDate(const VLFileTime& time) const;
    QString shortDateTime(const VLFileTime& time) const;
    // The seconds as a double in its shortest round-trip decimal form, a whole number with ".0".
    static QString rawSeconds(const VLFileTime& time);
    // Decimal units (multiples of 1000): "999 bytes", "12 KB", "1.5 MB", "1.23 GB".
    QString byteCount(std::uint64_t bytes) const;

private:
    // The text last made for a key, in the engine's UTF-8.
    struct Remembered {
        std::optional<std::int64_t> key;
        std::string text;
    };
    // Date and date-and-time texts for the creation (0) and modification (1) dates.
    struct DateTexts {
        Remembered date;
        Remembered dateTime;
    };
    void setDates(const VLFileTime& time, DateTexts& remembered, const char* dateField,
                  const char* dateTimeField, const char* rawField, CVLMetaData& meta);

    QLocale locale_;
    bool timeShowsSeconds_ = true;
    QString oneByte_;
    QString bytesFormat_;
    QString unitFormat_;
    QStringList unitNames_;
    DateTexts creationTexts_;
    DateTexts modificationTexts_;
};
