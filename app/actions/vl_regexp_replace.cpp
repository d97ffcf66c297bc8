// The apply of replace with regular expression: every match replaced by the template, then the
// result run through the format-string language with only its "$" calls left active, so that a
// template such as "$upper($1)" acts on the substituted text.
#include "actions/vl_actions.h"
#include "actions/vl_text_targets.h"
#include "bridge/cvl_metadata.h"
#include "format/vl_formatter.h"
#include "format/vl_formatter_error.h"
#include "format/vl_formatter_record.h"
#include "format/vl_regular_expression.h"

namespace {

// A substitution may grow a value; past this many code units it is cut.
constexpr qsizetype kMaxResultLength = 1 << 20;

// Every character of the format-string language made literal except "$": apostrophes and percent
// signs doubled, brackets quoted (their quotes added after the doubling, so they act as quotes).
QString literalForFormatter(QString text) {
    text.replace(QLatin1String("'"), QLatin1String("''"));
    text.replace(QLatin1String("%"), QLatin1String("%%"));
    text.replace(QLatin1String("["), QLatin1String("'['"));
    text.replace(QLatin1String("]"), QLatin1String("']'"));
    return text;
}

}  // namespace

void VLActionRegexpReplace::apply(CVLMetaData& meta, VLActionExecutionContext& context) {
    UErrorCode status = U_ZERO_ERROR;
    const uint32_t flags = isCaseSensitive ? 0 : UREGEX_CASE_INSENSITIVE;
    // Compiled once for the whole record, not per value.
    const std::shared_ptr<const icu::RegexPattern> pattern =
        vlregex::compile(regexp, flags, status);
    if (!pattern || U_FAILURE(status))
        return;
    const CVLMetaData empty;
    const VLMetaDataRecord emptyRecord(empty);
    const QString& templateText = replacement;
    const auto transform = [&](const QString& text) -> std::optional<QString> {
        const std::optional<QString> substituted =
            vlregex::replaceAll(*pattern, text, templateText, kMaxResultLength);
        if (!substituted)
            return std::nullopt;
        VLFormatter formatter(literalForFormatter(*substituted), emptyRecord);
        try {
            formatter.evaluate();
        } catch (const VLFormatterError&) {
            return std::nullopt;
        }
        return formatter.result();
    };
    applyTextTransform(field, meta, context, transform, {.wholeFileName = true});
}
