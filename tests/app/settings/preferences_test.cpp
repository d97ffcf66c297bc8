/*
 * Tests Preferences over an INI file in a temporary folder. It covers registered defaults, typed
 * reads of damaged values, and JSON-encoded lists of columns, tag-panel rows, field mappings,
 * names, URLs and action groups. It also covers renaming the default columns and rows when the
 * language changes. The fixture reads the file directly through QSettings after synchronize, so
 * tests can check what was written, or that nothing was, separately from what Preferences returns.
 * A damaged list reads as the default or empty value, while its stored text stays as it was.
 */
#include "settings/preferences.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QTranslator>
#include <optional>

#include "settings/vl_default_lists.h"
#include "settings/vl_tag_panel_placeholders.h"

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }
    QString file() const { return folder_.filePath("Velora.ini"); }

    // What the file holds under the key, read past Preferences.
    QVariant storedInFile(Preferences& preferences, const QString& key) const {
        // Pending writes are flushed first, so the separate QSettings reader on the same file sees
        // them.
        preferences.synchronize();
        return QSettings(file(), QSettings::IniFormat).value(key);
    }
    QStringList keysInFile(Preferences& preferences) const {
        preferences.synchronize();
        return QSettings(file(), QSettings::IniFormat).allKeys();
    }

    QTemporaryDir folder_;
};

// Sets the application's locale for one test.
class ScopedLocale {
public:
    // previous_ is built before the body runs and so holds the locale that was the default until
    // now. The destructor puts it back, so later tests are not affected.
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

QString json(const QJsonArray& array) {
    // Builds compact JSON text of an array, the form in which the tests store raw strings.
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace

TEST_F(PreferencesTest, RegisteredDefaultsAnswerUntilAValueIsStored) {
    Preferences preferences(file());
    // 19 keys have registered defaults. A key without one, like GenreUseCustom, reads false.
    EXPECT_EQ(Preferences::registeredDefaults().size(), 19);
    EXPECT_TRUE(preferences.boolForKey("FileListAutoSelect"));
    EXPECT_EQ(preferences.integerForKey("TagTypeMP3Remove"), -1);
    EXPECT_EQ(preferences.integerForKey("TagID3v2Type"), 1);
    EXPECT_EQ(preferences.stringForKey("PlaylistFileName"),
              "$if2(%albumartist%,%artist%) - %album%");
    EXPECT_FALSE(preferences.boolForKey("GenreUseCustom"));  // not registered
    // integerForKey reads 0 here, while fileListRowSizeStyle() gives 2 in a later test, so that
    // accessor applies its own default.
    EXPECT_EQ(preferences.integerForKey("FileListRowSizeStyle"), 0);

    preferences.setValue("FileListAutoSelect", false);
    preferences.setValue("TagTypeMP3Read", 8);
    preferences.synchronize();
    // Registering writes nothing; stored values win, also after reopening the file.
    Preferences reopened(file());
    EXPECT_FALSE(reopened.boolForKey("FileListAutoSelect"));
    EXPECT_EQ(reopened.integerForKey("TagTypeMP3Read"), 8);
    EXPECT_EQ(reopened.stringForKey("CoverFileName"), "folder");
    // Removing the stored value brings back the registered default, 3.
    reopened.removeObject("TagTypeMP3Read");
    EXPECT_EQ(reopened.integerForKey("TagTypeMP3Read"), 3);
}

TEST_F(PreferencesTest, ModelSettingsAreReadAtEveryCall) {
    // Each accessor reads the current value, so a setValue shows at the next call without
    // reloading.
    Preferences preferences(file());
    EXPECT_EQ(preferences.tagTypeMP3Read(), 3);
    EXPECT_EQ(preferences.tagTypeMP3Write(), 3);
    EXPECT_EQ(preferences.tagTypeMP3Remove(), -1);
    EXPECT_EQ(preferences.tagID3v2Type(), 1);
    EXPECT_FALSE(preferences.preserveFileModificationDate());

    preferences.setValue("TagTypeMP3Read", 1);
    preferences.setValue("TagTypeMP3Write", 10);
    preferences.setValue("TagTypeMP3Remove", 2);
    preferences.setValue("TagID3v2Type", 3);
    preferences.setValue("PreserveFileModificationDate", true);
    EXPECT_EQ(preferences.tagTypeMP3Read(), 1);
    EXPECT_EQ(preferences.tagTypeMP3Write(), 10);
    EXPECT_EQ(preferences.tagTypeMP3Remove(), 2);
    EXPECT_EQ(preferences.tagID3v2Type(), 3);
    EXPECT_TRUE(preferences.preserveFileModificationDate());
}

TEST_F(PreferencesTest, DamagedPlainValuesReadAsTheRegisteredDefaultAndStayStored) {
    Preferences preferences(file());
    preferences.setValue("TagTypeMP3Read", "three");
    preferences.setValue("FileListAutoSelect", "maybe");
    preferences.setValue("PreserveFileModificationDate", "maybe");
    preferences.setValue("FileListSortAscending", "0");
    // Text that is no number or Boolean reads as the default, but the string "0" converts to
    // false. The damaged text stays in the file.
    EXPECT_EQ(preferences.tagTypeMP3Read(), 3);
    EXPECT_TRUE(preferences.boolForKey("FileListAutoSelect"));
    EXPECT_FALSE(preferences.preserveFileModificationDate());
    EXPECT_FALSE(preferences.boolForKey("FileListSortAscending"));  // a number is a Boolean
    EXPECT_EQ(storedInFile(preferences, "TagTypeMP3Read").toString(), "three");
}

TEST_F(PreferencesTest, StringArraysAreJsonLists) {
    Preferences preferences(file());
    const QStringList fallback{"fallback"};
    // With nothing stored, the fallback is returned.
    EXPECT_EQ(preferences.stringArray("CopyFormatHistory", fallback), fallback);
    preferences.saveJSON(QJsonArray{"%title%", "%artist% - %title%"}, "CopyFormatHistory");
    preferences.synchronize();
    EXPECT_EQ(Preferences(file()).stringArray("CopyFormatHistory", fallback),
              (QStringList{"%title%", "%artist% - %title%"}));
    EXPECT_EQ(storedInFile(preferences, "CopyFormatHistory").toString(),
              R"(["%title%","%artist% - %title%"])");

    preferences.setValue("NotJson", "plain text");
    // Plain text, a list holding a number, a JSON object and a map all give the fallback. Only
    // "[]" gives an empty list instead of the fallback.
    EXPECT_EQ(preferences.stringArray("NotJson", fallback), fallback);
    preferences.setValue("Mixed", R"(["a", 1])");
    EXPECT_EQ(preferences.stringArray("Mixed", fallback), fallback);
    preferences.setValue("Object", R"({"a": "b"})");
    EXPECT_EQ(preferences.stringArray("Object", fallback), fallback);
    preferences.setValue("Map", QVariantMap{{"a", "b"}});
    EXPECT_EQ(preferences.stringArray("Map", fallback), fallback);
    preferences.setValue("Empty", "[]");
    EXPECT_EQ(preferences.stringArray("Empty", fallback), QStringList());
}

TEST_F(PreferencesTest, FileNameReplacements) {
    Preferences preferences(file());
    EXPECT_TRUE(preferences.convertTagToFilenameReplacements().isEmpty());
    const QMap<QString, QString> nine{{"\\", "_"}, {":", "_"}, {"/", "_"}, {"*", "_"}, {"?", "_"},
                                      {"<", "_"},  {">", "_"}, {"|", "_"}, {"\"", "_"}};
    // The map round-trips through the file unchanged.
    preferences.setConvertTagToFilenameReplacements(nine);
    preferences.synchronize();
    EXPECT_EQ(Preferences(file()).convertTagToFilenameReplacements(), nine);

    // A dictionary with a value that is no text counts as empty.
    preferences.setValue("ConvertTagToFilenameReplacements",
                         QVariantMap{{"/", "_"}, {":", QVariantList{1, 2}}});
    EXPECT_TRUE(preferences.convertTagToFilenameReplacements().isEmpty());
    preferences.setValue("ConvertTagToFilenameReplacements", "not a dictionary");
    EXPECT_TRUE(preferences.convertTagToFilenameReplacements().isEmpty());
}

// ---- Columns and tag-panel rows
// ------------------------------------------------------------------

TEST_F(PreferencesTest, FreshInstallationGivesTheDefaultListsAndWritesNothing) {
    Preferences preferences(file());
    EXPECT_EQ(preferences.loadColumns(), Preferences::defaultColumns());
    EXPECT_EQ(preferences.loadColumns().size(), 23);
    EXPECT_EQ(preferences.loadTagPanelFields(), Preferences::defaultTagPanelFields());
    EXPECT_EQ(preferences.loadTagPanelFields().size(), 11);
    EXPECT_FALSE(preferences.fieldMappings().isEmpty());
    EXPECT_FALSE(preferences.tagFieldNames().isEmpty());
    // Defaults are computed, not stored, so the file holds no keys afterwards.
    EXPECT_TRUE(keysInFile(preferences).isEmpty());
}

TEST_F(PreferencesTest, ColumnsAndRowsRoundTrip) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    Preferences preferences(file());
    // A stored "Language" equal to the locale's "en" keeps loadColumns from renaming default
    // columns, so the round trip returns exactly what was saved.
    preferences.setValue("Language", "en");

    QList<VLFileViewColumnConfig> columns = Preferences::defaultColumns();
    columns.removeAt(1);
    columns[0].width = 321;
    columns[0].isActive = false;
    columns.append({"Custom", "%_path%", "", "", false, 99, true});
    preferences.saveColumns(columns);
    QList<VLTagPanelFieldConfig> rows = Preferences::defaultTagPanelFields();
    rows.append({"Lyrics", "UNSYNCEDLYRICS", 1.0, false, VLTagPanelFieldType::multi});
    // A separator row with no type also round-trips.
    rows.append({"", "_SEPARATOR", 1.0, true, std::nullopt});
    preferences.saveTagPanelFields(rows);
    preferences.synchronize();

    Preferences reopened(file());
    EXPECT_EQ(reopened.loadColumns(), columns);
    EXPECT_EQ(reopened.loadTagPanelFields(), rows);
}

TEST_F(PreferencesTest, ChangedLanguageRenamesTheDefaultColumnsAndStoresThem) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    Preferences preferences(file());
    QList<VLFileViewColumnConfig> stored = Preferences::defaultColumns();
    stored[0].name = "Dateiname";  // stored in another language
    stored[0].width = 222;
    stored[0].isActive = false;
    stored[4].name = "Titel";
    // Equal in value only, or in field only: not a default column, keeps its name.
    stored.append({"Nur Wert", "$metasep(title,\\\\)", "%TITLE%", "", false, 10, true});
    stored.append({"Nur Feld", "%title%", "%title%", "", false, 10, true});
    preferences.saveColumns(stored);
    const QVariant savedText = storedInFile(preferences, "Columns");

    // No "Language" stored while the locale has a language code: every load renames and stores.
    QList<VLFileViewColumnConfig> loaded = preferences.loadColumns();
    // The 23 default columns plus the two custom ones make 25. Default columns are recognised by
    // their other fields, not by name, so "Dateiname" gets the English name back while its width
    // and active flag are kept.
    ASSERT_EQ(loaded.size(), 25);
    EXPECT_EQ(loaded[0].name, "Filename");
    EXPECT_EQ(loaded[0].width, 222);
    EXPECT_FALSE(loaded[0].isActive);
    EXPECT_EQ(loaded[4].name, "Title");
    EXPECT_EQ(loaded[23].name, "Nur Wert");
    EXPECT_EQ(loaded[24].name, "Nur Feld");
    // The renamed list is written back: the file text changes, and a fresh Preferences reads the
    // same list.
    EXPECT_NE(storedInFile(preferences, "Columns"), savedText);
    EXPECT_EQ(Preferences(file()).loadColumns(), loaded);

    // Once "Language" matches, the stored names are returned as they are.
    preferences.setValue("Language", "en");
    stored[0].name = "Dateiname";
    preferences.saveColumns(stored);
    EXPECT_EQ(preferences.loadColumns()[0].name, "Dateiname");
    preferences.setValue("Language", "de");
    EXPECT_EQ(preferences.loadColumns()[0].name, "Filename");
}

TEST_F(PreferencesTest, ChangedLanguageRenamesTheDefaultTagPanelRows) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    Preferences preferences(file());
    preferences.setValue("Language", "fr");
    const QList<VLTagPanelFieldConfig> stored{
        {"Artiste", "ARTIST", 0.5, false, VLTagPanelFieldType::multi},
        {"Artistes", "ARTISTS", 1.0, true, VLTagPanelFieldType::combo},
        {"titre", "Title", 1.0, true, std::nullopt},
        {"", "_SEPARATOR", 1.0, true, VLTagPanelFieldType::combo},
    };
    preferences.saveTagPanelFields(stored);

    const QList<VLTagPanelFieldConfig> loaded = preferences.loadTagPanelFields();
    ASSERT_EQ(loaded.size(), 4);
    // The ARTIST row is renamed to Artist and keeps width 0.5, inactive and multi. The ARTISTS row
    // keeps "Artistes". The row whose field is "Title" gets the name Title.
    EXPECT_EQ(loaded[0],
              (VLTagPanelFieldConfig{"Artist", "ARTIST", 0.5, false, VLTagPanelFieldType::multi}));
    EXPECT_EQ(loaded[1].name, "Artistes");
    EXPECT_EQ(loaded[2], (VLTagPanelFieldConfig{"Title", "Title", 1.0, true, std::nullopt}));
    // The separator keeps its empty name.
    EXPECT_EQ(loaded[3].name, "");
    EXPECT_EQ(Preferences(file()).loadTagPanelFields(), loaded);  // stored again
}

TEST_F(PreferencesTest, LanguageChangeFollowsTheLocalesLanguageCode) {
    Preferences preferences(file());
    {
        ScopedLocale german(QLocale(QLocale::German, QLocale::Austria));
        // No stored language, against the locale code "de", counts as changed.
        EXPECT_TRUE(preferences.isLanguageChanged());
        preferences.setValue("Language", "de");
        EXPECT_FALSE(preferences.isLanguageChanged());
        preferences.setValue("Language", "DE");  // compared exactly
        EXPECT_TRUE(preferences.isLanguageChanged());
    }
    {
        // A locale without a language compares as the empty text.
        ScopedLocale posix(QLocale::c());
        preferences.removeObject("Language");
        // With nothing stored and the C locale, both sides are empty, so there is no change.
        EXPECT_FALSE(preferences.isLanguageChanged());
    }
}

TEST_F(PreferencesTest, DefaultColumnNamesFollowTheLanguageAtEveryCall) {
    class ColumnTranslator : public QTranslator {
    public:
        QString translate(const char* context, const char* sourceText, const char* disambiguation,
                          int) const override {
            // Answers only the Filename column text in its context and disambiguation. Returning
            // an empty string for everything else leaves those texts untranslated.
            if (QLatin1String(context) == "VLFileViewColumnConfig" &&
                QLatin1String(disambiguation) == "file list column" &&
                QLatin1String(sourceText) == "Filename") {
                return QStringLiteral("Dateiname");
            }
            return {};
        }
        bool isEmpty() const override { return false; }
    };
    ColumnTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // defaultColumns() translates at every call, so installing and then removing the translator
    // switches the first name both ways.
    EXPECT_EQ(Preferences::defaultColumns()[0].name, "Dateiname");
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(Preferences::defaultColumns()[0].name, "Filename");
}

TEST_F(PreferencesTest, UnreadableListsGiveTheDefaultsAndStayStored) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    Preferences preferences(file());  // no "Language": a readable list would be stored again
    QJsonObject noSortBy = Preferences::defaultColumns()[0].toJson();
    noSortBy.remove("sortBy");
    QJsonObject badType = Preferences::defaultTagPanelFields()[0].toJson();
    badType["type"] = "slider";
    // The damaged texts are: a column without sortBy, plain text, an object instead of an array, a
    // row type "slider", a width given as text, and an array of numbers.
    const struct {
        const char* key;
        QString stored;
    } cases[] = {
        {"Columns", "not json"},
        {"Columns", json({noSortBy})},
        {"Columns", R"({"name": "Filename"})"},
        {"TagPanelFields", json({badType})},
        {"TagPanelFields",
         R"([{"name": "Title", "field": "TITLE", "width": "1", "active": true}])"},
        {"TagPanelFields", "[1, 2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        preferences.setValue(c.key, c.stored);
        EXPECT_EQ(preferences.loadColumns(), Preferences::defaultColumns());
        EXPECT_EQ(preferences.loadTagPanelFields(), Preferences::defaultTagPanelFields());
        // With no Language stored, a readable list would be written back; the damaged text must
        // still be left as it was.
        EXPECT_EQ(storedInFile(preferences, c.key).toString(), c.stored);
        preferences.removeObject(c.key);
    }
    preferences.setValue("Columns", QVariantMap{{"a", 1}});  // not text at all
    EXPECT_EQ(preferences.loadColumns(), Preferences::defaultColumns());
    // A stored map that is not text stays in the file while the columns read as the defaults.
    EXPECT_TRUE(storedInFile(preferences, "Columns").canConvert<QVariantMap>());
}

// ---- Field mappings
// ------------------------------------------------------------------------------

TEST_F(PreferencesTest, FieldMappingsInForce) {
    Preferences preferences(file());
    const VLFieldMappingList mine{{VLFieldMappingType::id3v2, "TXXX:MOOD", "MOOD"},
                                  {VLFieldMappingType::apev2, "Year", "YEAR"}};
    const struct {
        const char* name;
        std::optional<bool> enabled;
        std::optional<QString> stored;
        VLFieldMappingList expected;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, Preferences::defaultFieldMappings()},
        {"stored list", std::nullopt, json(fieldMappingsToJson(mine)), mine},
        {"stored empty list", true, "[]", {}},
        {"disabled", false, json(fieldMappingsToJson(mine)), {}},
        {"disabled, nothing stored", false, std::nullopt, {}},
        {"type 4", true, R"([{"type": 4, "source": "A", "target": "B"}])",
         Preferences::defaultFieldMappings()},
        {"type -1", true, R"([{"type": -1, "source": "A", "target": "B"}])",
         Preferences::defaultFieldMappings()},
        {"type as text", true, R"([{"type": "3", "source": "A", "target": "B"}])",
         Preferences::defaultFieldMappings()},
        {"no target", true, R"([{"type": 3, "source": "A"}])", Preferences::defaultFieldMappings()},
        {"one bad of two", true,
         R"([{"type": 3, "source": "A", "target": "B"}, {"type": 3, "source": "A"}])",
         Preferences::defaultFieldMappings()},
        {"not json", true, "DATE=YEAR", Preferences::defaultFieldMappings()},
    };
    // Both keys are cleared before each case, so no case leaks into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferences.removeObject("FieldMappingsEnabled");
        preferences.removeObject("FieldMappings");
        if (c.enabled)
            preferences.setValue("FieldMappingsEnabled", *c.enabled);
        if (c.stored)
            preferences.setValue("FieldMappings", *c.stored);
        // An empty list stored with the switch on reads empty, not as the defaults. The switch off
        // gives empty whatever is stored. A single bad entry makes the whole list fall back to the
        // defaults: a type outside the range, a type given as text, or a missing target.
        EXPECT_EQ(preferences.fieldMappings(), c.expected);
        if (c.stored) {  // an unreadable list stays as it was
            EXPECT_EQ(storedInFile(preferences, "FieldMappings").toString(), *c.stored);
        } else {
            // Reading with nothing stored must not write the defaults into the file.
            EXPECT_FALSE(keysInFile(preferences).contains("FieldMappings"));
        }
    }
}

TEST_F(PreferencesTest, StoredDefaultMappingsHoldTheTypeAsNumberThree) {
    Preferences preferences(file());
    preferences.setFieldMappings(Preferences::defaultFieldMappings());
    const QJsonArray stored =
        QJsonDocument::fromJson(storedInFile(preferences, "FieldMappings").toString().toUtf8())
            .array();
    // Each default mapping is written as an object with exactly three keys and a numeric type 3,
    // and the list reads back equal.
    ASSERT_EQ(stored.size(), 3);
    for (const QJsonValue& mapping : stored) {
        EXPECT_EQ(mapping.toObject().size(), 3);
        EXPECT_TRUE(mapping["type"].isDouble());
        EXPECT_EQ(mapping["type"].toInt(), 3);
    }
    EXPECT_EQ(stored[1]["source"].toString(), "ORGANIZATION");
    EXPECT_EQ(Preferences(file()).fieldMappings(), Preferences::defaultFieldMappings());
}

// ---- Field names and genres
// ----------------------------------------------------------------------

TEST_F(PreferencesTest, TagFieldNamesJoinStandardCustomAndPanelFields) {
    ScopedLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    Preferences preferences(file());
    preferences.setValue("Language", "en");
    // Custom names are stored raw: mixed case, a standard name and an underscore name.
    preferences.setValue("TagFieldsCustomFields", R"(["vibe", "ZZ TOP", "TITLE", "_hidden"])");
    preferences.saveTagPanelFields({{"Lyrics", "unsyncedlyrics", 1.0, true, std::nullopt},
                                    {"", "_SEPARATOR", 1.0, true, std::nullopt},
                                    {"Work", "MyWork", 1.0, true, std::nullopt}});

    const QStringList all = preferences.tagFieldNames();
    EXPECT_FALSE(all.contains("_SEPARATOR"));  // a separator row names no field
    EXPECT_EQ(all.size(), 104 + 3);            // VIBE, ZZ TOP, MYWORK; the rest are there already
    EXPECT_TRUE(std::is_sorted(all.cbegin(), all.cend()));
    EXPECT_EQ(all.first(), "ACOUSTID_FINGERPRINT");  // sorted, unlike the standard list
    EXPECT_EQ(all.last(), "ZZ TOP");
    EXPECT_TRUE(all.contains("MYWORK"));
    // Names that start with an underscore are left out.
    EXPECT_FALSE(all.contains("_HIDDEN"));
    EXPECT_EQ(all.count("TITLE"), 1);

    preferences.setValue("TagFieldsUseStandard", false);
    // Without the standard list, only custom names and panel fields remain, upper-cased and
    // sorted. TITLE comes from the custom names.
    EXPECT_EQ(preferences.tagFieldNames(),
              (QStringList{"MYWORK", "TITLE", "UNSYNCEDLYRICS", "VIBE", "ZZ TOP"}));
    preferences.setValue("TagFieldsUseCustom", false);
    // Without custom names, only the fields of the panel rows are left.
    EXPECT_EQ(preferences.tagFieldNames(), (QStringList{"MYWORK", "UNSYNCEDLYRICS"}));
    // With nothing stored the default rows' fields remain.
    preferences.removeObject("TagPanelFields");
    // The 11 default panel rows give 11 names.
    EXPECT_EQ(preferences.tagFieldNames().size(), 11);
}

TEST_F(PreferencesTest, CustomTagFields) {
    Preferences preferences(file());
    EXPECT_TRUE(preferences.customTagFields().isEmpty());
    preferences.setValue("TagFieldsCustomFields", R"(["mood", "Zeta", "MOOD", "_x", "alpha"])");
    // The getter upper-cases, drops duplicates and names that start with "_", and sorts.
    EXPECT_EQ(preferences.customTagFields(), (QStringList{"ALPHA", "MOOD", "ZETA"}));

    // The setter sorts before upper-casing and keeps names that differ only by case.
    preferences.setCustomTagFields({"b", "B", "a", "b"});
    // {"b","B","a","b"} sorts by code point to B, a, b, b. The exact duplicate "b" goes, and
    // upper-casing then gives B, A, B. The getter later removes the remaining repeat.
    EXPECT_EQ(storedInFile(preferences, "TagFieldsCustomFields").toString(), R"(["B","A","B"])");
    EXPECT_EQ(preferences.customTagFields(), (QStringList{"A", "B"}));

    preferences.setCustomTagFields({});
    const struct {
        QString name;
        bool stored;
    } collected[] = {
        {"mood", true},  {"", false},        {"_private", false}, {"MOOD", false},
        {"Mood", false}, {QString(), false}, {"TITLE", true},  // a standard name becomes a custom
                                                               // name too
    };
    for (const auto& c : collected) {
        SCOPED_TRACE(c.name.toStdString());
        const QStringList before = preferences.customTagFields();
        // A name is stored upper-cased only if it is non-empty, does not start with an underscore
        // and is not there already in any case. A standard name like TITLE is still added.
        preferences.collectCustomTagFields(c.name);
        const QStringList after = preferences.customTagFields();
        EXPECT_EQ(after.size(), before.size() + (c.stored ? 1 : 0));
        if (c.stored) {
            EXPECT_TRUE(after.contains(c.name.toUpper()));
        }
    }
    EXPECT_EQ(preferences.customTagFields(), (QStringList{"MOOD", "TITLE"}));

    // Either switch off stops collecting, so the list stays at two.
    for (const char* off : {"TagFieldsUseCustom", "TagFieldsCollectCustomFields"}) {
        preferences.setValue(off, false);
        preferences.collectCustomTagFields("new");
        EXPECT_EQ(preferences.customTagFields().size(), 2) << off;
        preferences.removeObject(off);
    }
}

TEST_F(PreferencesTest, CustomGenres) {
    Preferences preferences(file());
    // Both genre switches are off by default, so nothing is collected and no key is written.
    preferences.collectCustomGenres("Jazz");  // both switches start off
    EXPECT_TRUE(preferences.customGenres().isEmpty());
    EXPECT_FALSE(keysInFile(preferences).contains("GenreCustomGenres"));

    preferences.setValue("GenreUseCustom", true);
    preferences.setValue("GenreCollectCustomGenres", true);
    for (const QString& genre :
         {QString("  Trip Hop \n"), QString("trip hop"), QString("Trip Hop"), QString(" \t "),
          keepPlaceholder(), blankPlaceholder(), QString("Ambient"), QString()}) {
        preferences.collectCustomGenres(genre);
    }
    // Genres are trimmed and keep their case, so "trip hop" stays apart from "Trip Hop". Repeats
    // after trimming, blanks, the two placeholders and the null string are all skipped.
    EXPECT_EQ(preferences.customGenres(), (QStringList{"Ambient", "Trip Hop", "trip hop"}));

    preferences.setCustomGenres({"b", "A", "b", "a"});
    // The setter removes exact duplicates and sorts by code point: A, a, b.
    EXPECT_EQ(preferences.customGenres(), (QStringList{"A", "a", "b"}));
    preferences.setValue("GenreCustomGenres", R"(["z", "a", "z"])");  // read unchanged
    EXPECT_EQ(preferences.customGenres(), (QStringList{"z", "a", "z"}));
    preferences.setValue("GenreCustomGenres", R"(["z", 1])");
    // One non-string entry makes the whole list read empty.
    EXPECT_TRUE(preferences.customGenres().isEmpty());
    preferences.collectCustomGenres("Ambient");  // the damaged list is replaced by the next save
    EXPECT_EQ(preferences.customGenres(), (QStringList{"Ambient"}));
}

TEST_F(PreferencesTest, NamesAreSortedByCodePointAndComparedCanonically) {
    Preferences preferences(file());
    preferences.setValue("GenreUseCustom", true);
    preferences.setValue("GenreCollectCustomGenres", true);
    const QString composed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    preferences.setCustomGenres(
        {QString::fromUtf8("\U0001F3B5 Emoji"), QString::fromUtf8("\uFF21"), "b", "B", composed});
    preferences.collectCustomGenres(decomposed);  // the same text in another form
    // The decomposed Café counts as a duplicate of the composed one and is not added. The sort is
    // by code point, so the emoji beyond U+FFFF comes after U+FF21 even though its UTF-16
    // surrogates are smaller.
    EXPECT_EQ(preferences.customGenres(),
              (QStringList{"B", composed, "b", QString::fromUtf8("\uFF21"),
                           QString::fromUtf8("\U0001F3B5 Emoji")}));
}

// ---- Small accessors
// -----------------------------------------------------------------------------

TEST_F(PreferencesTest, FileListSortDescriptor) {
    Preferences preferences(file());
    // With nothing stored, the list is sorted by %_filename%, ascending.
    EXPECT_EQ(preferences.fileListSortDescriptor(), (VLSortDescriptor{"%_filename%", true}));
    preferences.setFileListSortDescriptor({"%title%", false});
    EXPECT_EQ(Preferences(file()).fileListSortDescriptor(), (VLSortDescriptor{"%title%", false}));
    // A descriptor without a key stores nothing, so the previous one remains.
    preferences.setFileListSortDescriptor({std::nullopt, true});  // stores nothing
    EXPECT_EQ(preferences.fileListSortDescriptor(), (VLSortDescriptor{"%title%", false}));
    preferences.setValue("FileListSortKey", QVariantMap{{"a", 1}});
    // A key that is not text reads back as no key.
    EXPECT_EQ(preferences.fileListSortDescriptor().key, std::nullopt);
}

TEST_F(PreferencesTest, RowSizeStyleAndCoverSize) {
    Preferences preferences(file());
    EXPECT_EQ(preferences.fileListRowSizeStyle(), 2);
    preferences.setValue("FileListRowSizeStyle", 1);
    EXPECT_EQ(preferences.fileListRowSizeStyle(), 1);
    preferences.setValue("FileListRowSizeStyle", 7);
    // Any integer is returned as stored, even 7; only non-numeric text falls back to 2.
    EXPECT_EQ(preferences.fileListRowSizeStyle(), 7);
    preferences.setValue("FileListRowSizeStyle", "large");
    EXPECT_EQ(preferences.fileListRowSizeStyle(), 2);

    EXPECT_EQ(preferences.musicBrainzCoverSizeType(), MusicBrainzCoverSizeType::thumbnail1200);
    // Stored values 1 to 4 pick the sizes. 0, other out-of-range numbers and text all fall back to
    // thumbnail1200.
    const struct {
        QVariant stored;
        MusicBrainzCoverSizeType expected;
    } cases[] = {
        {1, MusicBrainzCoverSizeType::original},
        {2, MusicBrainzCoverSizeType::thumbnail250},
        {3, MusicBrainzCoverSizeType::thumbnail500},
        {4, MusicBrainzCoverSizeType::thumbnail1200},
        {0, MusicBrainzCoverSizeType::thumbnail1200},
        {9, MusicBrainzCoverSizeType::thumbnail1200},
        {-2, MusicBrainzCoverSizeType::thumbnail1200},
        {"two", MusicBrainzCoverSizeType::thumbnail1200},
    };
    for (const auto& c : cases) {
        preferences.setValue("TagSourcesMusicBrainzCoverSizeType", c.stored);
        EXPECT_EQ(preferences.musicBrainzCoverSizeType(), c.expected) << c.stored.toString().data();
    }
}

TEST_F(PreferencesTest, StartupAndLastOpenedFolders) {
    Preferences preferences(file());
    preferences.setStartupFolderFixedURL(QUrl::fromLocalFile("/music/a b"));
    // The URL is stored encoded, with the space as %20. Storing nullopt removes the key.
    EXPECT_EQ(preferences.stringForKey("StartupFolderFixedURL"), "file:///music/a%20b");
    preferences.setStartupFolderFixedURL(std::nullopt);
    EXPECT_FALSE(keysInFile(preferences).contains("StartupFolderFixedURL"));

    EXPECT_TRUE(preferences.lastOpenURLs().isEmpty());
    const QList<QUrl> urls{QUrl::fromLocalFile("/music/b"), QUrl::fromLocalFile("/music/ä #1")};
    preferences.setLastOpenURLs(urls);
    EXPECT_EQ(Preferences(file()).lastOpenURLs(), urls);
    // The list is stored as a JSON array of encoded URL strings.
    EXPECT_EQ(storedInFile(preferences, "LastOpenURLs").toString(),
              R"(["file:///music/b","file:///music/%C3%A4%20%231"])");

    // Texts that are no URL are skipped; a damaged list reads as empty.
    preferences.setValue("LastOpenURLs", R"(["file:///a", "", "http://[bad", "file:///b"])");
    EXPECT_EQ(preferences.lastOpenURLs(), (QList<QUrl>{QUrl("file:///a"), QUrl("file:///b")}));
    preferences.setValue("LastOpenURLs", "file:///a");
    EXPECT_TRUE(preferences.lastOpenURLs().isEmpty());
}

TEST_F(PreferencesTest, WindowState) {
    Preferences preferences(file());
    EXPECT_EQ(preferences.windowState(), std::nullopt);
    const QVariantMap state{{"splitView", QVariantList{200, 800}}, {"fullScreen", false}};
    // A stored map reads back as a dictionary after reopening; any other value reads as nullopt.
    preferences.setValue("WindowState", state);
    preferences.synchronize();
    ASSERT_TRUE(Preferences(file()).windowState().has_value());
    EXPECT_EQ(Preferences(file()).windowState()->value("splitView").toList().size(), 2);
    preferences.setValue("WindowState", "not a dictionary");
    EXPECT_EQ(preferences.windowState(), std::nullopt);
}

TEST_F(PreferencesTest, ActionGroups) {
    Preferences preferences(file());
    EXPECT_TRUE(preferences.loadActionGroups().isEmpty());

    // Builds an action-group object with every field the loader checks. The identifier is derived
    // from the title.
    const auto node = [](int type, const QString& title, const QJsonArray& children) {
        return QJsonObject{{"type", type},
                           {"identifier", "ID-" + title},
                           {"title", title},
                           {"userDescription", ""},
                           {"actions", QJsonArray{QJsonObject{{"type", "replace"}}}},
                           {"children", children}};
    };
    const QJsonArray topLevel{node(0, "Cleanup", {node(1, "Trim", {}), node(2, "", {})}),
                              node(3, "Other", {})};
    const QJsonArray tree{node(0, "root", topLevel)};
    // Saving stores the children of the single root, which is what loads back.
    preferences.saveActionGroups(tree);
    EXPECT_EQ(Preferences(file()).loadActionGroups(), topLevel);

    // An empty tree, or a root without children, leaves the stored groups untouched.
    preferences.saveActionGroups({});
    preferences.saveActionGroups({QJsonObject{{"title", "root"}}});
    EXPECT_EQ(preferences.loadActionGroups(), topLevel);

    QJsonObject noDescription = node(1, "Trim", {});
    noDescription.remove("userDescription");
    QJsonObject badChild = node(0, "Cleanup", {node(4, "Bad", {})});
    // Each damaged text makes the whole load empty while the text stays stored: a node without
    // userDescription, a child of type 4, an entry that is not an object, or broken JSON.
    const QString damaged[] = {
        json({noDescription}),
        json({badChild}),
        json({node(1, "x", {}), QJsonValue("text")}),
        "{not json",
    };
    for (const QString& stored : damaged) {
        SCOPED_TRACE(stored.toStdString());
        preferences.setValue("ActionGroups", stored);
        EXPECT_TRUE(preferences.loadActionGroups().isEmpty());
        EXPECT_EQ(storedInFile(preferences, "ActionGroups").toString(), stored);
    }
    preferences.setValue("ActionGroups", json({node(3, "Unknown", {})}));
    // A single top-level node of type 3 loads.
    EXPECT_EQ(preferences.loadActionGroups().size(), 1);
}
