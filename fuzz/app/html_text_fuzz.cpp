// HTML to plain text for the scripts' "killtag *": markup, comments, scripts and character
// references over any page. Nothing the conversion makes is longer than what it replaces (a tag
// gives at most a line feed, a reference at most one scalar, a run of blanks one space), so the
// text never outgrows the page; and it holds no lone surrogate.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "tagsources/script/vl_html_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Raw UTF-16 as well as UTF-8: a page reaches the converter as decoded text, which may hold
    // any code unit.
    const QString utf8 = velora_fuzz::Utf8Text(data, size);
    QString utf16(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(utf16.data(), data, size / 2 * 2);
    for (const QString& html : {utf8, utf16}) {
        const QString text = vlHtmlToText(html);
        VELORA_FUZZ_CHECK(text.size() <= html.size());
        if (html.isValidUtf16())
            VELORA_FUZZ_CHECK(text.isValidUtf16());
    }
    return 0;
}
