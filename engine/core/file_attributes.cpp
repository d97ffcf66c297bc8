#include "core/file_attributes.h"

#include "core/log.h"

#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/xattr.h>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr char access_list_name[] = "system.posix_acl_access";
constexpr char default_list_name[] = "system.posix_acl_default";

// A file system without extended attributes answers one of these, and has none to carry.
bool is_unsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

bool is_absent(int error) {
    return error == ENODATA || is_unsupported(error);
}

// Asks `get` (a getxattr or listxattr bound to its file) for a value of any size: the first
// call measures it; another program may change it between the calls, so that is tried again.
template <typename Get>
std::optional<std::vector<char>> read_sized(Get get) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        std::vector<char> value(static_cast<size_t>(size));
        const ssize_t got = get(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    errno = ERANGE;
    return std::nullopt;
}

std::optional<std::vector<char>> value_at(const std::string& path, const char* name) {
    return read_sized(
        [&](char* out, size_t size) { return getxattr(path.c_str(), name, out, size); });
}

std::optional<std::vector<char>> value_of(int descriptor, const char* name) {
    return read_sized(
        [&](char* out, size_t size) { return fgetxattr(descriptor, name, out, size); });
}

// The access lists go through SetExactAccessList; a file has no default list.
bool is_access_list(std::string_view name) {
    return name == access_list_name || name == default_list_name;
}

}  // namespace

void CopyExtendedAttributes(const std::string& source_path, int destination,
                            const std::string& destination_path) {
    const std::optional<std::vector<char>> names = read_sized(
        [&](char* out, size_t size) { return listxattr(source_path.c_str(), out, size); });
    if (!names) {
        if (!is_unsupported(errno)) {
            velora_log::error("Cannot list the extended attributes of '%s' for '%s': %s.",
                              source_path.c_str(), destination_path.c_str(), std::strerror(errno));
        }
        return;
    }
    for (size_t at = 0; at < names->size();) {
        const char* name = names->data() + at;
        const size_t length = strnlen(name, names->size() - at);
        at += length + 1;
        if (length == 0 || is_access_list(std::string_view(name, length)))
            continue;
        const std::optional<std::vector<char>> value = value_at(source_path, name);
        if (!value) {
            // Removed since the listing: nothing to carry.
            if (errno != ENODATA) {
                velora_log::error("Cannot read the extended attribute '%s' of '%s': %s.", name,
                                  source_path.c_str(), std::strerror(errno));
            }
            continue;
        }
        // A label the system gave the new file already (security.selinux) needs no writing,
        // which the process may not be allowed.
        if (value_of(destination, name) == value)
            continue;
        if (fsetxattr(destination, name, value->data(), value->size(), 0) != 0) {
            velora_log::error("Cannot copy the extended attribute '%s' of '%s' to '%s': %s.", name,
                              source_path.c_str(), destination_path.c_str(), std::strerror(errno));
        }
    }
}

bool SetExactAccessList(const std::string& source_path, int destination,
                        const std::string& destination_path) {
    const int extended = acl_extended_file(source_path.c_str());
    if (extended == 1) {
        acl_t acl = acl_get_file(source_path.c_str(), ACL_TYPE_ACCESS);
        if (acl == nullptr) {
            velora_log::error(
                "Cannot determine ACLs for file '%s' to be set to temporary file '%s'.",
                source_path.c_str(), destination_path.c_str());
            return true;
        }
        const int result = acl_set_fd(destination, acl);
        acl_free(acl);
        if (result == 0)
            return true;
        velora_log::error("Cannot set ACLs of file '%s' to temporary file '%s' (%d).",
                          source_path.c_str(), destination_path.c_str(), result);
        // Less access than the source gives is the most a failure may leave.
        return fremovexattr(destination, access_list_name) == 0 || is_absent(errno);
    }
    if (extended < 0 && !is_absent(errno) && errno != ENOENT) {
        velora_log::error("Cannot determine ACLs for file '%s' to be set to temporary file '%s'.",
                          source_path.c_str(), destination_path.c_str());
    }
    // The source gives access by its mode alone: so must the new version, whatever ACL it may
    // have inherited where it was made.
    if (fremovexattr(destination, access_list_name) == 0 || is_absent(errno))
        return true;
    velora_log::error("Cannot remove the inherited ACL of '%s': %s.", destination_path.c_str(),
                      std::strerror(errno));
    return false;
}

bool RemoveInheritedAccessLists(int descriptor, bool folder) {
    bool removed = fremovexattr(descriptor, access_list_name) == 0 || is_absent(errno);
    if (folder)
        removed = (fremovexattr(descriptor, default_list_name) == 0 || is_absent(errno)) && removed;
    return removed;
}
