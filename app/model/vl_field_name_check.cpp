/*
 * Wraps CVLAudioFile::UnwritableFieldName in Qt types, converting the path to the engine's form
 * and the returned name back to QString. canHold checks a single name by building a one-field
 * record, and ruleText gives the rule for the user through translation.
 */
#include "model/vl_field_name_check.h"

#include <QCoreApplication>

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_file.h"

namespace vlfieldnames {

std::optional<QString> unwritableFieldName(const QString& filePath, const CVLMetaData& record) {
    const std::optional<std::string> name =
        CVLAudioFile::UnwritableFieldName(vlbridge::toEnginePath(filePath), record);
    if (!name)
        return std::nullopt;
    return vlbridge::fromEngine(*name);
}

bool canHold(const QString& filePath, const QString& name) {
    CVLMetaData record;
    // The value "x" only makes the field exist; only its name is checked.
    vlbridge::metaAdd(record, name, QStringLiteral("x"));
    return !unwritableFieldName(filePath, record);
}

QString ruleText() {
    return QCoreApplication::translate(
        "VLFieldNames",
        "A field name of a FLAC, Ogg Vorbis or Opus file holds only ASCII letters, digits, blanks "
        "and punctuation other than \"=\" and \"~\".");
}

}  // namespace vlfieldnames
