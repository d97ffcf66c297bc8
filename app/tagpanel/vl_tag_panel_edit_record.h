// The tag panel's edits as one record, applied by the model to every selected file on save.
//
// Per row the record holds the row's field with the row's text split at the model's separator
// (two backslashes), one value per piece; an empty text gives one empty value. When applied to a
// file, "< keep >" leaves the file's values, "< blank >" or an empty value removes the field, and
// any other text replaces its values. The record carries copies of the panel's covers, each with
// its payload from the shared store (covers the store does not hold are left out) and with its
// picture type, MIME type and description as they are, whether or not its bytes decode.
#pragma once

#include <QList>
#include <QString>
#include <vector>

#include "bridge/cvl_metadata.h"

enum class VLTagPanelCheckState { off, on, mixed };

// The state a check row shows for a value: mixed for "< keep >", off for the empty text and
// "0", on for any other text.
VLTagPanelCheckState tagPanelCheckState(const QString& shownValue);

// The text a check row writes: mixed "< keep >", on "1", off the empty text. A box the user has
// not clicked since the display writes "< keep >" when the value it showed is neither "1" nor
// empty, so that saving other fields keeps a "0" or a "yes" in the files as it is.
QString tagPanelCheckText(VLTagPanelCheckState state, bool clickedSinceDisplay,
                          const QString& shownValue);

struct VLTagPanelRowText {
    QString field;
    QString text;
};

CVLMetaData makeTagPanelEditRecord(const QList<VLTagPanelRowText>& rows,
                                   const std::vector<CVLMetaDataCover>& covers,
                                   CVLMetaDataStore store);
