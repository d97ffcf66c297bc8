#include "core/filetemp.h"

#include "core/descriptor_holder.h"
#include "core/file_attributes.h"
#include "core/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <utility>

namespace stream_io {
namespace {

constexpr const char* unique_part = "-XXXXXX";
constexpr const char* fallback_name = "VeloraTmpFile-XXXXXX";

bool is_utf8_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Cuts text to at most length bytes without splitting a UTF-8 sequence.
std::string utf8_prefix(const std::string& text, size_t length) {
    if (text.size() <= length)
        return text;
    while (length > 0 && is_utf8_continuation(text[length])) --length;
    return text.substr(0, length);
}

}  // namespace

temp_file_name TemporaryFileNameFor(const std::string& target_path) {
    const size_t slash = target_path.rfind('/');
    const std::string file_name =
        slash == std::string::npos ? target_path : target_path.substr(slash + 1);
    // Dots after a "?" do not start an extension, and the extension ends at the "?".
    const std::string head = file_name.substr(0, file_name.find('?'));
    const size_t dot = head.rfind('.');

    std::string name = file_name;
    std::string ext;
    if (dot != std::string::npos) {
        ext = head.substr(dot + 1);
        if (dot > 0)
            name = file_name.substr(0, dot);
    }

    const std::string ext_part = ext.empty() ? std::string() : "." + ext;
    const size_t fixed = std::char_traits<char>::length(unique_part) + ext_part.size();
    // A long name is shortened so that the created name still fits the file system's limit.
    if (fixed < NAME_MAX)
        name = utf8_prefix(name, NAME_MAX - fixed);
    if (name.empty() || fixed >= NAME_MAX)
        return {fallback_name, 0};
    return {name + unique_part + ext_part, static_cast<int>(ext_part.size())};
}

filetemp::filetemp(const std::string& target_path, velora_io::abort_callback& abort) {
    abort.check();
    // Beside the file a link names, on its file system; the marker names the file it serves.
    const std::string target = ResolvedPath(target_path);
    struct stat target_info;
    if (stat(target.c_str(), &target_info) == 0)
        target_attributes_ = target_info;
    directory_ = MakePrivateFolder(FolderOf(target), private_folder_use::replacement,
                                   target.substr(target.rfind('/') + 1));
    if (!directory_.made())
        directory_error_ = errno;
    // Made with owner-only access, but the folder's default ACL would still be inherited: the
    // new version and its folder give access only as the target does, nothing by inheritance.
    if (directory_.made()) {
        descriptor_holder folder(
            ::open(directory_.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() >= 0)
            RemoveInheritedAccessLists(folder.get(), true);
    }
    std::string directory = directory_.made() ? directory_.path : TemporaryDirectory();
    if (!directory.empty() && directory.back() != '/')
        directory += '/';

    const temp_file_name name = TemporaryFileNameFor(target_path);
    std::string path = directory + name.name;
    // The descriptor that creates the file is the one used: the file is never reopened by name.
    const int descriptor = mkostemps(path.data(), name.suffix_length, O_CLOEXEC);
    if (descriptor < 0) {
        RemovePrivateFolder(directory_);
        throw exception_io();
    }
    // The system's temporary directory may have a default ACL too.
    RemoveInheritedAccessLists(descriptor, false);
    try {
        attach_descriptor(descriptor, path, true);
    } catch (...) {
        RemoveItem(path);
        RemovePrivateFolder(directory_);
        throw;
    }
    temp_path_ = path;
    remove_directory_ = directory_.made();
}

std::shared_ptr<filetemp> filetemp::g_create(const std::string& target_path,
                                             velora_io::abort_callback& abort) {
    return std::make_shared<filetemp>(target_path, abort);
}

filetemp::~filetemp() {
    close();
    if (discarded_) {
        // Removed already.
    } else if (remove_directory_) {
        // Only what this object created: after an exchange the file at the temporary path is
        // the previous version of the target.
        remove_file_and_directory();
    }
    ReleasePrivateFolder(directory_);
}

void filetemp::discard() noexcept {
    close();
    if (std::exchange(discarded_, true))
        return;
    remove_file_and_directory();
    remove_directory_ = false;
}

bool filetemp::record_copy_into(ino_t inode, const in_place_copy::plan& plan) noexcept {
    return remove_directory_ && MarkPrivateFolderCopyingInto(directory_, inode, plan);
}

void filetemp::keep_for_user() noexcept {
    remove_directory_ = false;
    MarkPrivateFolderKept(directory_);
}

void filetemp::keep_for_user(dev_t device, ino_t inode, int error) noexcept {
    keep_for_user();
    NoteKeptNewVersion(directory_, device, inode,
                       kept_new_version{temp_path_, kept_because::incomplete, error});
}

void filetemp::remove_file_and_directory() noexcept {
    RemoveItem(temp_path_);
    RemovePrivateFolder(directory_);
}

}  // namespace stream_io
