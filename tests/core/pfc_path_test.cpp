/*
 * Checks how the pfc path helpers split a path into name with extension, bare name, extension and
 * directory. It runs them over a table of paths, then checks lower-casing an extension and the
 * default separator.
 */
#include "core/pfc_path.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

namespace {

struct PathCase {
    const char* path;
    const char* filename_ext;
    const char* filename;
    const char* extension;
    const char* directory;
};

TEST(PfcPath, SplitsPaths) {
    // Only the last dot starts the extension, and a dot at the start counts too, so
    // "/music/.hidden" has an empty name. A trailing slash leaves every name part empty.
    const PathCase cases[] = {
        {"/x/y.mp3", "y.mp3", "y", ".mp3", "/x"},
        {"/a/song.FLAC", "song.FLAC", "song", ".FLAC", "/a"},
        {"/a/b.c/d", "d", "d", "", "/a/b.c"},
        {"file.tar.gz", "file.tar.gz", "file.tar", ".gz", ""},
        {"/music/.hidden", ".hidden", "", ".hidden", "/music"},
        {"/music/dir/", "", "", "", "/music/dir"},
        {"/top", "top", "top", "", ""},
        {"name.", "name.", "name", ".", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pfc::string_filename_ext(c.path), c.filename_ext) << c.path;
        EXPECT_EQ(pfc::string_filename(c.path), c.filename) << c.path;
        EXPECT_EQ(pfc::string_extension(c.path), c.extension) << c.path;
        EXPECT_EQ(pfc::string_directory(c.path), c.directory) << c.path;
    }
}

TEST(PfcPath, LowerCasedExtension) {
    EXPECT_EQ(pfc::string_lower(pfc::string_extension("/a/song.FLAC")), ".flac");
    EXPECT_STREQ(pfc::io::path::getDefaultSeparator(), "/");
}

}  // namespace
