/*
 * Splits a slash-separated path at its last "/" and its file name at its last "."; each function
 * returns a new stringLite and leaves the path unchanged.
 */
#include "core/pfc_path.h"

#include <cstring>

namespace pfc {
namespace {

// The start of the file name: just after the last "/", or the whole path.
const char* file_name_start(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

namespace io::path {
const char* getDefaultSeparator() {
    return "/";
}
}  // namespace io::path

stringLite string_filename_ext(const char* path) {
    return stringLite(file_name_start(path));
}

stringLite string_filename(const char* path) {
    const char* name = file_name_start(path);
    // The dot is searched for only from the file name's start, so "/a.b/c" has no dot and gives
    // "c".
    const char* dot = std::strrchr(name, '.');
    return dot ? stringLite(name, static_cast<size_t>(dot - name)) : stringLite(name);
}

stringLite string_extension(const char* path) {
    const char* dot = std::strrchr(file_name_start(path), '.');
    return dot ? stringLite(dot) : stringLite();
}

stringLite string_directory(const char* path) {
    // A path "/x" gives "": the text before a slash at index 0 is empty.
    const char* slash = std::strrchr(path, '/');
    return slash ? stringLite(path, static_cast<size_t>(slash - path)) : stringLite();
}

}  // namespace pfc
