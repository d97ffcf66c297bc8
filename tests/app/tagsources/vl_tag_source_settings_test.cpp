// "settings.json" of the tag-sources folder and the version a source file may require.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/small_disk.h"
#include "tagsources/vl_tag_source_error.h"
#include "tagsources/vl_tag_source_settings.h"

namespace {

// Returns the bytes, or the text "<missing>" when the file cannot be opened, so a missing file
// never compares equal to expected content such as "{}".
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE in a void helper only leaves this helper, so after a failed open the calling test
// keeps running with nothing written.
void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class TagSourceSettingsTest : public testing::Test {
protected:
    // Declared before the paths below because members are initialised in declaration order and
    // those paths are built from its location.
    QTemporaryDir temp;
    QString folder = temp.filePath(QStringLiteral("Sources"));  // not made yet
    QString file = folder + QStringLiteral("/settings.json");
};

// An empty key gives a null value and leaves the folder untouched, while the first real key
// creates the missing folder and a file holding exactly "{}".
TEST_F(TagSourceSettingsTest, FirstLoadMakesTheFileAndGivesAnEmptyObject) {
    EXPECT_TRUE(loadTagSourceUserSettings(QString(), folder).isNull());
    EXPECT_FALSE(QFile::exists(file));  // the empty key does not touch the file
    const VLJSONValue settings = loadTagSourceUserSettings(QStringLiteral("src"), folder);
    EXPECT_TRUE(settings.isObject());
    EXPECT_EQ(settings.count(), 0);
    EXPECT_EQ(readAll(file), "{}");
}

// Storing under "src" replaces only that member, so "other" reads back unchanged; a null value
// stored under "gone" still loads as an empty object.
TEST_F(TagSourceSettingsTest, StoreKeepsOtherKeysAndNullLoadsAsEmptyObject) {
    ASSERT_TRUE(QDir().mkpath(folder));
    write(file, R"({"other": {"x": 1}, "src": {"a": "old"}})");
    const VLJSONValue value = VLJSONValue::parse(QStringLiteral(R"({"a": "new", "n": [1, 2]})"));
    saveTagSourceUserSettings(value, QStringLiteral("src"), folder);
    EXPECT_EQ(loadTagSourceUserSettings(QStringLiteral("src"), folder), value);
    EXPECT_EQ(loadTagSourceUserSettings(QStringLiteral("other"), folder),
              VLJSONValue::parse(QStringLiteral(R"({"x": 1})")));
    saveTagSourceUserSettings(VLJSONValue(), QStringLiteral("gone"), folder);
    EXPECT_TRUE(loadTagSourceUserSettings(QStringLiteral("gone"), folder).isObject());
    saveTagSourceUserSettings(value, QString(), folder);  // the empty key stores nothing
    EXPECT_FALSE(readTagSourceSettingsFile(folder).member(QString()).isObject());
}

// A top-level list, a truncated object and a bare number each make the store throw without
// changing a byte of the file, yet loading from the same file still falls back to an empty object.
TEST_F(TagSourceSettingsTest, StoreOverAListOrBadJSONThrowsAndLeavesTheFile) {
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QByteArray& content : {QByteArray("[1, 2]"), QByteArray("{\"a\": "),
                                      QByteArray("5")}) {
        write(file, content);
        EXPECT_THROW(saveTagSourceUserSettings(VLJSONValue::emptyObject(), QStringLiteral("k"),
                                               folder),
                     VLTagSourceError)
            << content.constData();
        EXPECT_EQ(readAll(file), content);
        EXPECT_TRUE(loadTagSourceUserSettings(QStringLiteral("k"), folder).isObject());
    }
    try {
        write(file, "[1]");
        saveTagSourceUserSettings(VLJSONValue::emptyObject(), QStringLiteral("k"), folder);
    } catch (const VLTagSourceError& error) {
        EXPECT_EQ(error.localizedDescription(), "settings.json does not hold a JSON object.");
    }
}

// With no folder the store throws while the load returns an empty object, so a load needs no
// folder check first.
TEST_F(TagSourceSettingsTest, StoreWithoutFolderThrows) {
    try {
        saveTagSourceUserSettings(VLJSONValue::emptyObject(), QStringLiteral("k"), std::nullopt);
        FAIL() << "no error";
    } catch (const VLTagSourceError& error) {
        EXPECT_EQ(error.localizedDescription(), "Cannot access Tag Sources folder.");
    }
    EXPECT_TRUE(loadTagSourceUserSettings(QStringLiteral("k"), std::nullopt).isObject());
}

// The 64 KiB disk is filled before a 40,000-character value is stored, so the write cannot
// complete; the old bytes read back afterwards show the failed store left the previous file in
// place.
TEST(TagSourceSettingsDisk, FailedWriteKeepsTheOldFile) {
    velora_test::small_disk disk(64 * 1024);
    // Where mounting is not possible the test reports as skipped rather than failed.
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a small disk here";
    const QString folder = QString::fromStdString(disk.path());
    const QByteArray old = R"({"keep": "me"})";
    write(folder + "/settings.json", old);
    disk.fill();
    QString big(40'000, QLatin1Char('x'));
    EXPECT_THROW(saveTagSourceUserSettings(VLJSONValue::fromText(big), QStringLiteral("k"), folder),
                 VLTagSourceError);
    disk.make_room();
    EXPECT_EQ(readAll(folder + "/settings.json"), old);
}

// Pieces compare as numbers, not text: "2.0" against "10" fails because 2 is below 10, though "2"
// sorts after "1" as text, and "1.10" passes "1.9b" because 10 exceeds 9. A required piece beyond
// the app's ("2.0" vs "2.0.1") fails, extra app pieces ("1.2.5" vs "1.2") pass, an empty
// requirement or empty app version passes, and a wholly non-numeric app version or an overflowing
// piece fails.
TEST(AppVersion, ComparesPieceByPiece) {
    struct Case {
        const char* app;
        const char* required;
        bool passes;
    };
    const Case cases[] = {
        {"2.0", "1.5", true},  {"2.0", "2.0", true},   {"2.0", "2.0.1", false},
        {"2.0", "2.1", false}, {"2.0", "10", false},   {"2.0", "", true},
        {"1.10", "1.9b", true}, {"1.2", "1.2.5", false}, {"1.2.5", "1.2", true},
        {"2.0.0", "2", true},  {"", "9.9", true},      {"beta", "1", false},
        {"2b1.0", "2.0", true}, {"1.99999999999999999999", "1.5", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isVersionAtLeast(QString::fromLatin1(c.app), QString::fromLatin1(c.required)),
                  c.passes)
            << c.app << " vs " << c.required;
    }
}

TEST(AppVersion, ReadsTheApplicationsVersion) {
    // The application version is process-wide state, so it is saved here and restored at the end
    // to leave other tests in the same run unaffected.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.10"));
    EXPECT_TRUE(isAppVersionAtLeast(QStringLiteral("1.9b")));
    EXPECT_FALSE(isAppVersionAtLeast(QStringLiteral("1.10.1")));
    EXPECT_TRUE(isAppVersionAtLeast(QString()));
    QCoreApplication::setApplicationVersion(QString());  // unknown: every source runs
    EXPECT_TRUE(isAppVersionAtLeast(QStringLiteral("99")));
    QCoreApplication::setApplicationVersion(saved);
}

}  // namespace
