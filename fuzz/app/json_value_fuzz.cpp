// The tag-source scripts' JSON reader and its selectors: the input parsed as a document, every
// node visited through the accessors (kinds, members, elements, the texts and numbers the
// selection commands give), then the selection commands run over it as a script's input. Every
// non-null value is of exactly one kind, out-of-range elements and absent members are null, and
// a number whose text is a 64-bit whole number has that integer value.
#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "actions/vl_migration.h"
#include "fuzz_check.h"
#include "tagsources/script/vl_json_value.h"
#include "tagsources/script/vl_script_trace.h"
#include "tagsources/script/vl_web_source_parser.h"
#include "tagsources/script/vl_web_source_parser_error.h"

namespace {

// Visits the value and what it holds, up to a total number of nodes.
void Visit(const VLJSONValue& value, int& budget) {
    if (--budget < 0)
        return;
    const int kinds = int(value.isNull()) + int(value.isObject()) + int(value.isArray()) +
                      int(value.isString()) + int(value.isNumber()) + int(value.isBoolean());
    VELORA_FUZZ_CHECK(kinds == 1);
    const QString item = value.itemText();
    const QString plain = value.plainText();
    const std::optional<std::int64_t> integer = value.integerValue();
    if (value.isNumber()) {
        bool whole = false;
        const qlonglong parsed = value.numberText().toLongLong(&whole);
        if (whole) {
            VELORA_FUZZ_CHECK(integer.has_value() && *integer == parsed);
        }
        VELORA_FUZZ_CHECK(item == value.numberText() && plain == item);
    } else if (value.isString()) {
        VELORA_FUZZ_CHECK(item == plain && !integer);
    } else if (value.isBoolean()) {
        VELORA_FUZZ_CHECK(integer == (value.boolean() ? 1 : 0));
    } else {
        VELORA_FUZZ_CHECK(plain.isEmpty() && !integer);
    }
    const qsizetype count = value.count();
    VELORA_FUZZ_CHECK(count >= 0 && (value.isArray() || count == 0));
    VELORA_FUZZ_CHECK(value.element(count).isNull() && value.element(-1).isNull());
    for (qsizetype i = 0; i < count && budget > 0; ++i) Visit(value.element(i), budget);
    if (value.isArray())
        VELORA_FUZZ_CHECK(value.member(QStringLiteral("0")).isNull());
    for (const char* key : {"items", "n", "id", "title", "", "\u00e9"}) {
        const VLJSONValue member = value.member(QString::fromUtf8(key));
        VELORA_FUZZ_CHECK(value.isObject() || member.isNull());
        if (!member.isNull())
            Visit(member, budget);
    }
}

// Selection scripts over the document; the keys are those of the seeds and the dictionary.
constexpr const char* kScripts[] = {
    "json \"on\"\njson_foreach \"items\"\njson_select \"n\"\nsayrest\nsay \"|\"\njson_foreach_end",
    "json \"on\"\njson_foreach_reverse \"items\"\njson_foreach_counter 2\nsay \"/\"\n"
    "json_select_object \"obj\"\njson_select \"title\"\nsayrest\njson_foreach_end",
    "json \"on\"\njson_select_many \"items\" \"n\" \"X\" \"Y\"\nsayrest\n"
    "json_select_array \"arr\" 1\nsayrest\njson_select_array \"arr\" 0 \"; \"\nsayrest",
    "json \"on\"\njson_select_object \"obj\"\njson_select_many_count \"items\"\nsayrest\n"
    "json_unselect_object\njson_select \"id\"\nsayrest",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view utf8(reinterpret_cast<const char*>(data), size);
    const VLJSONValue document = VLJSONValue::parse(utf8);
    VELORA_FUZZ_CHECK(document.isNull() || document.isObject() || document.isArray());
    int budget = 20'000;
    Visit(document, budget);

    if (document.isNull())
        return 0;
    VLScriptRunOptions options;
    options.maxPasses = 100'000;
    options.maxDuration = std::chrono::milliseconds(500);
    options.maxTextBytes = qsizetype(1) << 20;
    const QString input = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    for (const char* script : kScripts) {
        try {
            (void)VLWebSourceParser::run(input, QString::fromUtf8(script), {}, {}, 0, {}, options);
        } catch (const VLWebSourceParserError&) {
        } catch (const VLMigrationError&) {
        }
    }
    return 0;
}
