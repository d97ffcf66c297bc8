/*
 * Tests CVLAudioFile's static calls. It checks which paths count as able to hold cover art, and
 * what each call returns and leaves in the record for a file of unknown type. It also checks that
 * the field mapping and ID3v2 settings reach the engine's FieldMappings and GetID3v2Type.
 */
#include "bridge/cvl_audio_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/field_mapping.h"
#include "support/temp_folder.h"

namespace {

TEST(CVLAudioFile, CanHaveCoverArtByWholeExtension) {
    // A path without an extension, or one ending in a dot, counts as able to hold cover art.
    // Extensions compare without case.
    for (const char* yes : {"/music/track", "/music/track.", "/music/a.flac", "/music/a.MP3",
                            "/music/a.m4r", "/music/a.Opus", "/music/a.wv", "/a.b/track"}) {
        EXPECT_TRUE(CVLAudioFile::CanHaveCoverArt(yes)) << yes;
    }
    // The extension must match whole: part of one ("p3", "m4", "v"), extra text after it, or a
    // further extension all fail.
    for (const char* no : {"/music/a.xyz", "/music/a.p3", "/music/a.m4", "/music/a.v",
                           "/music/a.mp3 ogg", "/music/a.mp3.bak"}) {
        EXPECT_FALSE(CVLAudioFile::CanHaveCoverArt(no)) << no;
    }
}

TEST(CVLAudioFile, UnknownExtensionResults) {
    velora_test::temp_folder folder;
    const std::string path = folder.file("song.XYZ");
    velora_test::write_whole_file(path, "not audio");

    CVLMetaData meta;
    CVLMetaDataStore store;
    // An unknown type fails the read, but the record still gets the default subsong and tag size
    // fields.
    EXPECT_EQ(CVLAudioFile::ReadData(path, 0, -1, meta, store), -1);
    EXPECT_EQ(meta.infoGet("subsong"), "0");
    EXPECT_EQ(meta.infoGet("subsong_count"), "1");
    EXPECT_EQ(meta.infoGet("tag_size_appended"), "0");
    EXPECT_EQ(meta.infoGet("tag_size_prepended"), "0");

    meta.metaSet("TITLE", "kept");
    // A failing ReadTag keeps the fields already in the record.
    EXPECT_EQ(CVLAudioFile::ReadTag(path, 0, -1, meta, store), -1);
    EXPECT_EQ(meta.metaGet("TITLE", 0), "kept");
    EXPECT_EQ(CVLAudioFile::ReadHeader(path, 0, meta), -1);
    EXPECT_EQ(CVLAudioFile::WriteTag(path, 5, -1, meta, store), 0);
    EXPECT_EQ(CVLAudioFile::RemoveTag(path, 0, -1), -1);
    // Starts at 77 to show that the failing call still writes 1.
    std::uint64_t count = 77;
    EXPECT_EQ(CVLAudioFile::GetSubsongCount(path, count), -1);
    EXPECT_EQ(count, 1u);
    // None of the calls changed the file's bytes.
    EXPECT_EQ(velora_test::read_whole_file(path), "not audio");
}

TEST(CVLAudioFile, SettingsReachTheEngine) {
    CVLAudioFile::RemoveFieldMappings();
    CVLAudioFile::AddFieldMapping("ID3v2", "A", "B");
    // The same mapping added twice is kept twice.
    CVLAudioFile::AddFieldMapping("ID3v2", "A", "B");
    ASSERT_EQ(FieldMappings().size(), 2u);
    EXPECT_EQ(FieldMappings()[1]->target, "B");
    CVLAudioFile::RemoveFieldMappings();
    EXPECT_TRUE(FieldMappings().empty());

    // A whole list replaces the old one, in order; an empty list leaves none.
    CVLAudioFile::AddFieldMapping("ID3v2", "OLD", "GONE");
    CVLAudioFile::ReplaceFieldMappings(
        {{"VorbisComment", "DATE", "YEAR"}, {"MP4", "TRACKNUMBER", "TRACK"}});
    ASSERT_EQ(FieldMappings().size(), 2u);
    EXPECT_EQ(FieldMappings()[0]->tag_kind, "VorbisComment");
    EXPECT_EQ(FieldMappings()[0]->source, "DATE");
    EXPECT_EQ(FieldMappings()[1]->target, "TRACK");
    CVLAudioFile::ReplaceFieldMappings({});
    EXPECT_TRUE(FieldMappings().empty());

    // The ID3v2 type is shared by all tests, so the old value is saved here and put back at the
    // end.
    const VLTagID3v2Type before = GetID3v2Type();
    CVLAudioFile::SetID3v2Type(4);
    EXPECT_EQ(GetID3v2Type(), 4);
    CVLAudioFile::SetID3v2Type((std::int64_t{1} << 32) | 3);  // the low 32 bits count
    EXPECT_EQ(GetID3v2Type(), 3);
    CVLAudioFile::SetID3v2Type(before);
}

}  // namespace
