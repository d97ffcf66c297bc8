// What the settings dialogs of the actions keep between runs, without the widgets: the lists of
// their field combo boxes, their histories of earlier inputs, the reading of their stored last
// inputs (keys beginning with "Action", written only when a dialog is opened to reuse them) and
// the adjust-cover dialog's quality label.
//
// Stored values of the wrong form read as absent: a history that is no JSON list of strings is an
// empty list (and the next OK replaces it), an integer key holding "abc" is no integer.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "actions/vl_actions.h"
#include "settings/vl_cover_type.h"

class CVLMetaDataCover;
class CVLMetaDataCoverData;
class Preferences;

namespace vlactioninput {

// ---- Field lists and histories -----------------------------------------------------------------

// Which special entries a field combo box offers before the user's tag field names.
enum class FieldListKind {
    anyField,      // "_ALL", "_DIRECTORY", "_FILENAME", "_TAG": replace, case, code page
    nameTarget,    // "_DIRECTORY", "_FILENAME": format tag field
    allFields,     // "_ALL": remove duplicates, merge duplicates, split
    tagFieldsOnly  // none: import text file
};
QStringList specialFieldEntries(FieldListKind kind);
// The special entries, then the tag field names as given (Preferences::tagFieldNames()).
QStringList fieldList(FieldListKind kind, const QStringList& tagFieldNames);

// The history stored under the key, newest first; empty when absent or undecodable.
QStringList loadHistory(const Preferences& preferences, const char* key);
// The entry just confirmed, then the loaded list, later repeats dropped (exact comparison; an
// empty entry is kept like any other). No length limit.
QStringList renewedHistory(const QString& entry, const QStringList& loaded);
// Stores renewedHistory() under the key.
void storeRenewedHistory(Preferences& preferences, const char* key, const QString& entry,
                         const QStringList& loaded);

// ---- Stored last inputs ------------------------------------------------------------------------

// The text under the key when the key holds a value (no "Action…" key has a registered default).
std::optional<QString> storedText(const Preferences& preferences, const char* key);
// An on/off option: absent reads as off.
bool storedFlag(const Preferences& preferences, const char* key);
std::optional<qint64> storedNumber(const Preferences& preferences, const char* key);

// "ActionCaseConversionType" holds the type's value 1 to 3: 2 upper, 3 lower, anything else
// (absent included) mixed.
VLActionCaseConversionType caseConversionTypeFromStored(std::optional<qint64> stored);
// "ActionConvertCodepageEncoding": taken only when it is 1 or more.
std::optional<quint64> encodingFromStored(std::optional<qint64> stored);
// The type keys of Import Cover and Export Cover: none when absent; the type of a number from 0
// to 20; Front Cover for any other number (above 20 or negative).
std::optional<VLCoverType> coverTypeFromStored(std::optional<qint64> stored);

// The working settings of the Cover Properties dialog and their last inputs.
struct CoverPropertiesInputs {
    bool isSetCoverType = false;
    VLCoverType coverType = VLCoverType::frontCover;
    bool isSetCoverDescription = false;
    QString coverDescription;
    bool isSetForAll = true;
    VLCoverType forCoverType = VLCoverType::frontCover;

    // Only ever sets: a description stored turns its setting on; a type from 0 to 20 turns the
    // type setting on; a for-type from 0 to 20 turns "all covers" off. Anything else is ignored.
    void restore(const Preferences& preferences);
    // Writes the set parts; removes the keys of the parts not set.
    void store(Preferences& preferences) const;
};

// The working settings of the adjust-cover dialog and their last inputs.
struct AdjustCoverInputs {
    VLActionAdjustCoverType coverType = VLActionAdjustCoverType::original;
    qint64 compression = 80;
    bool isUseSize = false;
    qint64 size = 500;
    VLActionAdjustCoverSizeMode sizeMode = VLActionAdjustCoverSizeMode::max;
    VLActionAdjustCoverScalingMode scalingMode = VLActionAdjustCoverScalingMode::scaleProportionally;

    static AdjustCoverInputs of(const VLActionAdjustCover& action);
    // Reads nothing unless "ActionAdjustCoverType" holds an integer. Then: 1 jpeg, 2 png, else
    // original; compression and size as stored (absent or not an integer: 0); the size box as
    // stored (absent: off); a size mode of 1 min, any other integer max; a scaling mode of 1 or 2
    // its case, any other integer proportional; a mode key without an integer keeps its value.
    void restore(const Preferences& preferences);
    void store(Preferences& preferences) const;
    // The settings into the action, which becomes version 2.
    void writeTo(VLActionAdjustCover& action) const;
    // Whether OK may confirm: the size box off, or a size above 0.
    bool canConfirm() const { return !isUseSize || size > 0; }
};

// The adjust-cover dialog's preview of a cover under the settings: "500x400, 52.3 kB" (pixel size
// and byte count of the adjusted image, or of the cover as it is when the settings leave it so);
// empty when neither gives bytes that decode as an image. May run on any thread.
QString adjustedCoverPreviewText(const AdjustCoverInputs& inputs, const CVLMetaDataCover& cover,
                                 const CVLMetaDataCoverData& data);

// The label beside the compression slider: "Low Quality" up to 40, "Medium Quality" to 60, "High
// Quality" to 90, "Best Quality" above.
QString qualityText(int compression);

}  // namespace vlactioninput
