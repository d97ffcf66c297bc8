// Splitting paths with "/" as the separator. Nothing here touches the file system.
#pragma once

#include "core/pfc_string.h"

namespace pfc {

namespace io::path {
// The separator of path components: "/".
const char* getDefaultSeparator();
}  // namespace io::path

// The text after the last "/"; the whole path when there is none ("/x/y.mp3" gives "y.mp3").
stringLite string_filename_ext(const char* path);
// The file name before its last "." ("file.tar.gz" gives "file.tar", ".hidden" gives "");
// the whole file name when it has no ".".
stringLite string_filename(const char* path);
// The file name from its last "." on, "." included ("song.flac" gives ".flac"); empty when the
// file name has no "." ("/a/b.c/d" gives "").
stringLite string_extension(const char* path);
// The text before the last "/"; empty when there is none.
stringLite string_directory(const char* path);

}  // namespace pfc
