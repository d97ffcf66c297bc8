/*
 * Checks the conversions between Qt strings and engine metadata records. Accented and emoji text
 * survives storing and reading, and lookups find TITLE by "title". Repeated fields are joined with
 * ", " on format or read one by one by index. A folder path reads back with a trailing slash, and
 * undecodable bytes read as an empty string.
 */
#include "base/vl_bridge_qt.h"

#include <gtest/gtest.h>

TEST(VLBridgeQt, CarriesTextBothWays) {
    CVLMetaData meta;
    vlbridge::metaSet(meta, "TITLE", QString::fromUtf8("Caf\u00e9 \U0001F3B6"));
    vlbridge::metaAppendValue(meta, "TITLE", "live", " - ");
    EXPECT_EQ(vlbridge::metaGet(meta, "title"), QString::fromUtf8("Caf\u00e9 \U0001F3B6 - live"));
    vlbridge::metaAdd(meta, "ARTIST", "A");
    vlbridge::metaAdd(meta, "ARTIST", "B");
    EXPECT_EQ(vlbridge::metaFormat(meta, "artist"), "A, B");
    EXPECT_EQ(vlbridge::metaGet(meta, "artist", 1), "B");
    vlbridge::metaRemoveField(meta, "ARTIST");
    EXPECT_FALSE(vlbridge::metaExists(meta, "ARTIST"));

    vlbridge::infoSetFolderpath(meta, QString::fromUtf8("/m/\u00c9t\u00e9"));
    vlbridge::infoSetFilename(meta, "a.mp3");
    EXPECT_EQ(vlbridge::infoGetFolderpath(meta), QString::fromUtf8("/m/\u00c9t\u00e9/"));
    EXPECT_EQ(vlbridge::infoGetFilepath(meta), QString::fromUtf8("/m/\u00c9t\u00e9/a.mp3"));
    EXPECT_EQ(vlbridge::infoGet(meta, "extension"), "mp3");
}

TEST(VLBridgeQt, InvalidUtf8ReadsAsEmpty) {
    CVLMetaData meta;
    // The bytes are set directly on the record, bypassing the bridge, so the read has to cope with
    // text it did not write.
    meta.metaSet("TITLE", "\xff\xfe bad");
    EXPECT_EQ(vlbridge::metaGet(meta, "TITLE"), "");
    EXPECT_EQ(vlbridge::fromEngine(std::optional<std::string>()), "");
}

TEST(VLBridgeQt, PathsRoundTrip) {
    const QString path = QString::fromUtf8("/tmp/\u00c9t\u00e9/x.flac");
    EXPECT_EQ(vlbridge::fromEnginePath(vlbridge::toEnginePath(path)), path);
    // On the engine side the path is held as UTF-8 bytes.
    EXPECT_EQ(vlbridge::toEnginePath(path), "/tmp/\xc3\x89t\xc3\xa9/x.flac");
}
