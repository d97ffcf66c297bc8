/*
 * Loads a user-defined tag source from its key-line text files and turns the output of its two
 * scripts into tag records. load picks the folder that includes may come from and starts loadFile.
 * loadFile reads each file through readLoadedFile, which applies the per-load file and text
 * limits. It follows includes recursively through includedPath and a stack of files being read. It
 * fills data_ and the script line offsets, and on a settings key also settings_ and userSettings_.
 * The key accessors then only read data_. runIndexScript and runAlbumScript run the parser with
 * those settings and offsets and hand its output to parseIndexOutput or processAlbumResult, which
 * use the helpers in the anonymous namespace.
 */
#include "tagsources/vl_web_source_custom.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "base/vl_text_file_reader.h"
#include "base/vl_unicode.h"
#include "bridge/cvl_metadata.h"
#include "format/vl_converter_service.h"
#include "tagsources/script/vl_web_source_parser.h"
#include "tagsources/vl_tag_source_error.h"
#include "tagsources/vl_tag_source_settings.h"

namespace {

// The most bytes readTextFile may read for any one source, include or settings file of a load.
constexpr qsizetype kMaxSourceFileBytes = 1024 * 1024;
// What one load reads at most, includes and settings documents counted. A source is a few small
// files; one that names the same includes over and over (each of them naming others again) would
// otherwise keep the load reading for hours.
constexpr int kMaxFilesPerLoad = 64;
// Compared with state.textRead, which adds up the decoded length of each text (QString size, in
// UTF-16 units), so the total is checked after each file has been read, not before.
constexpr qsizetype kMaxTextPerLoad = 8 * kMaxSourceFileBytes;

// Tabs and Unicode space separators count as blank; carriage returns do not, which is why
// trimmedLineEnd strips them in a second pass.
bool isBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Trailing blanks removed, then trailing carriage returns.
QString trimmedLineEnd(QStringView text) {
    // Order matters: "ab \r" keeps its blank and becomes "ab ", while "ab\r " becomes "ab",
    // because blanks are removed only before the carriage returns.
    qsizetype end = text.size();
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    while (end > 0 && text[end - 1] == u'\r')
        --end;
    return text.left(end).toString();
}

QString secured(QString address) {
    return address.replace(QLatin1String("http://"), QLatin1String("https://"));
}

// Appending "/" keeps a sibling with a longer name out: "/a/bc" is not inside "/a/b". The
// comparison is plain and case-sensitive, so both paths must be in the same form, as
// canonicalOrClean makes them.
bool isInside(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// canonicalFilePath follows links and ".." but is empty for a path that does not exist; then the
// absolute path is cleaned as text alone, so a missing include still gets a comparable path and
// its absence shows up only when it is read.
QString canonicalOrClean(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

// Line feed, vertical tab, form feed, carriage return, next line, line separator and paragraph
// separator.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Each break character ends a piece on its own: "a\r\nb" gives "a", "" and "b", a trailing break
// gives a trailing empty piece, and empty text gives one empty piece.
QStringList splitAtLineBreaks(const QString& text) {
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i])) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(text.mid(start));
    return pieces;
}

// The album map: the fields in output order, names kept as the script wrote them.
class FieldList {
public:
    using Field = std::pair<QString, QString>;

    // Linear search ignoring case; the first match in output order wins, -1 when there is none.
    qsizetype indexIgnoringCase(const QString& name) const {
        for (qsizetype i = 0; i < qsizetype(fields_.size()); ++i) {
            if (fields_[std::size_t(i)].first.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    // Removes only the first entry whose name matches ignoring case and returns its value; with no
    // match the list is left unchanged.
    std::optional<QString> take(const QString& nameIgnoringCase) {
        const qsizetype i = indexIgnoringCase(nameIgnoringCase);
        if (i < 0)
            return std::nullopt;
        QString value = fields_[std::size_t(i)].second;
        fields_.erase(fields_.begin() + i);
        return value;
    }
    // Matches the name exactly, case included: an existing field keeps its place and takes the new
    // value, else the field goes to the end. "Title" and "TITLE" can therefore both be present,
    // and tidied keeps the first.
    void set(const QString& name, const QString& value) {
        for (Field& field : fields_) {
            if (field.first == name) {
                field.second = value;
                return;
            }
        }
        fields_.emplace_back(name, value);
    }
    std::vector<Field>& fields() { return fields_; }
    const std::vector<Field>& fields() const { return fields_; }

private:
    std::vector<Field> fields_;
};

// A length piece: a time text as it is, else seconds (milliseconds from 6001 on); none for 0.
std::optional<QString> lengthText(const QString& piece) {
    if (piece.contains(u':'))
        return piece;
    // Only the first run of ASCII digits counts: "ca. 245 s" gives 245, "-5" gives 5, and a piece
    // with no digits becomes "0" and so gives none.
    qsizetype start = 0;
    while (start < piece.size() && !(piece[start] >= u'0' && piece[start] <= u'9'))
        ++start;
    qsizetype end = start;
    while (end < piece.size() && piece[end] >= u'0' && piece[end] <= u'9')
        ++end;
    const QString digits = start < end ? piece.mid(start, end - start) : QStringLiteral("0");
    bool ok = false;
    qint64 value = digits.toLongLong(&ok);
    // Fails only when the digits overflow a 64-bit integer, e.g. a run of twenty nines.
    if (!ok)
        return std::nullopt;
    // Integer division: 245000 gives 245 and 6001 gives 6, while 6000 stays 6000 seconds.
    if (value >= 6001)
        value /= 1000;
    if (value <= 0)
        return std::nullopt;
    return QString::number(value);
}

// Callers apply this only after cutting a value at "|", so the bar it produces is never taken as a
// separator.
QString withBars(QString text) {
    return text.replace(QLatin1String("$verticalBar()"), QLatin1String("|"));
}

// Empty values dropped; "_" names in lower case, others in upper case; of two names meeting in
// one form the first (in output order) stays.
VLTagSourceRecord tidied(const std::vector<FieldList::Field>& fields) {
    VLTagSourceRecord record;
    for (const auto& [name, value] : fields) {
        if (value.isEmpty())
            continue;
        const QString key = name.startsWith(u'_') ? vlunicode::lowercased(name)
                                                  : vlunicode::uppercased(name);
        // Keys are compared after case folding, so "Artist" followed by "ARTIST" keeps the first
        // one's value under "ARTIST".
        if (!record.contains(key))
            record.insert(key, value);
    }
    return record;
}

}  // namespace

VLWebSourceCustom::VLWebSourceCustom() : VLWebSourceCustom(tagSourcesFolderPath()) {}

VLWebSourceCustom::VLWebSourceCustom(std::optional<QString> tagSourcesFolder)
    : tagSourcesFolder_(std::move(tagSourcesFolder)) {}

void VLWebSourceCustom::load(const QString& path, bool nameOnly) {
    // The main file is made canonical like every included path, so a cycle back to it is found in
    // filesBeingRead.
    const QString mainFile = canonicalOrClean(path);
    // By default includes stay inside the main file's own folder; a main file inside the
    // configured tag-sources folder widens that to the whole tag-sources folder, which must exist,
    // since a missing folder gives an empty canonical path.
    QString allowedFolder = QFileInfo(mainFile).absolutePath();
    if (tagSourcesFolder_) {
        const QString folder = QFileInfo(*tagSourcesFolder_).canonicalFilePath();
        if (!folder.isEmpty() && isInside(mainFile, folder))
            allowedFolder = folder;
    }
    // A fresh state per load: the limits and the include stack start from zero, and a throw midway
    // leaves nothing behind for the next call.
    LoadState state;
    loadFile(mainFile, nameOnly, allowedFolder, state);
}

QString VLWebSourceCustom::readLoadedFile(const QString& path, LoadState& state) const {
    // Counted before reading, so the 65th file of a load fails without being read.
    if (++state.filesRead > kMaxFilesPerLoad) {
        throw VLTagSourceError(
            QCoreApplication::translate("VLWebSourceCustom",
                                        "The source reads too many files (at “%1”).")
                .arg(QDir::toNativeSeparators(path)));
    }
    QString text = readTextFile(path, kMaxSourceFileBytes);
    // The file that pushes the total past the limit has already been read; its text is dropped
    // with the error.
    state.textRead += text.size();
    if (state.textRead > kMaxTextPerLoad) {
        throw VLTagSourceError(
            QCoreApplication::translate("VLWebSourceCustom",
                                        "The source reads too much text (at “%1”).")
                .arg(QDir::toNativeSeparators(path)));
    }
    return text;
}

QString VLWebSourceCustom::includedPath(const QString& fromFile, const QString& relative,
                                        const QString& allowedFolder) const {
    // Resolved against the including file's folder, not the working directory, and made canonical
    // so links and ".." are followed before the check; "../x" from a file directly in the allowed
    // folder is rejected.
    const QString path =
        canonicalOrClean(QDir(QFileInfo(fromFile).absolutePath()).filePath(relative));
    if (!isInside(path, allowedFolder)) {
        // The message shows the path as the source wrote it.
        throw VLTagSourceError(QCoreApplication::translate(
                                   "VLWebSourceCustom",
                                   "The file “%1” lies outside the tag sources’ folder.")
                                   .arg(QDir::toNativeSeparators(relative)));
    }
    return path;
}

void VLWebSourceCustom::loadFile(const QString& path, bool nameOnly, const QString& allowedFolder,
                                 LoadState& state) {
    QStringList& filesBeingRead = state.filesBeingRead;
    // A file that includes itself, directly or through others, is caught here. The same file
    // included twice one after the other is allowed and read twice, each time counting toward the
    // limits.
    if (filesBeingRead.contains(path)) {
        throw VLTagSourceError(
            QCoreApplication::translate("VLWebSourceCustom",
                                        "The file “%1” is included while it is still being read.")
                .arg(QDir::toNativeSeparators(path)));
    }
    // Read before being pushed, so a failed read leaves the stack as it was; the views made below
    // point into this text, which lives until the function returns.
    const QString text = readLoadedFile(path, state);
    filesBeingRead.append(path);
    // Views into the text: the menu loads hundreds of files up to their name, a few lines each.
    QList<QStringView> lines = QStringView(text).split(u'\n');
    if (text.endsWith(u'\n'))
        lines.removeLast();  // the line feed ends the last line; no empty line follows it
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QStringView line = lines[n];
        // Lines that do not begin with "[" or hold no "=" are skipped, which also passes over the
        // body lines of a "..." value when the loop reaches them.
        const qsizetype equals = line.indexOf(u'=');
        if (!line.startsWith(u'[') || equals < 0)
            continue;
        const QStringView keyPart = line.left(equals);
        // "[Name]=x" gives "name": the first and last characters before "=" are dropped whatever
        // they are, and "[]=x" gives an empty key.
        const QString key =
            keyPart.size() <= 2 ? QString() : vlunicode::lowercased(keyPart.mid(1, keyPart.size() - 2));
        QString value = trimmedLineEnd(line.mid(equals + 1));

        // The included file is read at this point, so its keys replace earlier ones and are
        // replaced by later ones; the "include" key itself is then stored like any other.
        if (key == u"include")
            loadFile(includedPath(path, value, allowedFolder), nameOnly, allowedFolder, state);
        if (key == u"settings") {
            // The settings document's text, not its path, is stored under "settings". It counts
            // toward the load limits but is not checked for cycles, and the continue keeps the
            // path from overwriting it below.
            data_.insert(key, readLoadedFile(includedPath(path, value, allowedFolder), state));
            parseSettings();
            loadUserSettings();
            continue;
        }
        if (value == u"...") {
            value.clear();
            // The body runs up to the next line that begins with "[", whether or not it holds "=",
            // or to the end of the file; each body line gets a line feed, the last one included.
            for (qsizetype b = n + 1; b < lines.size() && !lines[b].startsWith(u'['); ++b)
                value += trimmedLineEnd(lines[b]) + u'\n';
            if (key == u"parserscriptindex")
                lineOffsetIndex_ = std::uint64_t(n + 1);
            else if (key == u"parserscriptalbum")
                lineOffsetAlbum_ = std::uint64_t(n + 1);
        }
        data_.insert(key, value);
        // Ends only this file's loop; its stack entry is still popped below.
        if (nameOnly && key == u"name")
            break;
    }
    filesBeingRead.removeLast();
}

QString VLWebSourceCustom::entry(const char* key) const {
    // An absent key and an empty value both give an empty string.
    return data_.value(QString::fromLatin1(key));
}

QString VLWebSourceCustom::name() const {
    return entry("name");
}

QString VLWebSourceCustom::indexUrl() const {
    return secured(entry("indexurl"));
}

QString VLWebSourceCustom::albumUrl() const {
    return secured(entry("albumurl"));
}

QStringList VLWebSourceCustom::indexFormat() const {
    QStringList columns;
    // E.g. "%artist%|%_url%|%_coverurl%|%album%" gives artist, _coverurl and album.
    for (const QString& piece : entry("indexformat").split(u'|')) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && piece[start] == u'%')
            ++start;
        while (end > start && piece[end - 1] == u'%')
            --end;
        const QString column = piece.mid(start, end - start);
        if (column.isEmpty() || (column.startsWith(u'_') && column != u"_coverurl"))
            continue;
        columns.append(column);
    }
    return columns;
}

QString VLWebSourceCustom::encoding() const {
    return entry("encoding");
}

QString VLWebSourceCustom::wordSeparator() const {
    // A present "wordseparator" wins even when empty; only its absence falls back to the other
    // spelling.
    if (const auto it = data_.constFind(QStringLiteral("wordseparator")); it != data_.cend())
        return *it;
    return entry("wordseperator");
}

std::vector<VLWebSourceSearchField> VLWebSourceCustom::searchFields() const {
    const QString searchBy = entry("searchby");
    if (searchBy.isEmpty())
        return {};
    // "Artist||%artist%||&a=%s" makes three pieces, taken in order as one input; a value without
    // "||" is one piece, not a multiple of 3, and becomes the single "Query" input.
    const QStringList pieces = searchBy.split(QStringLiteral("||"));
    std::vector<VLWebSourceSearchField> fields;
    if (pieces.size() % 3 == 0) {
        for (qsizetype i = 0; i < pieces.size(); i += 3)
            fields.push_back({pieces[i], pieces[i + 1], pieces[i + 2], {}});
        return fields;
    }
    fields.push_back({QCoreApplication::translate("VLWebSource", "Query", "tag sources field"),
                      searchBy, QStringLiteral("%s"), {}});
    return fields;
}

QString VLWebSourceCustom::minAppVersionMac() const {
    return entry("minappversionmac");
}

std::optional<QString> VLWebSourceCustom::parserScriptIndex() const {
    // Present even when empty, so an empty script is still run.
    if (const auto it = data_.constFind(QStringLiteral("parserscriptindex")); it != data_.cend())
        return *it;
    return std::nullopt;
}

std::optional<QString> VLWebSourceCustom::parserScriptAlbum() const {
    if (const auto it = data_.constFind(QStringLiteral("parserscriptalbum")); it != data_.cend())
        return *it;
    return std::nullopt;
}

void VLWebSourceCustom::parseSettings() {
    // Without a "settings" entry, the previous settings_ is kept.
    if (const auto it = data_.constFind(QStringLiteral("settings")); it != data_.cend())
        settings_ = VLJSONValue::parse(*it);
}

void VLWebSourceCustom::loadUserSettings() {
    const VLJSONValue key = settings_.member(QStringLiteral("key"));
    // Without settings or a text "key" member, the user settings stay as they were.
    if (settings_.isNull() || !key.isString())
        return;
    userSettings_ = loadTagSourceUserSettings(key.plainText(), tagSourcesFolder_);
}

QList<VLTagSourceRecord> VLWebSourceCustom::parseIndexOutput(const QString& output) const {
    // Without a format there is no way to read the output, so there are no rows at all.
    const auto format = data_.constFind(QStringLiteral("indexformat"));
    if (format == data_.cend())
        return {};
    const bool hasAlbumUrl = data_.contains(QStringLiteral("albumurl"));
    QList<VLTagSourceRecord> rows;
    // Every line-break character separates, so CRLF output yields an empty line between rows, and
    // that line is handed to setTags like any other.
    for (const QString& line : splitAtLineBreaks(output)) {
        CVLMetaData record;
        try {
            VLConverterService::shared().setTags(line, *format, record, true);
        } catch (const std::exception&) {
            continue;  // a format that makes no pattern gives no row
        }
        VLTagSourceRecord row;
        // Of the info fields only "url" and "coverurl", in any case, are kept, as "_url" and
        // "_coverurl"; the url is put into the https albumUrl only when the source has an
        // "albumurl" key, else kept as captured.
        for (std::uint64_t i = 0; i < record.infoGetCount(); ++i) {
            const QString name = QString::fromStdString(record.infoEnumName(i).value_or(""));
            const QString value = QString::fromStdString(record.infoEnumValue(i).value_or(""));
            if (name.compare(u"url", Qt::CaseInsensitive) == 0)
                row.insert(QStringLiteral("_url"),
                           hasAlbumUrl ? fillPlaceholder(albumUrl(), value) : value);
            else if (name.compare(u"coverurl", Qt::CaseInsensitive) == 0)
                row.insert(QStringLiteral("_coverurl"), value);
        }
        // Every meta field becomes a column under its own name, with its first value only.
        for (std::uint64_t i = 0; i < record.metaGetCount(); ++i) {
            const QString name = QString::fromStdString(record.metaEnumName(i).value_or(""));
            row.insert(name, QString::fromStdString(record.metaEnumValue(i, 0).value_or("")));
        }
        rows.append(row);
    }
    return rows;
}

QList<VLTagSourceRecord> VLWebSourceCustom::runIndexScript(const QString& page,
                                                           const QUrl& address) const {
    // Without an index script there are no rows, and the parser is not run.
    const auto script = parserScriptIndex();
    if (!script)
        return {};
    const VLScriptOutputs outputs = VLWebSourceParser::run(page, *script, settings_, userSettings_,
                                                           lineOffsetIndex_, address);
    const QString* output = outputs.find(QStringLiteral("Output"));
    return output ? parseIndexOutput(*output) : QList<VLTagSourceRecord>();
}

QList<VLTagSourceRecord> VLWebSourceCustom::runAlbumScript(const QString& page,
                                                           qsizetype fileCount,
                                                           const QUrl& address) const {
    const auto script = parserScriptAlbum();
    if (!script)
        return {};
    return processAlbumResult(VLWebSourceParser::run(page, *script, settings_, userSettings_,
                                                     lineOffsetAlbum_, address),
                              fileCount);
}

QList<VLTagSourceRecord> VLWebSourceCustom::processAlbumResult(const VLScriptOutputs& fields,
                                                               qsizetype fileCount) {
    // Built with set, so a name that appears twice keeps its first place and its last value.
    FieldList album;
    for (const VLScriptOutputs::Field& field : fields.fields())
        album.set(field.name, field.value);

    // The title and track keys keep the script's spelling, so the per-track values set below
    // replace that field in place instead of adding a second spelling; "TITLE" and "TRACK" are
    // used when the field is absent.
    const qsizetype titleAt = album.indexIgnoringCase(QStringLiteral("title"));
    const QString titleKey =
        titleAt >= 0 ? album.fields()[std::size_t(titleAt)].first : QStringLiteral("TITLE");
    const qsizetype trackAt = album.indexIgnoringCase(QStringLiteral("track"));
    const QString trackKey =
        trackAt >= 0 ? album.fields()[std::size_t(trackAt)].first : QStringLiteral("TRACK");

    // A "coverurl" in any case moves to the end as an https "_coverurl".
    if (const auto cover = album.take(QStringLiteral("coverurl")))
        album.set(QStringLiteral("_coverurl"), secured(*cover));
    // Working fields are removed, the first of each name in any case, so they are never copied or
    // spread.
    for (const char* working : {"error", "output", "currenturl", "currentpreview"})
        album.take(QString::fromLatin1(working));
    // "tracks" and "_length" are taken out here, so the spreading pass below leaves them alone.
    const QString trackText = album.take(QStringLiteral("tracks")).value_or(QString());
    const QString lengthsText = album.take(QStringLiteral("_length")).value_or(QString());

    std::vector<FieldList> maps;
    // No track list: one copy of the album fields per file; a fileCount of 0 gives no records.
    if (trackText.isEmpty()) {
        for (qsizetype i = 0; i < fileCount; ++i)
            maps.push_back(album);
    } else {
        // Each title must be followed by "|": "One|Two|" gives One and Two as tracks 1 and 2,
        // "One|Two" loses Two, and "One" with no bar gives no records.
        QStringList titles = trackText.split(u'|');
        titles.removeLast();
        for (qsizetype i = 0; i < titles.size(); ++i) {
            FieldList map = album;
            map.set(titleKey, withBars(titles[i]));
            map.set(trackKey, QString::number(i + 1));
            maps.push_back(std::move(map));
        }
    }

    // Lengths apply only when their count equals the number of records: "3:45|245000|" for two
    // tracks gives "3:45" and "245". A piece that lengthText rejects leaves that record without a
    // length.
    if (!lengthsText.isEmpty()) {
        QStringList lengths = lengthsText.split(u'|');
        lengths.removeLast();
        if (lengths.size() == qsizetype(maps.size())) {
            for (qsizetype i = 0; i < lengths.size(); ++i) {
                if (const auto length = lengthText(lengths[i]))
                    maps[std::size_t(i)].set(QStringLiteral("_length"), *length);
            }
        }
    }

    // Each remaining field is looked up in the script's output under its exact name. Two or more
    // bars hand out one piece per record: "a|b|" gives a and b to records 1 and 2, and "a|b|c"
    // also gives only a and b; records beyond them keep the copied value. One trailing bar or a
    // $verticalBar() gives one value to every record; "a|b" is left as copied.
    for (const auto& [name, copied] : album.fields()) {
        const QString* produced = fields.find(name);
        if (produced == nullptr)
            continue;
        const QStringList pieces = produced->split(u'|');
        const qsizetype bars = pieces.size() - 1;
        if (bars >= 2) {
            for (qsizetype i = 0; i < std::min(bars, qsizetype(maps.size())); ++i)
                maps[std::size_t(i)].set(name, withBars(pieces[i]));
        } else if (produced->endsWith(u'|') || produced->contains(QLatin1String("$verticalBar()"))) {
            QString value = *produced;
            // E.g. "a$verticalBar()b|" loses its bar and becomes "a|b" for every record.
            while (value.endsWith(u'|'))
                value.chop(1);
            value = withBars(value);
            for (FieldList& map : maps)
                map.set(name, value);
        }
    }

    QList<VLTagSourceRecord> records;
    for (const FieldList& map : maps)
        records.append(tidied(map.fields()));
    return records;
}
