// One node of a parsed JSON document, for the tag-source scripts. A value refers into an
// immutable document shared by every value taken from it, so copies are cheap and no subtree is
// ever copied; a value keeps its document alive.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

class VLJSONValue {
public:
    // Documents nested deeper than this read as null: copying and printing recurse per level.
    static constexpr int kMaxDepth = 512;

    VLJSONValue();  // null

    // A text whose top level is an object or an array; anything else (bad syntax, an empty
    // text, a bare scalar, nesting beyond kMaxDepth) gives null, never an error.
    static VLJSONValue parse(std::string_view utf8);
    static VLJSONValue parse(const QString& text);
    // Whether the text is JSON at all (a bare scalar counts), for callers that tell bad syntax
    // from a document of the wrong kind.
    static bool isValidJSONText(std::string_view utf8);

    // Values made in code, each a document of its own.
    static VLJSONValue fromText(const QString& text);
    static VLJSONValue fromInteger(std::int64_t value);
    static VLJSONValue fromBoolean(bool value);
    static VLJSONValue emptyObject();
    // A copy of this object (an empty object when this is no object) with the member set to the
    // value, replacing an earlier member of exactly that name.
    VLJSONValue settingMember(const QString& key, const VLJSONValue& value) const;
    // The value as JSON text indented by four blanks per level (null gives "null").
    QString prettyText() const;
    // Whether both hold the same JSON (members compared by name, in any order).
    bool operator==(const VLJSONValue& other) const;

    bool isNull() const;
    bool isObject() const;
    bool isArray() const;
    bool isString() const;
    bool isNumber() const;
    bool isBoolean() const;

    // The member of that name: the exact key, else the first key canonically equivalent to it;
    // null when there is none or this is no object. Arrays are never indexed by a key.
    VLJSONValue member(const QString& key) const;
    // The number of elements of an array (0 for anything else) and element i (null out of range).
    qsizetype count() const;
    VLJSONValue element(qsizetype i) const;

    bool boolean() const;
    // A whole number within the signed 64-bit range as its digits (42.0 gives "42"), larger
    // whole numbers exactly, others as the JSON printer writes them.
    QString numberText() const;
    // The member text of the selection commands: true "1", false "0", a number its number text,
    // a string itself; empty for the rest.
    QString itemText() const;
    // A string itself, a number its number text, a boolean "true" or "false"; empty for null,
    // arrays and objects.
    QString plainText() const;
    // A number with its fraction cut off, a boolean as 1 or 0; nothing for other kinds and for
    // numbers outside the signed 64-bit range.
    std::optional<std::int64_t> integerValue() const;

    // Whether both refer to the same node of the same document.
    bool sameNode(const VLJSONValue& other) const { return node_ == other.node_; }

    using Document = std::shared_ptr<const nlohmann::json>;

private:
    static VLJSONValue fromDocument(Document document);
    VLJSONValue(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* node);

    std::shared_ptr<const nlohmann::json> document_;
    const nlohmann::json* node_ = nullptr;  // null when the value is null
};
