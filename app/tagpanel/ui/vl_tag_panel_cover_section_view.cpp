/*
 * Adapts the cover section view to the tag panel's cover section interface: it owns the view,
 * forwards each call to it, and passes the view's coversEdited signal on through the interface's
 * own coversEdited().
 */
#include "tagpanel/ui/vl_tag_panel_cover_section_view.h"

#include "covers/ui/vl_cover_section_view.h"

VLTagPanelCoverSectionView::VLTagPanelCoverSectionView(VLMetadataService& service,
                                                       Preferences& preferences)
    : section_(std::make_unique<VLCoverSectionView>(service, preferences)) {
    // The connection's context is the owned section, so the connection ends when the section is
    // destroyed, and the lambda never runs after this object is gone.
    QObject::connect(section_.get(), &VLCoverSectionView::coversEdited, section_.get(),
                     [this] { coversEdited(); });
}

VLTagPanelCoverSectionView::~VLTagPanelCoverSectionView() = default;

QWidget* VLTagPanelCoverSectionView::view() {
    return section_.get();
}

void VLTagPanelCoverSectionView::showCovers(const CVLMetaData& merged, bool mergeCovers,
                                            const std::optional<QString>& folderPath) {
    // The merge flag and folder path are set first so that showCovers uses them.
    section_->setMergeCovers(mergeCovers);
    section_->setCurrentCoverFolderPath(folderPath);
    section_->showCovers(merged, 0);
}

std::vector<CVLMetaDataCover> VLTagPanelCoverSectionView::currentCovers() const {
    return section_->currentCovers();
}

bool VLTagPanelCoverSectionView::mergeCovers() const {
    return section_->mergeCovers();
}

void VLTagPanelCoverSectionView::setCoversEnabled(bool enabled) {
    section_->setCoversEnabled(enabled);
}

bool VLTagPanelCoverSectionView::coversEnabled() const {
    return section_->coversEnabled();
}
