/*
 * Builds the messages of a failed engine call on one file. describe picks a translated sentence by
 * code and by whether there is a cause, then fills in the file's name and the name of the folder
 * that holds it. The constructor hands that text to std::runtime_error and keeps code, path and
 * cause for later calls. refused looks for a cause in the failure the engine noted, else in
 * vlfile::writeRefusal. The other factories add recovery suggestions, one with and one without the
 * Skip choice, and fullDescription gives an untranslated form for the log.
 */
#include "model/vl_metadata_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cerrno>
#include <optional>
#include <system_error>

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_file.h"
#include "core/file_replace.h"
#include "model/vl_field_name_check.h"
#include "model/vl_regular_file.h"

namespace {

// The sentence of a failure; with a cause (%3), it follows the file's name.
QString formatFor(VLMetadataError::Code code, bool withCause) {
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("VLMetadataError", text);
    };
    switch (code) {
        case VLMetadataError::Code::cannotRead:
            return withCause ? tr("Cannot read tags from file \"%1\" (%3) in folder \"%2\"")
                             : tr("Cannot read tags from file \"%1\" in folder \"%2\"");
        case VLMetadataError::Code::cannotWrite:
            return withCause ? tr("Cannot write tags to file \"%1\" (%3) in folder \"%2\"")
                             : tr("Cannot write tags to file \"%1\" in folder \"%2\"");
        case VLMetadataError::Code::cannotRemove:
            return withCause ? tr("Cannot remove tags from file \"%1\" (%3) in folder \"%2\"")
                             : tr("Cannot remove tags from file \"%1\" in folder \"%2\"");
        // The same sentence is answered with or without a cause.
        case VLMetadataError::Code::renamedOrReplaced:
            return tr(
                "The file \"%1\" in folder \"%2\" was renamed or replaced by another program");
    }
    // Reached only for a value outside the four named codes; the answer is then an empty string.
    return {};
}

// Untranslated names used only by fullDescription, so the log reads the same in every language.
QString codeName(VLMetadataError::Code code) {
    switch (code) {
        case VLMetadataError::Code::cannotRead:
            return QStringLiteral("cannotRead");
        case VLMetadataError::Code::cannotWrite:
            return QStringLiteral("cannotWrite");
        case VLMetadataError::Code::cannotRemove:
            return QStringLiteral("cannotRemove");
        case VLMetadataError::Code::renamedOrReplaced:
            return QStringLiteral("renamedOrReplaced");
    }
    return {};
}

QString describe(VLMetadataError::Code code, const QString& filePath, const QString& cause) {
    const QFileInfo file(filePath);
    // The folder is the last part of the directory: for "/Music/a.mp3", file.path() is "/Music"
    // and the folder "Music".
    const QString folder = QFileInfo(file.path()).fileName();
    // An empty cause picks the sentence without the parenthesis.
    if (cause.isEmpty())
        return formatFor(code, false).arg(file.fileName(), folder);
    return formatFor(code, true).arg(file.fileName(), folder, cause);
}

// The system's own words, but for a lock, of which it says only "Resource temporarily
// unavailable".
QString causeText(const std::error_code& error) {
    if (!error)
        return {};
    // Only the number is compared, so any call failing with it gets this wording; on Linux it
    // equals EAGAIN.
    if (error.value() == EWOULDBLOCK)
        return QCoreApplication::translate("VLMetadataError",
                                           "the file is in use by another program");
    // The message comes from the C library in the locale's encoding, hence fromLocal8Bit.
    return QString::fromLocal8Bit(error.message());
}

}  // namespace

// what() gets the description made now; errorDescription makes it again on each call from the
// stored code, path and cause.
VLMetadataError::VLMetadataError(Code code, QString filePath, QString cause)
    : std::runtime_error(describe(code, filePath, cause).toStdString()),
      code_(code),
      filePath_(std::move(filePath)),
      cause_(std::move(cause)) {}

VLMetadataError VLMetadataError::refused(Code code, const QString& filePath) {
    const std::optional<write_failure> failure = TakeWriteFailure();
    // The noted failure counts only when its target is this file's engine path; otherwise the
    // cause is what the system tells now.
    if (!failure || failure->target != vlbridge::toEnginePath(filePath))
        return VLMetadataError(code, filePath, causeText(vlfile::writeRefusal(filePath)));
    // An errno of 0 gives no system cause.
    const QString systemCause =
        failure->error != 0 ? causeText(std::error_code(failure->error, std::generic_category()))
                            : QString();
    // With nothing kept on disk, the system cause is enough; without one, the system is asked now.
    if (failure->kept_path.empty()) {
        return VLMetadataError(
            code, filePath,
            systemCause.isEmpty() ? causeText(vlfile::writeRefusal(filePath)) : systemCause);
    }
    // The file went from its place while its new version was to take it, or may hold part of
    // it: that version is the only whole one left, and the user must learn where it lies.
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("VLMetadataError", text);
    };
    QString kept;
    QString suggestion;
    switch (failure->state) {
        case write_failure::file_state::incomplete:
            kept =
                tr("the file could not be written completely; its new version is kept at "
                   "\"%1\"");
            suggestion =
                tr("Velora finishes writing the file from its new version when it can: "
                   "choose Retry.");
            break;
        case write_failure::file_state::undecided:
            kept =
                tr("the file is not as an interrupted write into it left it; its new version "
                   "is kept at \"%1\"");
            suggestion =
                tr("Velora cannot tell whether the file holds part of its new version, so it "
                   "leaves both as they are. Keep the one you want and remove the other (with "
                   "its folder), then choose Retry.");
            break;
        case write_failure::file_state::gone:
        // These two states share one sentence and set no suggestion, so recoverySuggestion stays
        // empty.
        case write_failure::file_state::unchanged:
            kept = tr("the file is gone from its folder; its new version is kept at \"%1\"");
            break;
    }
    kept = kept.arg(vlbridge::fromEnginePath(failure->kept_path));
    // The system cause, when there is one, comes first, joined with "; ": "No space left on
    // device; the file could not be written completely; its new version is kept at ...".
    VLMetadataError error(code, filePath,
                          systemCause.isEmpty() ? kept : systemCause + QStringLiteral("; ") + kept);
    error.recoverySuggestion_ = suggestion;
    return error;
}

VLMetadataError VLMetadataError::unwritableFieldName(const QString& filePath, const QString& name) {
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("VLMetadataError", text);
    };
    VLMetadataError error(Code::cannotWrite, filePath,
                          tr("the field name \"%1\" cannot be stored in this file").arg(name));
    // The rule and a space start both suggestions.
    const QString rule = vlfieldnames::ruleText() + u' ';
    error.recoverySuggestion_ = rule + tr("Rename the field in Extended Tags.");
    // The variant with Skip names the choice that leaves this file and goes on with the other
    // files.
    error.recoverySuggestionWithSkip_ =
        rule + tr("Rename the field in Extended Tags, or choose Skip to write the other files.");
    return error;
}

namespace {

// How the alert names a number of the record, and what the file holds there: the track and disc
// numbers and totals as the tag panel knows them, the BPM by its column's name, any other by its
// field's name ("the MOVEMENT number").
struct NumberWords {
    QString number;
    QString held;
};

// The track and disc fields share one held text. Any other field is named in upper case:
// "movement" gives "the MOVEMENT number", used for both the number and what is held.
NumberWords numberWords(const std::string& field) {
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("VLMetadataError", text);
    };
    const QString tracksAndDiscs = tr("track and disc numbers and their totals");
    if (field == "track")
        return {tr("the track number"), tracksAndDiscs};
    if (field == "totaltracks")
        return {tr("the total of tracks"), tracksAndDiscs};
    if (field == "disc")
        return {tr("the disc number"), tracksAndDiscs};
    if (field == "totaldiscs")
        return {tr("the total of discs"), tracksAndDiscs};
    // "tempo" is named by the BPM column, not by its field name.
    const QString number = field == "tempo"
                               ? tr("the BPM")
                               : tr("the %1 number").arg(vlbridge::fromEngine(field).toUpper());
    return {number, number};
}

}  // namespace

VLMetadataError VLMetadataError::unwritableNumber(const QString& filePath,
                                                  const CVLUnwritableNumber& number) {
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("VLMetadataError", text);
    };
    const NumberWords words = numberWords(number.field);
    const QString value = vlbridge::fromEngine(number.value);
    // `below` picks the limit that is named: a track number 70000 with most 65535 reads "the track
    // number 70000 is larger than 65535, the largest this file can hold".
    VLMetadataError error(Code::cannotWrite, filePath,
                          number.below
                              ? tr("%1 %2 is smaller than %3, the smallest this file can hold")
                                    .arg(words.number, value, QString::number(number.least))
                              : tr("%1 %2 is larger than %3, the largest this file can hold")
                                    .arg(words.number, value, QString::number(number.most)));
    // Names both limits whichever one was passed, e.g. "This file holds track and disc numbers and
    // their totals from 0 to 65535."
    const QString range =
        tr("This file holds %1 from %2 to %3.")
            .arg(words.held, QString::number(number.least), QString::number(number.most)) +
        u' ';
    error.recoverySuggestion_ =
        range + (number.below ? tr("Enter a larger number.") : tr("Enter a smaller number."));
    error.recoverySuggestionWithSkip_ =
        range + (number.below
                     ? tr("Enter a larger number, or choose Skip to write the other files.")
                     : tr("Enter a smaller number, or choose Skip to write the other files."));
    return error;
}

// Built on each call, so it follows the translations installed at the time of the call.
QString VLMetadataError::errorDescription() const {
    return describe(code_, filePath_, cause_);
}

// The whole path and the code's untranslated name; the cause is shown only when there is one.
QString VLMetadataError::fullDescription() const {
    if (!cause_.isEmpty())
        return QStringLiteral("VLMetadataError.%1(path: \"%2\", cause: \"%3\")")
            .arg(codeName(code_), filePath_, cause_);
    return QStringLiteral("VLMetadataError.%1(path: \"%2\")").arg(codeName(code_), filePath_);
}
