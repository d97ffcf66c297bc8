// The tag panel's edit markers, localised once per process.
//
// "< keep >" stands where the selected files differ; written back it leaves each file's own value.
// "< blank >" is offered in every combo box; written back it removes the field from every file.
// The model compares edited values with these texts, the settings store keeps them out of the
// custom genres, and a new cover-properties action starts with the keep marker.
#pragma once

#include <QString>

const QString& keepPlaceholder();
const QString& blankPlaceholder();

// The keep marker under the name the actions use.
inline const QString& tagPanelKeepText() {
    return keepPlaceholder();
}
