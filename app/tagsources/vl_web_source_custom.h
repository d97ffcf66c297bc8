// A user-defined tag source: a text file of "[key]=value" lines in the tag-sources folder that
// names the search and release addresses, the search inputs and two scripts, the index script
// (a search page to result lines) and the album script (a release page to album and track
// fields).
//
// File format: a line that begins with "[" and holds "=" is a key line; the key is the text
// between the first character and the character before the first "=", in lower case (a blank
// before "=" leaves the "]" in the key); the value is the rest, trailing blanks and then carriage
// returns removed. The value "..." takes the following lines up to the next line that begins
// with "[" (each trailing-trimmed, each ended by a line feed). Later keys replace earlier ones.
// "include" reads another file at that point, "settings" a JSON settings document; both paths
// are relative to the file that names them and must stay inside the tag-sources folder (inside
// the main file's folder when it lies elsewhere).
//
// Made empty by makeWebSource, filled once by load() on the main thread, then only read, from
// any thread.
#pragma once

#include <QSet>
#include <cstdint>

#include "platform/vl_app_paths.h"
#include "tagsources/script/vl_json_value.h"
#include "tagsources/script/vl_script_outputs.h"
#include "tagsources/vl_web_source.h"

class VLWebSourceCustom : public VLWebSource {
public:
    // Over the application's tag-sources folder, or the one given (none: no folder, so user
    // settings cannot be had).
    VLWebSourceCustom();
    explicit VLWebSourceCustom(std::optional<QString> tagSourcesFolder);

    // Reads the source file. nameOnly stops once the "name" key is read (the menu's label).
    // Throws VLTextFileError when a file cannot be read as text (at most 1 MiB each) and
    // VLTagSourceError when an included or settings path leaves the allowed folder, an include
    // comes back to a file still being read, or the load would read more than 64 files or
    // 8 MiB of text in all; keys read before the failing line stay.
    void load(const QString& path, bool nameOnly = false);

    // "name", empty when absent.
    QString name() const override;
    // "indexurl" / "albumurl", every "http://" made "https://".
    QString indexUrl() const override;
    QString albumUrl() const override;
    // "indexformat" cut at "|", "%" trimmed from both ends of each piece, empty pieces and those
    // beginning with "_" dropped ("_coverurl" kept).
    QStringList indexFormat() const override;
    QString imageName() const override { return QStringLiteral("AppIcon"); }
    VLWebSourceType type() const override { return VLWebSourceType::custom; }
    QString encoding() const override;
    // "wordseparator", else "wordseperator", else empty.
    QString wordSeparator() const override;
    // "searchby" cut at "||": one input per three pieces (label, format string, query) when
    // their number is a multiple of 3; else one "Query" input holding the whole value, "%s".
    std::vector<VLWebSourceSearchField> searchFields() const override;

    // "minappversionmac", the oldest application version that runs the source; empty when none.
    QString minAppVersionMac() const;
    // The scripts, none when absent.
    std::optional<QString> parserScriptIndex() const;
    std::optional<QString> parserScriptAlbum() const;
    // The file line of the "...=" line opening each script (its first line is offset + 1).
    std::uint64_t lineOffsetIndex() const { return lineOffsetIndex_; }
    std::uint64_t lineOffsetAlbum() const { return lineOffsetAlbum_; }
    // The settings document (null when none or not JSON) and the user's values for it.
    const VLJSONValue& settings() const { return settings_; }
    const VLJSONValue& userSettings() const { return userSettings_; }
    // Every key read, in lower case.
    const QMap<QString, QString>& data() const { return data_; }

    // The index script's "Output": one result row per line (any line break, each one a
    // separator) read by "indexformat"; "_url" from the captured url and "albumurl"; a line the
    // format rejects gives an empty row. Empty without "indexformat".
    QList<VLTagSourceRecord> parseIndexOutput(const QString& output) const;
    // The album script's output fields to one record per track ("tracks", each title followed
    // by "|"), else one per file; "_length", "coverurl" and per-track lists ("a|b|") spread.
    static QList<VLTagSourceRecord> processAlbumResult(const VLScriptOutputs& fields,
                                                       qsizetype fileCount);

    // What the search and results steps do with a downloaded page (read as UTF-8 text), on the
    // download's pool thread: the index script over the page, its "Output" read by
    // parseIndexOutput (no rows without an index script or an "Output"); or the album script's
    // fields through processAlbumResult (no records without an album script). `address` is the
    // page's address (CurrentUrl of the script). Throws the script's error
    // (VLWebSourceParserError and the other VLLocalizedErrors of a run).
    QList<VLTagSourceRecord> runIndexScript(const QString& page, const QUrl& address) const;
    QList<VLTagSourceRecord> runAlbumScript(const QString& page, qsizetype fileCount,
                                            const QUrl& address) const;

    // Parses the "settings" entry into settings(); text that is no JSON gives null.
    void parseSettings();
    // Loads the user settings named by the settings' text member "key".
    void loadUserSettings();

private:
    // The files of one load: those being read (includes nest), and how much has been read.
    struct LoadState {
        QStringList filesBeingRead;
        int filesRead = 0;
        qsizetype textRead = 0;
    };
    void loadFile(const QString& path, bool nameOnly, const QString& allowedFolder,
                  LoadState& state);
    QString readLoadedFile(const QString& path, LoadState& state) const;
    QString includedPath(const QString& fromFile, const QString& relative,
                         const QString& allowedFolder) const;
    QString entry(const char* key) const;

    std::uint64_t lineOffsetIndex_ = 0;
    std::uint64_t lineOffsetAlbum_ = 0;
    QMap<QString, QString> data_;
    VLJSONValue settings_;
    VLJSONValue userSettings_;
    std::optional<QString> tagSourcesFolder_;
};
