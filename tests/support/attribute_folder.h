// Test folders whose file system takes user extended attributes and POSIX ACLs, and the few
// calls the tests of those need. A test that needs them and finds no such folder fails with the
// reason; it never skips, so that a machine without them cannot pass it unseen.
#pragma once

#include "support/temp_folder.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velora_test {

// A user id that owns nothing on the test machine, for named ACL entries.
inline constexpr unsigned kOtherUser = 54321;

inline bool set_xattr(const std::string& path, const char* name, const std::string& value) {
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// The value of an extended attribute; nothing when the file has none of that name.
inline std::optional<std::string> xattr(const std::string& path, const char* name) {
    std::vector<char> value(65536);
    const ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0)
        return std::nullopt;
    return std::string(value.data(), static_cast<size_t>(size));
}

// Sets an ACL of the type (ACL_TYPE_ACCESS or ACL_TYPE_DEFAULT) from its text.
inline bool set_acl(const std::string& path, const char* text, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = acl_from_text(text);
    if (acl == nullptr)
        return false;
    const int result = acl_set_file(path.c_str(), type, acl);
    acl_free(acl);
    return result == 0;
}

// The access ACL (or the default ACL) as text with numeric ids; empty when there is none.
inline std::string acl_text(const std::string& path, acl_type_t type = ACL_TYPE_ACCESS) {
    acl_t acl = acl_get_file(path.c_str(), type);
    if (acl == nullptr)
        return "<" + std::string(std::strerror(errno)) + ">";
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    std::string result = text ? text : "";
    acl_free(text);
    acl_free(acl);
    return result;
}

// Whether the file or folder has ACL entries beyond its mode (a default ACL counts).
inline bool has_extended_acl(const std::string& path) {
    return acl_extended_file_nofollow(path.c_str()) == 1;
}

// Why a folder under `parent` does not take user extended attributes and ACLs; empty when it
// does.
inline std::string attribute_support(const std::string& parent) {
    try {
        const temp_folder probe(parent);
        const std::string file = probe.place("probe", "x");
        if (!set_xattr(file, "user.velora-probe", "1"))
            return std::string("user extended attributes: ") + std::strerror(errno);
        const std::string named =
            "u::rw-,u:" + std::to_string(kOtherUser) + ":r--,g::r--,m::r--,o::---";
        if (!set_acl(file, named.c_str()))
            return std::string("access ACL: ") + std::strerror(errno);
        const std::string inherited =
            "u::rwx,u:" + std::to_string(kOtherUser) + ":rwx,g::r-x,m::rwx,o::---";
        if (!set_acl(probe.path(), inherited.c_str(), ACL_TYPE_DEFAULT))
            return std::string("default ACL: ") + std::strerror(errno);
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

// A temporary folder that takes user extended attributes and ACLs: under the system's temporary
// directory when its file system does, else under /var/tmp, /dev/shm or the build tree. Nothing
// when none does; `why` then says what each place answered.
inline std::unique_ptr<temp_folder> attribute_folder(std::string& why) {
    std::vector<std::string> places{std::filesystem::temp_directory_path().string(), "/var/tmp",
                                    "/dev/shm"};
#ifdef VELORA_BIN_DIR
    places.push_back(VELORA_BIN_DIR);
#endif
    why = "no folder takes user extended attributes and POSIX ACLs:";
    for (const std::string& place : places) {
        const std::string missing = attribute_support(place);
        if (missing.empty())
            return std::make_unique<temp_folder>(place);
        why += " " + place + " (" + missing + ");";
    }
    return nullptr;
}

}  // namespace velora_test
