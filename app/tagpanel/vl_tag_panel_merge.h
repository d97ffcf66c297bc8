// What the tag panel shows for a selection of files: per row the value all files share or
// "< keep >" where they differ, the values each row offers, and whether the files share their
// covers.
//
// Values are compared as joined texts (all values of a field joined with two backslashes), case
// sensitively: a field absent in one file and present in another, or spelled with other capitals,
// differs. Covers are shared when every file has the same covers in the same order, each with the
// same payload, picture type, MIME type and description; then the merged record carries copies of
// the first file's covers, else none.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "tagpanel/vl_tag_panel_layout.h"

class Preferences;

// All values of the field joined with the model's separator; empty when absent.
QString tagPanelJoinedValue(const CVLMetaData& record, const QString& field);

// Same number of covers and, position by position, the same payload (size and MD5 text), picture
// type, MIME type and description. Comparing the payload alone would let a save over files that
// share an image give every file the first file's picture types and descriptions.
bool coversEqual(const CVLMetaData& a, const CVLMetaData& b);

// The genre names the GENRE row offers besides the files' own: the standard names while
// "GenreUseStandard" is on, then the custom genres while "GenreUseCustom" is on.
QStringList tagPanelOfferedGenres(const Preferences& preferences);

struct VLTagPanelDisplay {
    // Per row field the common joined value or "< keep >"; the first file's covers while the
    // files share them. No information fields.
    CVLMetaData merged;
    // By row identifier: "< keep >", "< blank >", then the distinct non-empty joined values of
    // the files (and for the GENRE row the offered genres) in plain text order.
    QHash<QString, QStringList> valueLists;
    bool mergeCovers = true;
    // The first file's folder, where the cover panels start.
    std::optional<QString> coverFolderPath;
    // False for an empty selection: the rows are disabled.
    bool enabled = false;

    // What the row shows: the merged value when its list offers it, else the empty text.
    QString shownValue(const VLTagPanelRow& row) const;
};

// The display of the records (in row order of the file list; possibly none). Covers whose payload
// the store does not hold are left out of the merged record, which then no longer equals the
// first file's covers, so the files keep their own covers on save.
VLTagPanelDisplay mergeSelection(const QList<VLTagPanelRow>& rows,
                                 const std::vector<CVLMetaData>& records, CVLMetaDataStore store,
                                 const QStringList& offeredGenres);

// The display of a selection under an edit record the panel saved without writing every file:
// each row shows the edit's text, or the files' display where the edit keeps the field ("< keep
// >", as an unclicked check box or a row left alone among differing files gives it), and offers
// the files' values with the edit's text among them. Covers and their state are the files'.
VLTagPanelDisplay mergeUnsavedEdit(const QList<VLTagPanelRow>& rows,
                                   const std::vector<CVLMetaData>& records, const CVLMetaData& edit,
                                   CVLMetaDataStore store, const QStringList& offeredGenres);

// A copy of the cover's description (all its members), to be added to another record.
CVLMetaDataCover copyOfCover(const CVLMetaDataCover& cover);
