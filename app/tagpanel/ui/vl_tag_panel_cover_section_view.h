// The tag panel's cover section as the panel sees it: the cover section view of app/covers behind
// the small interface the panel uses.
#pragma once

#include <memory>

#include "tagpanel/vl_tag_panel_cover_section.h"

class Preferences;
class VLCoverSectionView;
class VLMetadataService;

class VLTagPanelCoverSectionView final : public VLTagPanelCoverSection {
public:
    VLTagPanelCoverSectionView(VLMetadataService& service, Preferences& preferences);
    ~VLTagPanelCoverSectionView() override;

    QWidget* view() override;
    void showCovers(const CVLMetaData& merged, bool mergeCovers,
                    const std::optional<QString>& folderPath) override;
    std::vector<CVLMetaDataCover> currentCovers() const override;
    bool mergeCovers() const override;
    void setCoversEnabled(bool enabled) override;
    bool coversEnabled() const override;

    VLCoverSectionView& section() { return *section_; }

private:
    std::unique_ptr<VLCoverSectionView> section_;
};
