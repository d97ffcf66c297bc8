// Byte-building helpers for ID3v2 tests: frames and tags assembled by hand.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace id3v2_bytes {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

inline Bytes S(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Syncsafe(uint32_t value) {
    return B({static_cast<int>((value >> 21) & 0x7F), static_cast<int>((value >> 14) & 0x7F),
              static_cast<int>((value >> 7) & 0x7F), static_cast<int>(value & 0x7F)});
}

inline Bytes BigEndian(uint32_t value, int count) {
    Bytes out;
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

inline Bytes Frame22(std::string_view id, const Bytes& payload) {
    return S(id) + BigEndian(static_cast<uint32_t>(payload.size()), 3) + payload;
}

inline Bytes Frame23(std::string_view id, const Bytes& payload, uint8_t format_flags = 0) {
    return S(id) + BigEndian(static_cast<uint32_t>(payload.size()), 4) + B({0, format_flags}) +
           payload;
}

inline Bytes Frame24(std::string_view id, const Bytes& payload, uint8_t format_flags = 0) {
    return S(id) + Syncsafe(static_cast<uint32_t>(payload.size())) + B({0, format_flags}) + payload;
}

// Header and body; the size field counts the body (and any padding added here).
inline Bytes Tag(int version, uint8_t flags, const Bytes& body, size_t padding = 0) {
    Bytes padded = body;
    padded.resize(body.size() + padding, 0);
    return S("ID3") + B({version, 0, flags}) + Syncsafe(static_cast<uint32_t>(padded.size())) +
           padded;
}

// Strings separated by zero bytes (no terminator after the last).
inline Bytes Strings(std::initializer_list<std::string_view> strings) {
    Bytes out;
    bool first = true;
    for (const std::string_view s : strings) {
        if (!first)
            out.push_back(0);
        first = false;
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// FF followed by a byte of E0 or more, or by 00, gets a 00 between; a last FF gets one after.
inline Bytes Unsynchronise(const Bytes& data) {
    Bytes out;
    for (size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        if (data[i] == 0xFF && (i + 1 == data.size() || data[i + 1] >= 0xE0 || data[i + 1] == 0))
            out.push_back(0);
    }
    return out;
}

// Text payloads.
inline Bytes Latin(std::string_view text) {
    return B({0}) + S(text);
}
inline Bytes Utf8(std::string_view text) {
    return B({3}) + S(text);
}

}  // namespace id3v2_bytes
