/*
 * Maps check-row text to a three-way state and back, and builds the edit record from the row texts
 * and from the covers the store holds.
 */
#include "tagpanel/vl_tag_panel_edit_record.h"

#include "base/vl_bridge_qt.h"
#include "model/vl_metadata_service.h"
#include "settings/vl_tag_panel_placeholders.h"
#include "tagpanel/vl_tag_panel_merge.h"

VLTagPanelCheckState tagPanelCheckState(const QString& shownValue) {
    if (shownValue == keepPlaceholder())
        return VLTagPanelCheckState::mixed;
    if (shownValue.isEmpty() || shownValue == u"0")
        return VLTagPanelCheckState::off;
    return VLTagPanelCheckState::on;
}

QString tagPanelCheckText(VLTagPanelCheckState state, bool clickedSinceDisplay,
                          const QString& shownValue) {
    if (state == VLTagPanelCheckState::mixed)
        return keepPlaceholder();
    // While unclicked, a shown "0" or "yes" reads as off or on but writes "< keep >", so the
    // file's value stays as it is.
    if (!clickedSinceDisplay && !shownValue.isEmpty() && shownValue != u"1")
        return keepPlaceholder();
    return state == VLTagPanelCheckState::on ? QStringLiteral("1") : QString();
}

CVLMetaData makeTagPanelEditRecord(const QList<VLTagPanelRowText>& rows,
                                   const std::vector<CVLMetaDataCover>& covers,
                                   CVLMetaDataStore store) {
    CVLMetaData record;
    for (const VLTagPanelRowText& row : rows) {
        // Clearing first means a field named by two rows ends up with only the later row's values,
        // not both.
        vlbridge::metaRemoveField(record, row.field);
        for (const QString& piece :
             row.text.split(VLMetadataService::multipleFieldsSeparator(), Qt::KeepEmptyParts)) {
            vlbridge::metaAdd(record, row.field, piece);
        }
    }
    for (const CVLMetaDataCover& cover : covers) {
        const auto data = store.CoverData(cover.MD5().value_or(std::string()));
        if (data)
            record.metaAddCover(copyOfCover(cover), *data, store);
    }
    return record;
}
