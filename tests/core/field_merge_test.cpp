/*
 * Tests field_merge::Merge, which turns an edited record back into a comment entry list. It keeps
 * untouched entries in their old place and spelling. MergeEntries plays a writer end to end: it
 * parses the old entries into a file record plus a description of each entry, reads through the
 * current mappings, runs the edit, maps back and merges. Each resulting step becomes either the
 * old entry at old_index or new NAME=value entries. The fixture empties the process-wide mappings
 * after each test because some tests add rules.
 */
#include "core/field_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/field_mapping.h"

namespace {

using Strings = std::vector<std::string>;

// Runs the merge the way a comment writer does: each old "NAME=value" entry is one field entry
// (an entry starting with "!" is a reference, one starting with "#" a fixed entry), the record is
// read from them with the current mappings, changed by `edit`, mapped back and merged. Answers the
// new entry list.
template <typename Edit>
Strings MergeEntries(const Strings& old_entries, Edit edit) {
    meta_data::SMetaData_v2 file_fields;
    std::vector<field_merge::old_entry> described;
    for (const std::string& entry : old_entries) {
        using field_merge::entry_kind;
        // Only plain field entries enter file_fields, but every entry is described, so the step
        // old_index matches the old_entries index.
        const entry_kind kind = entry[0] == '!'   ? entry_kind::reference
                                : entry[0] == '#' ? entry_kind::fixed
                                                  : entry_kind::field;
        // The marker is stripped before the name is taken, so #Pic=p is described as Pic.
        const std::string text = kind == entry_kind::field ? entry : entry.substr(1);
        const std::string name = text.substr(0, text.find('='));
        if (kind == entry_kind::field)
            file_fields.MetaAdd(name.c_str(), text.substr(name.size() + 1).c_str());
        described.push_back({name, kind});
    }
    meta_data::SMetaData_v2 record;
    // The edit works on a copy, so file_fields stays the pre-edit state that Merge compares
    // against.
    record.CopyMeta(file_fields);
    ApplyFieldMappingsOnRead(field_mapping_kind::vorbis_comment, record);
    edit(record);
    ApplyFieldMappingsOnWrite(field_mapping_kind::vorbis_comment, record);

    Strings merged;
    for (const field_merge::step& step :
         field_merge::Merge(field_mapping_kind::vorbis_comment, described, file_fields, record)) {
        // npos marks a step that brings a name with fresh values instead of keeping an old entry.
        if (step.old_index != meta_data::npos) {
            merged.push_back(old_entries[step.old_index]);
            continue;
        }
        for (const std::string& value : step.values) merged.push_back(step.name + "=" + value);
    }
    return merged;
}

class FieldMergeTest : public ::testing::Test {
protected:
    void TearDown() override { RemoveFieldMappings(); }
};

// Lower-case names in the file against upper-case names in the edits show that untouched entries
// keep their own spelling.
const Strings kMixedCase = {"TRACKTOTAL=3", "COMMENT=c", "ALBUMARTIST=aa",
                            "title=a",      "artist=ar", "genre=g",
                            "date=2001",    "album=old", "tracknumber=1"};

TEST_F(FieldMergeTest, UntouchedEntriesKeepNameCaseAndPlaceThroughMappings) {
    AddFieldMapping("VorbisComment", "DATE", "YEAR");
    AddFieldMapping("VorbisComment", "TRACKNUMBER", "TRACK");
    AddFieldMapping("VorbisComment", "ORGANIZATION", "PUBLISHER");
    // The application's edits remove a field and add it again at the end under its own name.
    const auto retype = [](meta_data::IMetaData_v2& r, const char* name, const char* value) {
        r.MetaRemove(name);
        r.MetaAdd(name, value);
    };

    Strings expected = kMixedCase;
    // Only album's value changed, so only index 7 differs. TITLE, YEAR and TRACK were retyped with
    // their old values and stay as written.
    expected[7] = "album=New";
    EXPECT_EQ(MergeEntries(kMixedCase,
                           [&](meta_data::IMetaData_v2& r) {
                               retype(r, "TITLE", "a");
                               retype(r, "YEAR", "2001");
                               retype(r, "TRACK", "1");
                               retype(r, "ALBUM", "New");
                           }),
              expected);

    expected = kMixedCase;
    expected[6] = "date=2002";  // a mapped field keeps its place and the file's spelling
    expected[8] = "tracknumber=2";
    EXPECT_EQ(MergeEntries(kMixedCase,
                           [&](meta_data::IMetaData_v2& r) {
                               retype(r, "YEAR", "2002");
                               retype(r, "TRACK", "2");
                           }),
              expected);
}

TEST_F(FieldMergeTest, ChangedRemovedAndNewFields) {
    // Two TITLE entries with different spellings, a fixed #Pic and a reference !Source let each
    // case probe one rule.
    const Strings old = {"title=a", "ARTIST=x", "#Pic=p",     "TITLE=b",
                         "Genre=g", "album=l",  "!Source=ext"};
    struct Case {
        const char* what;
        void (*edit)(meta_data::IMetaData_v2&);
        Strings expected;
    };
    // In the last case MetaRemoveAll leaves only the fixed entry and the reference.
    const Case cases[] = {
        {"untouched entries of one field spelled differently keep their spellings",
         [](meta_data::IMetaData_v2& r) { r.MetaSet("ALBUM", "m"); },
         {"title=a", "ARTIST=x", "#Pic=p", "TITLE=b", "Genre=g", "album=m", "!Source=ext"}},
        {"a changed field takes its first entry's place and spelling, its other entries go",
         [](meta_data::IMetaData_v2& r) {
             r.MetaSet("TITLE", "n1");
             r.MetaAdd("TITLE", "n2");
         },
         {"title=n1", "title=n2", "ARTIST=x", "#Pic=p", "Genre=g", "album=l", "!Source=ext"}},
        {"a removed field goes, a new one is appended under the record's name",
         [](meta_data::IMetaData_v2& r) {
             r.MetaRemove("genre");
             r.MetaAdd("Mood", "calm");
         },
         {"title=a", "ARTIST=x", "#Pic=p", "TITLE=b", "album=l", "!Source=ext", "Mood=calm"}},
        {"a reference gives its place to a field of its name, a fixed entry does not",
         [](meta_data::IMetaData_v2& r) {
             // SOURCE matches the reference's name without case and takes its place as
             // Source=typed. PIC does not replace #Pic and is appended at the end.
             r.MetaAdd("SOURCE", "typed");
             r.MetaAdd("PIC", "field");
         },
         {"title=a", "ARTIST=x", "#Pic=p", "TITLE=b", "Genre=g", "album=l", "Source=typed",
          "PIC=field"}},
        {"an empty record drops the fields and keeps what is no field",
         [](meta_data::IMetaData_v2& r) { r.MetaRemoveAll(); },
         {"#Pic=p", "!Source=ext"}},
    };
    for (const Case& c : cases) EXPECT_EQ(MergeEntries(old, c.edit), c.expected) << c.what;
}

TEST_F(FieldMergeTest, ValuesThatReadingFoldsCountAsUntouched) {
    // Reading drops a value that the mapping already moved; the record written back unchanged
    // must not rewrite both entries.
    AddFieldMapping("VorbisComment", "DATE", "YEAR");
    // Reading folds the two 2001 values into one YEAR value, and writing back gives DATE=2001
    // once. Merge must still count this as untouched, so both original entries stay.
    const Strings old = {"DATE=2001", "x=1", "date=2001"};
    EXPECT_EQ(MergeEntries(old, [](meta_data::IMetaData_v2& r) { r.MetaSet("x", "2"); }),
              (Strings{"DATE=2001", "x=2", "date=2001"}));
}

}  // namespace
