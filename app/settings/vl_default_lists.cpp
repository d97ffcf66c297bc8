/*
 * Builds the default tag-panel rows, the default file-list columns and the standard tag field
 * names from constant tables. Each entry keeps its English label as a translation key, marked for
 * extraction by QT_TRANSLATE_NOOP and translated at run time by QCoreApplication::translate under
 * the same context. The tag-panel names are translated once and cached, while the column names are
 * translated at every call. The tag-panel table also converts between the field cases and their
 * lower-case raw text.
 */
#include "settings/vl_default_lists.h"

#include <QCoreApplication>
#include <QHash>

namespace {

// One default tag-panel row; the raw value is the lower-case field text that
// defaultTagPanelFieldList upper-cases for the row's field.
struct DefaultTagPanelRow {
    VLDefaultTagPanelField field;
    const char* rawValue;
    const char* displayName;  // English text, the key of the localisation table
    // The width as given in the table, e.g. 0.25 for year and one third for discnumber.
    double width;
    VLTagPanelFieldType type;
};

// Leaves the text unchanged and only marks it for extraction; the context must equal the one
// defaultTagPanelFieldDisplayName translates with, or the English text is shown.
#define VL_FIELD_NAME(text) QT_TRANSLATE_NOOP("VLDefaultTagPanelField", text)

// In the order of the enumeration's cases.
constexpr std::array<DefaultTagPanelRow, 11> kTagPanelRows{{
    {VLDefaultTagPanelField::title, "title", VL_FIELD_NAME("Title"), 1.0,
     VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::artist, "artist", VL_FIELD_NAME("Artist"), 1.0,
     VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::album, "album", VL_FIELD_NAME("Album"), 1.0,
     VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::year, "year", VL_FIELD_NAME("Year"), 0.25, VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::track, "track", VL_FIELD_NAME("Track"), 0.25,
     VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::genre, "genre", VL_FIELD_NAME("Genre"), 0.5,
     VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::comment, "comment", VL_FIELD_NAME("Comment"), 1.0,
     VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::albumartist, "albumartist", VL_FIELD_NAME("Album Artist"), 1.0,
     VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::composer, "composer", VL_FIELD_NAME("Composer"), 1.0,
     VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::discnumber, "discnumber", VL_FIELD_NAME("Disc Number"), 1.0 / 3.0,
     VLTagPanelFieldType::combo},
    {VLDefaultTagPanelField::compilation, "compilation", VL_FIELD_NAME("Compilation"), 0.5,
     VLTagPanelFieldType::check},
}};

#undef VL_FIELD_NAME

// Indexes by the case's integer value, so row n must hold the case whose value is n; it expects
// one of the 11 tabled cases.
const DefaultTagPanelRow& rowOf(VLDefaultTagPanelField field) {
    return kTagPanelRows[static_cast<std::size_t>(field)];
}

// One default file-list column; defaultColumnList passes the members in this order when it builds
// each VLFileViewColumnConfig.
struct DefaultColumn {
    const char* name;  // English text, the key of the localisation table
    const char* value;
    const char* field;
    // Empty for every column but Filename, Length, Size and Modified, which name another format
    // string.
    const char* sortBy;
    // True for Track, Disc Number, Bitrate, Samplerate, Length, Size and Modified.
    bool isNumeric;
    // 150 for most columns, 80 for Tag, Cover, Track and Disc Number.
    qint64 width;
    // False only for Cover, BPM and VBR.
    bool isActive;
};

// Same role as VL_FIELD_NAME, under the context that defaultColumnList translates with.
#define VL_COLUMN_NAME(text) QT_TRANSLATE_NOOP("VLFileViewColumnConfig", text)

// Values that call metasep pass two backslashes as the separator.
constexpr std::array<DefaultColumn, 23> kColumns{{
    {VL_COLUMN_NAME("Filename"), "%_filename_ext%", "%_filename_ext%", "%_filename%", false, 150,
     true},
    {VL_COLUMN_NAME("Path"), "%_folderpath%", "", "", false, 150, true},
    {VL_COLUMN_NAME("Tag"), "%_tag_read%[ (%_tag%)]", "", "", false, 80, true},
    {VL_COLUMN_NAME("Cover"), "%_covers%[   %_cover_width% x %_cover_height%]", "", "", false, 80,
     false},
    {VL_COLUMN_NAME("Title"), "$metasep(title,\\\\)", "%title%", "", false, 150, true},
    {VL_COLUMN_NAME("Track"), "$metasep(track,\\\\)", "%track%", "", true, 80, true},
    {VL_COLUMN_NAME("Artist"), "$metasep(artist,\\\\)", "%artist%", "", false, 150, true},
    {VL_COLUMN_NAME("Album Artist"), "$metasep(albumartist,\\\\)", "%albumartist%", "", false, 150,
     true},
    {VL_COLUMN_NAME("Album"), "$metasep(album,\\\\)", "%album%", "", false, 150, true},
    {VL_COLUMN_NAME("Disc Number"), "$metasep(discnumber,\\\\)", "%discnumber%", "", true, 80,
     true},
    {VL_COLUMN_NAME("Year"), "$metasep(year,\\\\)", "%year%", "", false, 150, true},
    {VL_COLUMN_NAME("Genre"), "$metasep(genre,\\\\)", "%genre%", "", false, 150, true},
    {VL_COLUMN_NAME("Comment"), "$metasep(comment,\\\\)", "%comment%", "", false, 150, true},
    {VL_COLUMN_NAME("Composer"), "$metasep(composer,\\\\)", "%composer%", "", false, 150, true},
    {VL_COLUMN_NAME("BPM"), "$metasep(bpm,\\\\)", "%bpm%", "", false, 150, false},
    {VL_COLUMN_NAME("Codec"), "%_codec%[ (%_tool%)]", "", "", false, 150, true},
    {VL_COLUMN_NAME("Bitrate"), "%_bitrate% kbit/s", "", "", true, 150, true},
    {VL_COLUMN_NAME("Samplerate"), "%_samplerate% Hz", "", "", true, 150, true},
    {VL_COLUMN_NAME("Length"), "%_length%", "", "%_length_seconds%", true, 150, true},
    {VL_COLUMN_NAME("VBR"), "%_vbr%", "", "", false, 150, false},
    {VL_COLUMN_NAME("Mode"), "%_mode%", "", "", false, 150, true},
    {VL_COLUMN_NAME("Size"), "%_file_size%", "", "%_file_size_bytes%", true, 150, true},
    {VL_COLUMN_NAME("Modified"), "%_file_mod_datetime%", "", "%_file_mod_datetime_raw%", true, 150,
     true},
}};

#undef VL_COLUMN_NAME

}  // namespace

QString defaultTagPanelFieldRawValue(VLDefaultTagPanelField field) {
    // For example title gives "title", the table's lower-case form rather than a default row's
    // upper-case field.
    return QString::fromLatin1(rowOf(field).rawValue);
}

// A linear, case-sensitive scan of the 11 rows: "title" gives title, but "TITLE" gives none, so a
// row's upper-case field must be lower-cased first.
std::optional<VLDefaultTagPanelField> defaultTagPanelFieldFromRawValue(const QString& rawValue) {
    for (const DefaultTagPanelRow& row : kTagPanelRows) {
        if (rawValue == QLatin1String(row.rawValue))
            return row.field;
    }
    return std::nullopt;
}

QString defaultTagPanelFieldDisplayName(VLDefaultTagPanelField field) {
    // Built on the first call with the translation loaded then; later calls return these same
    // texts even after another translation is loaded.
    static const QHash<VLDefaultTagPanelField, QString> displayNames = [] {
        QHash<VLDefaultTagPanelField, QString> names;
        for (const DefaultTagPanelRow& row : kTagPanelRows) {
            names.insert(row.field,
                         QCoreApplication::translate("VLDefaultTagPanelField", row.displayName,
                                                     "tag panel field"));
        }
        return names;
    }();
    // QHash::value gives an empty string for a case missing from the table.
    return displayNames.value(field);
}

// One row per table entry in table order, each with the translated name, the upper-case field
// ("TITLE" for title), the table width and type, and true as its fourth member.
QList<VLTagPanelFieldConfig> defaultTagPanelFieldList() {
    QList<VLTagPanelFieldConfig> rows;
    rows.reserve(qsizetype(kTagPanelRows.size()));
    for (const DefaultTagPanelRow& row : kTagPanelRows) {
        rows.append({defaultTagPanelFieldDisplayName(row.field),
                     QString::fromLatin1(row.rawValue).toUpper(), row.width, true, row.type});
    }
    return rows;
}

// Translates every name at each call, so the columns follow the translation loaded at that moment;
// value, field and sortBy are copied as they stand, empty texts included.
QList<VLFileViewColumnConfig> defaultColumnList() {
    QList<VLFileViewColumnConfig> columns;
    columns.reserve(qsizetype(kColumns.size()));
    for (const DefaultColumn& column : kColumns) {
        columns.append(
            {QCoreApplication::translate("VLFileViewColumnConfig", column.name, "file list column"),
             QString::fromLatin1(column.value), QString::fromLatin1(column.field),
             QString::fromLatin1(column.sortBy), column.isNumeric, column.width, column.isActive});
    }
    return columns;
}

const QStringList& predefinedAllTagFieldNames() {
    // Built on the first call and kept for the run; the names are upper-case like the tag-panel
    // fields, and a few contain a space, e.g. "RATING WMP".
    static const QStringList names{
        "ACOUSTID_ID",
        "ACOUSTID_FINGERPRINT",
        "ALBUM",
        "ALBUMARTIST",
        "ALBUMARTISTSORT",
        "ALBUMSORT",
        "ARTIST",
        "ARTISTSORT",
        "BARCODE",
        "BPM",
        "CATALOGNUMBER",
        "COMMENT",
        "COMPILATION",
        "COMPOSER",
        "COMPOSERSORT",
        "CONDUCTOR",
        "CONTENTGROUP",
        "COPYRIGHT",
        "DIRECTOR",
        "DISCNUMBER",
        "ENCODEDBY",
        "ENCODERSETTINGS",
        "ENCODINGTIME",
        "FILEOWNER",
        "FILETYPE",
        "GENRE",
        "GROUPING",
        "INITIALKEY",
        "INVOLVEDPEOPLE",
        "ISRC",
        "ITUNESADVISORY",
        "ITUNESALBUMID",
        "ITUNESARTISTID",
        "ITUNESCATALOGID",
        "ITUNESCOMPOSERID",
        "ITUNESCOUNTRYID",
        "ITUNESGENREID",
        "ITUNESMEDIATYPE",
        "LANGUAGE",
        "LENGTH",
        "LYRICIST",
        "MEDIATYPE",
        "MIXARTIST",
        "MOOD",
        "MOVEMENT",
        "MOVEMENTNAME",
        "MOVEMENTTOTAL",
        "MUSICBRAINZ_ALBUMARTISTID",
        "MUSICBRAINZ_ALBUMID",
        "MUSICBRAINZ_ALBUMRELEASECOUNTRY",
        "MUSICBRAINZ_ALBUMSTATUS",
        "MUSICBRAINZ_ALBUMTYPE",
        "MUSICBRAINZ_ARTISTID",
        "MUSICBRAINZ_DISCID",
        "MUSICBRAINZ_ORIGINALALBUMID",
        "MUSICBRAINZ_ORIGINALARTISTID",
        "MUSICBRAINZ_RELEASEGROUPID",
        "MUSICBRAINZ_RELEASETRACKID",
        "MUSICBRAINZ_TRACKID",
        "MUSICBRAINZ_TRMID",
        "MUSICBRAINZ_WORKID",
        "NETRADIOOWNER",
        "NETRADIOSTATION",
        "ORIGALBUM",
        "ORIGARTIST",
        "ORIGFILENAME",
        "ORIGLYRICIST",
        "ORIGYEAR",
        "PODCAST",
        "PODCASTCATEGORY",
        "PODCASTDESC",
        "PODCASTID",
        "PODCASTKEYWORDS",
        "PODCASTURL",
        "PUBLISHER",
        "RATING MM",
        "RATING WINAMP",
        "RATING WMP",
        "RELEASETIME",
        "SETSUBTITLE",
        "SHOWMOVEMENT",
        "SUBTITLE",
        "TAGGINGTIME",
        "TITLE",
        "TITLESORT",
        "TRACK",
        "TVEPISODE",
        "TVEPISODEID",
        "TVNETWORK",
        "TVSEASON",
        "TVSHOW",
        "TVSHOWSORT",
        "UNSYNCEDLYRICS",
        "WORK",
        "WWW",
        "WWWARTIST",
        "WWWAUDIOFILE",
        "WWWAUDIOSOURCE",
        "WWWCOMMERCIALINFO",
        "WWWCOPYRIGHT",
        "WWWPAYMENT",
        "WWWPUBLISHER",
        "WWWRADIOPAGE",
        "YEAR",
    };
    // Callers share this one static list through the const reference.
    return names;
}
