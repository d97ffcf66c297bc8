/*
 * Converts between tag records and file names or text in both directions, and splits format
 * strings into tokens. Placeholders are found with the lazy ICU pattern "%(.+?)%" under the
 * vlregex limits, and tokens, insertTokens and setTags all build on those matches. setTags turns a
 * format into an anchored pattern whose groups fill tags or, for names starting with "_", file
 * information; setTagsFromFilename runs it on each folder name and on the file name. filename runs
 * the formatter with literal tracking, then replaces value slashes, confines path components,
 * replaces invalid characters, expands "~/" and checks byte lengths, in that order.
 */
#include "format/vl_converter_service.h"

#include <pwd.h>
#include <unicode/uregex.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "base/vl_bridge_qt.h"
#include "base/vl_path_key.h"
#include "format/vl_format_log.h"
#include "settings/preferences.h"

namespace {

// Lazy, so "%artist% - %title%" gives two placeholders rather than one spanning both; at least one
// character must lie between the signs.
const QString kPlaceholderPattern = QStringLiteral("%(.+?)%");

// The [start, end) offsets of every match of "%(.+?)%" in the text, in order. A pattern stopped
// at its limit gives the matches found so far.
std::vector<std::pair<qsizetype, qsizetype>> placeholderMatches(const QString& text,
                                                                bool& compiled) {
    std::vector<std::pair<qsizetype, qsizetype>> matches;
    UErrorCode status = U_ZERO_ERROR;
    const auto pattern = vlregex::compile(kPlaceholderPattern, 0, status);
    // Reported apart from the empty result, so tokens can tell a pattern that did not compile from
    // a text without placeholders.
    compiled = pattern != nullptr;
    if (!pattern)
        return matches;
    const icu::UnicodeString input = vlunicode::alias(text);
    // A null matcher gives no matches.
    auto matcher = vlregex::limitedMatcher(*pattern, input, status);
    if (!matcher)
        return matches;
    while (matcher->find(status)) {
        // Offsets are UTF-16 positions of the aliased text, so they index the QString directly;
        // for "%artist% - %title%" they are (0, 8) and (11, 18).
        matches.emplace_back(matcher->start(status), matcher->end(status));
    }
    // Only a stop at the limit is logged; the matches found before it are kept.
    if (vlregex::isLimitError(status))
        vlregex::logLimit(kPlaceholderPattern, status);
    return matches;
}

qsizetype tokenCount(const Token& token) {
    // A placeholder is one unit however long its text, so a token field can treat it as a single
    // character; text is counted by vlunicode::characterCount.
    return token.isPlaceholder ? 1 : vlunicode::characterCount(token.text);
}

// The last component of a path read as a file path: a relative path counts from the current
// folder, and trailing slashes are ignored.
QString absolutePath(const QString& path) {
    // Relative paths are joined to the current folder; the trailing-slash loop stops at size 1 so
    // the root stays "/".
    QString absolute = path.startsWith(u'/') ? path : QDir::currentPath() + u'/' + path;
    while (absolute.size() > 1 && absolute.endsWith(u'/')) absolute.chop(1);
    return absolute;
}

QString lastPathComponent(const QString& path) {
    // For example "a/b/" gives "b", and "/" gives "/" itself because there is no text after its
    // only slash.
    const QString absolute = absolutePath(path);
    if (absolute == u"/")
        return absolute;
    return absolute.mid(absolute.lastIndexOf(u'/') + 1);
}

QString folderOfPath(const QString& path) {
    const QString absolute = absolutePath(path);
    const qsizetype slash = absolute.lastIndexOf(u'/');
    // A slash at index 0 means the file sits in the root: "/x" gives "/", "/a/b" gives "/a".
    return slash <= 0 ? QStringLiteral("/") : absolute.left(slash);
}

// The file name without its extension: the text before the last "." of a name that does not
// start with it.
QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name ending in a dot, such as "song.", or a dot-file such as ".hidden" keeps its full
    // text; "song.mp3" gives "song".
    if (dot <= 0 || dot == name.size() - 1)
        return name;
    return name.left(dot);
}

QString homeFolder() {
    // sysconf gives -1 when there is no fixed limit; a 16384-byte buffer is used then.
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(std::size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // The password database entry comes first; a failed lookup or an empty home field falls back
    // to Qt's home path.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return QFile::decodeName(found->pw_dir);
    }
    return QDir::homePath();
}

// A "/" that a tag value or a function result brought is part of a name, never a separator:
// only the format's own text (and the file's information fields) may name folders.
QString withValueSlashesReplaced(QString result, const VLFormatterOutput& output) {
    for (qsizetype i = 0; i < result.size(); ++i) {
        // isLiteral takes offsets into the formatter's output, which fit because filename turns on
        // literal tracking and this loop changes no lengths.
        if (result[i] == u'/' && !output.isLiteral(i, i + 1))
            result[i] = u'_';
    }
    return result;
}

// The path components of a result: empty components are dropped, a "." or ".." component that
// does not come wholly from the format's own text becomes "_", and a leading "/" stays only when
// the format itself makes the result absolute. A result whose last component is empty names no
// file and gives the empty text.
QString confinedPath(const QString& result, const VLFormatterOutput& output, bool absoluteAllowed) {
    if (result.isEmpty() || result.endsWith(u'/'))
        return {};
    QStringList parts;
    qsizetype begin = 0;
    // The test uses <= so the component after the last slash is read. For "/a//../b" with ".."
    // from a tag value, parts are a, _, b, giving "/a/_/b" when absolute paths are allowed and
    // "a/_/b" otherwise.
    while (begin <= result.size()) {
        qsizetype end = result.indexOf(u'/', begin);
        if (end < 0)
            end = result.size();
        const QStringView component = QStringView(result).mid(begin, end - begin);
        if (!component.isEmpty()) {
            const bool dots = component == u"." || component == u"..";
            // begin and end index the result as the formatter produced it, so a ".." typed in the
            // format string itself survives.
            parts.append(dots && !output.isLiteral(begin, end) ? QStringLiteral("_")
                                                               : component.toString());
        }
        begin = end + 1;
    }
    if (parts.isEmpty())
        return {};
    const QString joined = parts.join(u'/');
    // Without permission a leading slash is lost, because the empty first component was skipped.
    return absoluteAllowed && result.startsWith(u'/') ? u'/' + joined : joined;
}

void checkLengths(const QString& path) {
    // Lengths are bytes of the local file-name encoding, not characters; the whole path is checked
    // before its components.
    if (QFile::encodeName(path).size() > VLConverterService::kMaxPathBytes) {
        throw VLConverterError(VLConverterError::Code::pathTooLong, path);
    }
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts)) {
        if (QFile::encodeName(component).size() > VLConverterService::kMaxNameBytes) {
            throw VLConverterError(VLConverterError::Code::nameTooLong, component);
        }
    }
}

// Each entry of the settings' map becomes one (key, value) pair of the replacement list the
// formatter applies.
VLReplacementList replacementList(const Preferences& preferences) {
    VLReplacementList list;
    const auto map = preferences.convertTagToFilenameReplacements();
    for (auto it = map.cbegin(); it != map.cend(); ++it) list.emplace_back(it.key(), it.value());
    return list;
}

}  // namespace

// ---- VLConverterError ----

VLConverterError::VLConverterError(Code code, QString name)
    : std::runtime_error(code == Code::nameTooLong ? "file name too long" : "path too long"),
      code_(code),
      name_(std::move(name)) {}

QString VLConverterError::localizedDescription() const {
    if (code_ == Code::nameTooLong) {
        // The 255 in the message matches kMaxNameBytes; the name is shortened for display by
        // vlpath::shortenedName.
        return QCoreApplication::translate(
                   "VLConverterError",
                   "The name \"%1\" is longer than the file system allows (255 bytes).")
            .arg(vlpath::shortenedName(name_));
    }
    return QCoreApplication::translate("VLConverterError",
                                       "The path \"%1\" is longer than the file system allows.")
        .arg(vlpath::shortenedName(name_));
}

// ---- VLConverterService ----

const VLConverterService& VLConverterService::shared() {
    // A function-local static, built once on the first call, holding pointers to the shared
    // formatter service and settings.
    static const VLConverterService instance(VLFormatterService::shared(), Preferences::shared());
    return instance;
}

// Only ":" is path-invalid here; invalidFilenameCharacters adds the text set.
VLConverterService::VLConverterService(const VLFormatterService& formatter,
                                       const Preferences& preferences)
    : formatter_(&formatter),
      preferences_(&preferences),
      invalidPath_(vlunicode::VLCharacterSet::ofCharacters(u":")) {}

const vlunicode::VLCharacterSet& VLConverterService::textInvalidCharacters() {
    // Unassigned (Cn) follows the Unicode version of the ICU in use, so characters added since
    // an older version (emoji among them) stay allowed; non-characters are Cn too. Lone
    // surrogates (Cs) cannot stand in a file name either.
    static const vlunicode::VLCharacterSet set = vlunicode::VLCharacterSet::fromPattern(
        "[[:Cn:][:Cc:][:Cf:][:Cs:][\\u000A-\\u000D\\u0085\\u2028\\u2029]-[\\u200C\\u200D]]");
    return set;
}

vlunicode::VLCharacterSet VLConverterService::invalidFilenameCharacters() const {
    // Builds a new set on each call; the text-invalid set itself is built once.
    return invalidPath_.united(textInvalidCharacters());
}

// Text between placeholders becomes literal tokens: "%artist% - %title%" gives placeholder
// "%artist%", text " - ", placeholder "%title%". A pattern that does not compile gives an empty
// list even for a non-empty format, and after a stop at the limit the rest becomes one literal
// token.
std::vector<Token> VLConverterService::tokens(const QString& format) {
    std::vector<Token> list;
    bool compiled = false;
    const auto matches = placeholderMatches(format, compiled);
    if (!compiled)
        return list;
    qsizetype cursor = 0;
    for (const auto& [start, end] : matches) {
        if (cursor < start)
            list.push_back({format.mid(cursor, start - cursor), false});
        list.push_back({format.mid(start, end - start), true});
        cursor = end;
    }
    if (cursor < format.size())
        list.push_back({format.mid(cursor), false});
    return list;
}

// Joins the token texts in order, undoing tokens for any format whose pattern compiled.
QString VLConverterService::formatString(const std::vector<Token>& tokens) {
    QString text;
    for (const Token& token : tokens) text += token.text;
    return text;
}

qsizetype VLConverterService::characterCount(const std::vector<Token>& tokens) {
    qsizetype total = 0;
    for (const Token& token : tokens) total += tokenCount(token);
    return total;
}

// position counts units as tokenCount does. Tokens wholly before it are skipped; the new tokens go
// after a placeholder the position reaches, or into a literal token split at that character. For
// [text "ab", placeholder "%x%"], position 1 gives "a", new, "b", "%x%"; position 3 gives "ab",
// "%x%", new. A position past the end returns the list unchanged.
std::vector<Token> VLConverterService::insertTokens(const std::vector<Token>& newTokens,
                                                    const std::vector<Token>& list,
                                                    qsizetype position) {
    if (position == 0) {
        std::vector<Token> result = newTokens;
        result.insert(result.end(), list.begin(), list.end());
        return result;
    }
    qsizetype before = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const qsizetype own = tokenCount(list[i]);
        if (before + own < position) {
            before += own;
            continue;
        }
        std::vector<Token> result(list.begin(), list.begin() + std::ptrdiff_t(i));
        if (list[i].isPlaceholder) {
            result.push_back(list[i]);
            result.insert(result.end(), newTokens.begin(), newTokens.end());
        } else {
            const QString& text = list[i].text;
            const auto starts = vlunicode::characterBoundaries(text);
            // For a positive position, before < position <= before + own here, so the index counts
            // characters into this token.
            const qsizetype split = starts[std::size_t(position - before)];
            result.push_back({text.left(split), false});
            result.insert(result.end(), newTokens.begin(), newTokens.end());
            if (split < text.size())
                result.push_back({text.mid(split), false});
        }
        result.insert(result.end(), list.begin() + std::ptrdiff_t(i) + 1, list.end());
        return result;
    }
    return list;
}

void VLConverterService::setTags(const QString& text, const QString& format, CVLMetaData& meta,
                                 bool append) const {
    bool compiled = false;
    std::vector<QString> names;
    for (const auto& [start, end] : placeholderMatches(format, compiled)) {
        names.push_back(format.mid(start, end - start));
    }
    // The format becomes an anchored pattern with one lazy group per placeholder: "%artist% -
    // %title%" gives "^(.*?) - (.*?)$". Escaping works character by character and leaves "%"
    // alone, so each escaped placeholder appears unchanged in the escaped format.
    QString pattern = escapedForRegularExpression(format);
    for (const QString& token : names) {
        pattern.replace(escapedForRegularExpression(token), QStringLiteral("(.*?)"));
    }
    pattern = u'^' + pattern + u'$';

    UErrorCode status = U_ZERO_ERROR;
    // DOTALL lets "." match line breaks, so a value can span lines.
    const auto regex = vlregex::compile(pattern, UREGEX_DOTALL, status);
    if (!regex)
        throw VLRegexError(pattern, status);
    const icu::UnicodeString input = vlunicode::alias(text);
    auto matcher = vlregex::limitedMatcher(*regex, input, status);
    if (!matcher)
        return;
    if (!matcher->find(status)) {
        if (vlregex::isLimitError(status))
            vlregex::logLimit(pattern, status);
        return;
    }
    std::vector<std::optional<QString>> captures;
    for (int32_t group = 1; group <= matcher->groupCount(); ++group) {
        const int32_t start = matcher->start(group, status);
        const int32_t end = matcher->end(group, status);
        // A group that took no part in the match reports start -1 and gives no value, so its tag
        // is left alone.
        if (U_FAILURE(status) || start < 0) {
            captures.emplace_back();
        } else {
            captures.emplace_back(text.mid(start, end - start));
        }
    }
    // Exactly one match, or nothing is written.
    if (matcher->find(status) || U_FAILURE(status)) {
        if (vlregex::isLimitError(status))
            vlregex::logLimit(pattern, status);
        return;
    }

    // Group n + 1 belongs to the n-th placeholder. A repeated placeholder is replaced everywhere
    // by the first replace, and each occurrence still gets its own group.
    for (std::size_t n = 0; n < names.size() && n < captures.size(); ++n) {
        if (!captures[n])
            continue;
        const QString& value = *captures[n];
        // Strips the percent signs: "%artist%" gives "artist".
        const QString name = names[n].mid(1, names[n].size() - 2);
        if (!name.startsWith(u'_')) {
            // A "dummy" placeholder, in any case, matches text that is thrown away.
            if (name.compare(u"dummy", Qt::CaseInsensitive) == 0)
                continue;
            if (append) {
                // Appending joins the new value to the existing one with a space.
                vlbridge::metaAppendValue(meta, name, value, QStringLiteral(" "), 0);
            } else {
                vlbridge::metaSet(meta, name, value);
            }
            continue;
        }
        // Names starting with "_" address file information; underscores are trimmed at both ends,
        // so "_filename_ext" gives "filename_ext" and "__path__" gives "path".
        qsizetype first = 0;
        qsizetype last = name.size();
        while (first < last && name[first] == u'_') ++first;
        while (last > first && name[last - 1] == u'_') --last;
        const QString key = name.mid(first, last - first);
        const QString lower = vlunicode::lowercased(key);
        if (lower == u"filename_ext") {
            vlbridge::infoSetFilename(meta, lastPathComponent(value));
        } else if (lower == u"path") {
            // The folder is written only when the value has a folder part: "a/b.mp3" sets folder a
            // under the current folder and name b.mp3, while "b.mp3" sets the name alone.
            if (value.split(u'/', Qt::SkipEmptyParts).size() > 1) {
                vlbridge::infoSetFolderpath(meta, folderOfPath(value));
            }
            vlbridge::infoSetFilename(meta, lastPathComponent(value));
        } else {
            // Other information fields are written under the trimmed key in its original case.
            vlbridge::infoSet(meta, key, value);
        }
    }
}

void VLConverterService::setTagsFromFilename(const QString& filePath, const QString& format,
                                             CVLMetaData& meta, bool append) const {
    if (format.isEmpty())
        return;
    // The root stays as a "/" entry so indices line up with the folders; format parts are matched
    // from the right, the last to the file name and the ones before it to the nearest folders.
    QStringList components{QStringLiteral("/")};
    components += folderOfPath(filePath).split(u'/', Qt::SkipEmptyParts);
    const QStringList parts = format.split(u'/', Qt::SkipEmptyParts);
    const qsizetype n = parts.size();
    const qsizetype available = components.size();
    if (n >= 2) {
        for (qsizetype j = 0; j + 1 < n; ++j) {
            if (available < j)
                break;
            // For "/music/Artist/Album/01 Song.mp3" and "%artist%/%album%/%track% %title%",
            // available is 4 and n is 3, so j = 0 reads index 2 ("Artist") and j = 1 index 3
            // ("Album"). Parts reaching above the root or onto the root entry are skipped.
            const qsizetype index = available - n + j + 1;
            if (index < 0 || index >= available)
                continue;
            if (components[index] == u"/")
                continue;
            // Names are put in NFC before matching, so decomposed and composed spellings read
            // alike.
            setTags(vlunicode::nfc(components[index]), parts[j], meta, append);
        }
    }
    if (n >= 1) {
        // The extension is dropped first, so the last format part does not name it.
        setTags(vlunicode::nfc(withoutExtension(lastPathComponent(filePath))), parts.last(), meta,
                append);
    }
}

QString VLConverterService::filename(const CVLMetaData& meta, const QString& format,
                                     std::int64_t index, std::int64_t total) const {
    const VLMetaDataRecord record(meta);
    VLFormatter formatter(format, record, formatter_->dynamicInfo(index, total),
                          replacementList(*preferences_), textInvalidCharacters(), QString());
    // Needed for output().isLiteral, which the slash and dot handling below rely on.
    formatter.setTracksLiteralText(true);
    formatter.evaluate();
    QString result = formatter.result();

    const QString lowerFormat = vlunicode::lowercased(format);
    // Placeholders are looked for in the lowercased format, so "%_PATH%" counts too.
    const bool namesFolders = format.contains(u'/') || lowerFormat.contains(u"%_folderpath%") ||
                              lowerFormat.contains(u"%_path%");
    // Without any way to name folders, every slash becomes "_": a title "AC/DC" gives "AC_DC".
    if (!namesFolders)
        result.replace(u'/', u'_');
    else
        result = withValueSlashesReplaced(std::move(result), formatter.output());

    // Only the format's own text may make the result absolute or step out of its folders.
    const bool absoluteAllowed = format.startsWith(u'/') || format.startsWith(u"~/") ||
                                 lowerFormat.contains(u"%_folderpath%") ||
                                 lowerFormat.contains(u"%_path%");
    // Both slash steps change no lengths, so the offsets of the formatter's output still fit here.
    result = confinedPath(result, formatter.output(), absoluteAllowed);
    if (result.isEmpty())
        return result;

    // Done after confining, so a ":" or control character in any component becomes "_".
    result = vlunicode::replacingCharacters(result, invalidFilenameCharacters(), u"_");
    // A format starting "~/" keeps "~" as a literal first component, which is then replaced by the
    // home folder: "~/Music/x" gives the home folder followed by "/Music/x".
    if (format.startsWith(u"~/") && result.startsWith(u"~/")) {
        result = homeFolder() + result.mid(1);
    }
    // Checked on the final path, home folder included; throws VLConverterError.
    checkLengths(result);
    return result;
}

QString VLConverterService::formattedString(const CVLMetaData& meta, const QString& format,
                                            std::int64_t index, std::int64_t total) const {
    const VLMetaDataRecord record(meta);
    // No replacements, literal tracking, slash handling or length checks apply here.
    VLFormatter formatter(format, record, formatter_->dynamicInfo(index, total),
                          VLReplacementList(), textInvalidCharacters(), QString());
    formatter.evaluate();
    return formatter.result();
}

QString VLConverterService::escapedForRegularExpression(const QString& text) {
    QString escaped = text;
    // Backslashes go first, so the ones added for the other characters are not doubled: "a.b"
    // gives "a\.b".
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    for (QChar c : QStringView(u"$^[]{}()+?*|.")) {
        escaped.replace(c, QString(u'\\') + c);
    }
    return escaped;
}
