// What the tag panel needs of the cover section below its rows. The section keeps the panel's
// covers (`currentCovers`), shows them, edits them and says whether they replace the files'
// covers on save (`mergeCovers`); the panel shows a selection through it and takes its covers
// into the edit record.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"

class QWidget;

class VLTagPanelCoverSection {
public:
    virtual ~VLTagPanelCoverSection() = default;

    // The section's view, placed below the rows (the panel lends it a parent; the section
    // keeps owning it); none for a section without one.
    virtual QWidget* view() = 0;

    // Shows the covers of the merged record of a selection, from the first; `mergeCovers` false
    // is the "Various covers" state. `folderPath` is where open and save panels start.
    virtual void showCovers(const CVLMetaData& merged, bool mergeCovers,
                            const std::optional<QString>& folderPath) = 0;
    // The covers the edit record carries, in order (their payloads are in the shared store).
    virtual std::vector<CVLMetaDataCover> currentCovers() const = 0;
    virtual bool mergeCovers() const = 0;

    virtual void setCoversEnabled(bool enabled) = 0;
    virtual bool coversEnabled() const = 0;

    // Called after every cover edit, so that the panel marks itself dirty.
    void setEditedHandler(std::function<void()> handler) { edited_ = std::move(handler); }

protected:
    void coversEdited() const {
        if (edited_)
            edited_();
    }

private:
    std::function<void()> edited_;
};
