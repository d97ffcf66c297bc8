/*
 * Makes a uniquely named folder with mkdtemp and removes it recursively on destruction, ignoring
 * any failure. file, place and copy_fixture build paths inside it and write through
 * write_whole_file. Fixtures are read whole from VELORA_FIXTURES_DIR. descriptor_is_close_on_exec
 * scans /proc/self/fd, and pattern_bytes gives seeded bytes that repeat from run to run.
 */
#include "support/temp_folder.h"

#include <fcntl.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace velora_test {

temp_folder::temp_folder() : temp_folder(std::filesystem::temp_directory_path().string()) {}

temp_folder::temp_folder(const std::string& parent) {
    std::string pattern = (std::filesystem::path(parent) / "velora-test-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern's buffer becomes the created
    // folder's path.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed in " + parent);
    path_ = pattern;
}

temp_folder::~temp_folder() {
    // The error_code overload keeps the destructor from throwing; a folder already gone is passed
    // over silently.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string temp_folder::file(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

std::vector<std::string> temp_folder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator's order is unspecified, so sorting makes the result comparable between
    // runs.
    std::sort(names.begin(), names.end());
    return names;
}

std::string temp_folder::place(std::string_view name, std::string_view content) const {
    const std::string path = file(name);
    write_whole_file(path, content);
    return path;
}

std::string temp_folder::copy_fixture(std::string_view fixture, std::string_view as) const {
    // An empty `as` keeps the fixture's name, so copy_fixture("a.flac") writes path()/a.flac.
    return place(as.empty() ? fixture : as, fixture_bytes(fixture));
}

std::string fixture_path(std::string_view name) {
    return std::string(VELORA_FIXTURES_DIR) + "/" + std::string(name);
}

std::string fixture_bytes(std::string_view name) {
    return read_whole_file(fixture_path(name));
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_whole_file(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Checked after the write, so a failed open and a failed write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::optional<bool> descriptor_is_close_on_exec(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The link target must equal path exactly; an entry whose link cannot be read gives an
        // empty path and is skipped.
        if (std::filesystem::read_symlink(entry.path(), error).string() != path)
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
    }
    return std::nullopt;
}

std::string pattern_bytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    // Each byte is the low 8 bits of one 32-bit draw, so a given seed always yields the same
    // bytes.
    for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

}  // namespace velora_test
