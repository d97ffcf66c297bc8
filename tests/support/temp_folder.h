// A folder of real files for one test: created empty under the system's temporary directory,
// removed with everything in it when the object goes. Plus small whole-file helpers and the
// paths of the test fixtures.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora_test {

class temp_folder {
public:
    temp_folder();
    // Under `parent` instead of the system's temporary directory.
    explicit temp_folder(const std::string& parent);
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string file(std::string_view name) const;
    // The names in the folder (hidden ones included), sorted.
    std::vector<std::string> entries() const;
    // Creates or replaces the file of that name with the content; answers its path.
    std::string place(std::string_view name, std::string_view content) const;
    // Copies a fixture into the folder (under its own name unless `as` names another);
    // answers the copy's path.
    std::string copy_fixture(std::string_view fixture, std::string_view as = {}) const;

private:
    std::string path_;
};

// The path of a file of tests/fixtures, and its content.
std::string fixture_path(std::string_view name);
std::string fixture_bytes(std::string_view name);

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string read_whole_file(const std::string& path);
// Creates or replaces a file with the given content; throws std::runtime_error on failure.
void write_whole_file(const std::string& path, std::string_view content);
// Whether the descriptor this process holds open for path is close-on-exec; nothing when
// the process holds none.
std::optional<bool> descriptor_is_close_on_exec(const std::string& path);
// Deterministic pseudo-random bytes.
std::string pattern_bytes(size_t size, unsigned seed = 1);

}  // namespace velora_test
