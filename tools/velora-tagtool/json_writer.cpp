/*
 * Escapes text byte by byte into JSON string literals and builds one JSON value by appending to a
 * string. The need_comma_ flag carries whether the next key or value needs a leading ", ":
 * openers, keys and scalars call separate() first; openers and key() then clear the flag so a
 * container's first member and the value after a key get no comma, while closers and scalars set
 * it.
 */
#include "json_writer.h"

#include <cstdio>

namespace tagtool {

std::string json_quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c & 0xFF);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

void json_writer::separate() {
    if (need_comma_)
        out_ += ", ";
    need_comma_ = true;
}

void json_writer::begin_object() {
    separate();
    out_ += '{';
    need_comma_ = false;
}

void json_writer::end_object() {
    out_ += '}';
    need_comma_ = true;
}

void json_writer::begin_array() {
    separate();
    out_ += '[';
    need_comma_ = false;
}

void json_writer::end_array() {
    out_ += ']';
    need_comma_ = true;
}

void json_writer::key(std::string_view name) {
    separate();
    out_ += json_quote(name);
    out_ += ": ";
    // Cleared so the value written next follows ": " directly: key("a") then string("x") gives
    // "a": "x", and a later key("b") gets ", " before it.
    need_comma_ = false;
}

void json_writer::string(std::string_view text) {
    separate();
    out_ += json_quote(text);
}

void json_writer::optional_string(const std::optional<std::string>& text) {
    if (text) {
        string(*text);
    } else {
        null();
    }
}

void json_writer::number(std::int64_t value) {
    separate();
    out_ += std::to_string(value);
}

void json_writer::unsigned_number(std::uint64_t value) {
    separate();
    out_ += std::to_string(value);
}

void json_writer::null() {
    separate();
    out_ += "null";
}

}  // namespace tagtool
