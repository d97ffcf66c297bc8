/*
 * Represents one JSON node as a shared pointer to a whole document plus a raw pointer to a node
 * inside it. parse and the from... factories each create a document and point at its root. member
 * and element hand out values that share the same document and point at child nodes, so those
 * pointers stay valid while any value from that document exists. The other methods only read the
 * node. settingMember is the only way to get a changed value, and it builds a new document. A
 * missing node and a node holding JSON null both count as null.
 */
#include "tagsources/script/vl_json_value.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/vl_unicode.h"

namespace {

// Whether arrays and objects nest deeper than the limit; strings are skipped so that brackets
// inside them do not count.
bool nestsTooDeep(std::string_view text, int limit) {
    // Depth can drop below zero on stray closers; the parser rejects such text anyway, so only the
    // upper limit is checked. With a limit of 512, the 513th unclosed "[" returns true.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the next byte, so an escaped quote does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit)
                return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool isAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

}  // namespace

VLJSONValue::VLJSONValue() = default;

VLJSONValue::VLJSONValue(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* node)
    : document_(std::move(document)), node_(node) {}

VLJSONValue VLJSONValue::parse(std::string_view utf8) {
    // The scan runs first, so text nested beyond the limit never reaches the recursive parser.
    if (nestsTooDeep(utf8, kMaxDepth))
        return {};
    auto parsed = std::make_shared<nlohmann::json>(
        nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false));
    if (!parsed->is_object() && !parsed->is_array())
        return {};
    // The root pointer is taken before the shared pointer is moved away; it stays valid because
    // the JSON object itself does not move.
    const nlohmann::json* root = parsed.get();
    return VLJSONValue(std::move(parsed), root);
}

VLJSONValue VLJSONValue::parse(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

// Unlike parse, this accepts bare scalars, but it shares parse's depth limit.
bool VLJSONValue::isValidJSONText(std::string_view utf8) {
    return !nestsTooDeep(utf8, kMaxDepth) && nlohmann::json::accept(utf8.begin(), utf8.end());
}

namespace {

VLJSONValue::Document makeDocument(nlohmann::json json) {
    return std::make_shared<const nlohmann::json>(std::move(json));
}

std::string toStd(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

}  // namespace

VLJSONValue VLJSONValue::fromDocument(Document document) {
    const nlohmann::json* root = document.get();
    return VLJSONValue(std::move(document), root);
}

VLJSONValue VLJSONValue::fromText(const QString& text) {
    // The text becomes a JSON string value and is not parsed: "[1]" gives the string "[1]".
    return fromDocument(makeDocument(nlohmann::json(toStd(text))));
}

VLJSONValue VLJSONValue::fromInteger(std::int64_t value) {
    return fromDocument(makeDocument(nlohmann::json(value)));
}

VLJSONValue VLJSONValue::fromBoolean(bool value) {
    return fromDocument(makeDocument(nlohmann::json(value)));
}

VLJSONValue VLJSONValue::emptyObject() {
    return fromDocument(makeDocument(nlohmann::json::object()));
}

VLJSONValue VLJSONValue::settingMember(const QString& key, const VLJSONValue& value) const {
    // Copies this object's whole subtree into a fresh document. The original document is left as
    // it was, so earlier values still see the old content.
    nlohmann::json object = isObject() ? *node_ : nlohmann::json::object();
    // operator[] replaces a member only when the name matches byte for byte, so a canonically
    // equivalent but differently encoded name becomes a separate member. A null source value is
    // stored as JSON null.
    object[toStd(key)] = value.node_ != nullptr ? *value.node_ : nlohmann::json();
    return fromDocument(makeDocument(std::move(object)));
}

QString VLJSONValue::prettyText() const {
    const std::string text = node_ != nullptr ? node_->dump(4) : std::string("null");
    return fromUtf8(text);
}

bool VLJSONValue::operator==(const VLJSONValue& other) const {
    // A value with no node equals one whose node holds JSON null, since both count as null.
    if (node_ == nullptr || other.node_ == nullptr)
        return isNull() && other.isNull();
    return *node_ == *other.node_;
}

bool VLJSONValue::isNull() const {
    return node_ == nullptr || node_->is_null();
}
bool VLJSONValue::isObject() const {
    return node_ != nullptr && node_->is_object();
}
bool VLJSONValue::isArray() const {
    return node_ != nullptr && node_->is_array();
}
bool VLJSONValue::isString() const {
    return node_ != nullptr && node_->is_string();
}
bool VLJSONValue::isNumber() const {
    return node_ != nullptr && node_->is_number();
}
bool VLJSONValue::isBoolean() const {
    return node_ != nullptr && node_->is_boolean();
}

VLJSONValue VLJSONValue::member(const QString& key) const {
    if (!isObject())
        return {};
    const QByteArray utf8 = key.toUtf8();
    const std::string exact(utf8.constData(), std::size_t(utf8.size()));
    // Tries an exact byte match first; names are normalized and compared only on a miss.
    if (const auto it = node_->find(exact); it != node_->end())
        return VLJSONValue(document_, &*it);
    // The first name canonically equivalent to the key. An ASCII name is its own canonical
    // form, so it matches only the key's canonical form itself.
    const QString wanted = vlunicode::nfc(key);
    // Walks the object in its own key order, which for nlohmann::json's default map is sorted by
    // name, so "first" means first in that order.
    for (auto it = node_->begin(); it != node_->end(); ++it) {
        const std::string& name = it.key();
        // ASCII names skip normalization; each non-ASCII name is normalized to NFC again on every
        // lookup.
        const bool equal = isAscii(name)
                               ? QString::fromLatin1(name.data(), qsizetype(name.size())) == wanted
                               : vlunicode::nfc(fromUtf8(name)) == wanted;
        if (equal)
            return VLJSONValue(document_, &*it);
    }
    return {};
}

qsizetype VLJSONValue::count() const {
    return isArray() ? qsizetype(node_->size()) : 0;
}

VLJSONValue VLJSONValue::element(qsizetype i) const {
    // Negative indices are refused before the conversion to an unsigned size.
    if (!isArray() || i < 0 || std::size_t(i) >= node_->size())
        return {};
    return VLJSONValue(document_, &(*node_)[std::size_t(i)]);
}

bool VLJSONValue::boolean() const {
    return isBoolean() && node_->get<bool>();
}

QString VLJSONValue::numberText() const {
    if (!isNumber())
        return {};
    // Signed and unsigned integers print from their stored integer type, so large values lose no
    // precision through double.
    if (node_->is_number_integer() && !node_->is_number_unsigned())
        return QString::number(node_->get<std::int64_t>());
    if (node_->is_number_unsigned())
        return QString::number(node_->get<std::uint64_t>());
    const double value = node_->get<double>();
    // Whole doubles print without a fraction (42.0 gives "42"). The upper bound is exclusive
    // because 2^63 does not fit in int64, while -2^63 does.
    if (std::isfinite(value) && value == std::trunc(value)) {
        // Within the signed range as a plain integer; beyond it the double's exact value.
        if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
            return QString::number(static_cast<std::int64_t>(value));
        // Beyond int64, "%.0f" prints every digit: 1e20 gives "100000000000000000000". The largest
        // double has 309 digits, well within 400.
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return QString::fromLatin1(buffer);
    }
    // Numbers with a fraction use the library's printer: 0.5 gives "0.5".
    return QString::fromStdString(node_->dump());
}

QString VLJSONValue::itemText() const {
    if (isBoolean())
        return boolean() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumber())
        return numberText();
    if (isString())
        return fromUtf8(node_->get_ref<const std::string&>());
    return {};
}

QString VLJSONValue::plainText() const {
    if (isBoolean())
        return boolean() ? QStringLiteral("true") : QStringLiteral("false");
    if (isNumber())
        return numberText();
    if (isString())
        return fromUtf8(node_->get_ref<const std::string&>());
    return {};
}

std::optional<std::int64_t> VLJSONValue::integerValue() const {
    if (isBoolean())
        return boolean() ? 1 : 0;
    if (!isNumber())
        return std::nullopt;
    // Unsigned values above the int64 maximum cannot be returned, so they give nothing.
    if (node_->is_number_unsigned()) {
        const auto value = node_->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return std::int64_t(value);
    }
    if (node_->is_number_integer())
        return node_->get<std::int64_t>();
    // Truncation is toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double value = std::trunc(node_->get<double>());
    // The range test is negated so that a NaN, which fails every comparison, also gives nothing.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}
