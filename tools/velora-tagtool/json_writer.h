// A small JSON text builder for the tool's one-line reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tagtool {

// The text as a JSON string literal: quotes, backslashes and every control character escaped.
std::string json_quote(std::string_view text);

// Builds one JSON value by appending; the caller keeps the nesting well-formed.
class json_writer {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The name of the next member inside an object.
    void key(std::string_view name);
    void string(std::string_view text);
    // A text that may be absent (null).
    void optional_string(const std::optional<std::string>& text);
    void number(std::int64_t value);
    void unsigned_number(std::uint64_t value);
    void null();

    const std::string& text() const { return out_; }

private:
    // Writes the comma between the members of a container.
    void separate();

    std::string out_;
    bool need_comma_ = false;
};

}  // namespace tagtool
