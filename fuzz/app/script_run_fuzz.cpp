// The tag-source script language: the input's bytes up to the first NUL are the script, the rest
// the page it reads. The script is tokenized and run under a small budget (passes, time, text
// size), with a settings document and user settings for the setting conditions. A run ends with
// its outputs or one of the language's errors; it ends within its time budget (plus the one pass
// that passes it, bounded by the text cap; counted in CPU time) and no output field grows past
// the text cap.
//
// "debug" traces go to a per-process folder under /dev/shm that is emptied after every input.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "actions/vl_migration.h"
#include "fuzz_check.h"
#include "tagsources/script/vl_json_value.h"
#include "tagsources/script/vl_script_trace.h"
#include "tagsources/script/vl_web_source_parser.h"
#include "tagsources/script/vl_web_source_parser_error.h"

namespace {

const QString& TraceHome() {
    static const QString home = [] {
        const QString path =
            QStringLiteral("/dev/shm/velora-fuzz-script-%1").arg(qint64(getpid()));
        setenv("XDG_DATA_HOME", QFile::encodeName(path).constData(), 1);
        return path;
    }();
    return home;
}

// CPU time of the calling thread.
std::chrono::nanoseconds ThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString traceHome = TraceHome();
    static const VLJSONValue settings = VLJSONValue::parse(QStringLiteral(R"({"settings": [
        {"key": "country", "type": "string", "default": "us"},
        {"key": "flag", "type": "bool", "default": true},
        {"key": "n", "type": "number", "default": 3.9},
        {"key": "head", "type": "heading"}]})"));
    static const VLJSONValue user =
        VLJSONValue::parse(QStringLiteral(R"({"country": "de", "flag": false, "n": "7"})"));

    const velora_fuzz::TwoParts parts = velora_fuzz::SplitAtNul(data, size);
    const QString script = QString::fromUtf8(parts.first);
    const QString input = QString::fromUtf8(parts.second);

    VLScriptRunOptions options;
    options.maxPasses = 100'000;
    options.maxDuration = std::chrono::milliseconds(500);
    options.maxTextBytes = qsizetype(1) << 20;

    const auto start = ThreadTime();
    try {
        const VLScriptOutputs outputs = VLWebSourceParser::run(
            input, script, settings, user, 0,
            QUrl(QStringLiteral("https://example.org/search?q=a%20b")), options);
        for (const VLScriptOutputs::Field& field : outputs.fields())
            VELORA_FUZZ_CHECK(field.value.size() * 2 <= options.maxTextBytes);
        (void)VLWebSourceParser::substituteVariables(script.left(4096), outputs);
    } catch (const VLWebSourceParserError&) {
    } catch (const VLMigrationError&) {
    } catch (const VLScriptFileError&) {
    }
    // The budget's time is checked before every pass; one pass may run past it, but never by
    // more than a few seconds however slow the sanitizers make it. Counted in this thread's CPU
    // time, which a busy machine does not stretch as it does the clock on the wall (the run's
    // own clock: a starved run ends earlier, never later).
    const auto spent = ThreadTime() - start;
    VELORA_FUZZ_CHECK(spent < options.maxDuration + std::chrono::seconds(8));

    if (QFileInfo::exists(traceHome))
        QDir(traceHome).removeRecursively();
    return 0;
}
