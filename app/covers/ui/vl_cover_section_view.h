// The tag panel's cover section: one cover at a time in a square cover view, previous and next
// buttons, and a label with the cover's pixel size, byte size, MIME type, picture type and
// description ("Various covers" when the selected files carry differing covers). It is the cover
// view's delegate: it adds, removes, copies, saves and retypes covers and sets their descriptions.
//
// Cover edits change only the section's list of covers (or, for differing covers, the pending
// cover settings of the model); they reach the files through the panel's edit record on save
// (addCoversTo). Every edit emits coversEdited(), on which the panel marks itself dirty.
//
// With covers but none shown (a cover that does not decode), the commands that need the shown
// cover (Remove, Set Type, Set Description, Copy, Save to File) do nothing, instead of reaching
// for position -1.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "covers/ui/vl_cover_view.h"

class QLabel;
class QPushButton;
class Preferences;
class VLCoverAdjuster;
class VLMetadataService;

// The windows the section asks the user through; tests put their own in.
class VLCoverPrompts {
public:
    virtual ~VLCoverPrompts() = default;
    // Image files to add (several at once), starting in `folder` when it is not empty.
    virtual QStringList chooseImageFiles(QWidget* parent, const QString& folder) = 0;
    // The file to save a cover to: `proposedName` in `folder`, with that one extension.
    virtual std::optional<QString> chooseSaveFile(QWidget* parent, const QString& folder,
                                                  const QString& proposedName,
                                                  const QString& extension) = 0;
    // The text of "Set Description"; none when cancelled.
    virtual std::optional<QString> askDescription(QWidget* parent, const QString& initial) = 0;
    virtual void presentError(QWidget* parent, const QString& message) = 0;
    // The adjust-cover dialog, previewing the cover and payload when both are given; the
    // confirmed adjustment, or null when cancelled.
    virtual std::shared_ptr<const VLCoverAdjuster> adjustCover(QWidget* parent,
                                                               const CVLMetaDataCover* cover,
                                                               const CVLMetaDataCoverData* data) = 0;
};

// The adjust-cover dialog belongs to the action editors, a layer above: they install it here.
using VLAdjustCoverDialog = std::function<std::shared_ptr<const VLCoverAdjuster>(
    QWidget* parent, const CVLMetaDataCover* cover, const CVLMetaDataCoverData* data)>;

// File dialogs, the text input window and message boxes.
class VLStandardCoverPrompts : public VLCoverPrompts {
public:
    QStringList chooseImageFiles(QWidget* parent, const QString& folder) override;
    std::optional<QString> chooseSaveFile(QWidget* parent, const QString& folder,
                                          const QString& proposedName,
                                          const QString& extension) override;
    std::optional<QString> askDescription(QWidget* parent, const QString& initial) override;
    void presentError(QWidget* parent, const QString& message) override;
    // The installed dialog; null (nothing adjusted) while none is installed.
    std::shared_ptr<const VLCoverAdjuster> adjustCover(QWidget* parent,
                                                       const CVLMetaDataCover* cover,
                                                       const CVLMetaDataCoverData* data) override;
    static void setAdjustCoverDialog(VLAdjustCoverDialog dialog);
};

class VLCoverSectionView : public QWidget, public VLCoverViewDelegate {
    Q_OBJECT

public:
    VLCoverSectionView(VLMetadataService& service, Preferences& preferences,
                       QWidget* parent = nullptr);
    ~VLCoverSectionView() override;

    void setPrompts(std::shared_ptr<VLCoverPrompts> prompts) { prompts_ = std::move(prompts); }

    // ---- The panel's display of a selection ----

    // Whether the files share their covers (false: "Various covers"); set before showCovers.
    void setMergeCovers(bool merge) { mergeCovers_ = merge; }
    // Shows copies of the record's covers from `index` on; no covers, or an index past them,
    // shows none.
    void showCovers(const CVLMetaData& record, int index);
    // The folder the open and save windows start in.
    void setCurrentCoverFolderPath(std::optional<QString> path) { folderPath_ = std::move(path); }
    const std::optional<QString>& currentCoverFolderPath() const { return folderPath_; }
    // The cover view takes input (add, paste, drop) only while enabled.
    void setCoversEnabled(bool enabled);
    bool coversEnabled() const;

    // ---- The edit record ----

    // Appends copies of the section's covers whose payloads the store holds, in order.
    void addCoversTo(CVLMetaData& record) const;

    // ---- Navigation ----
    void showPreviousCover();
    void showNextCover();
    void showLastCover();
    void showNoCover();

    VLCoverView* coverView() const { return coverView_; }
    QPushButton* previousButton() const { return previousButton_; }
    QPushButton* nextButton() const { return nextButton_; }
    QLabel* coverLabel() const { return coverLabel_; }

    // ---- VLCoverViewDelegate ----
    int currentCoverIndex() const override { return currentIndex_; }
    void setCurrentCoverIndex(int index) override { currentIndex_ = index; }
    const std::vector<CVLMetaDataCover>& currentCovers() const override { return covers_; }
    bool mergeCovers() const override { return mergeCovers_; }
    std::optional<QByteArray> currentCoverData() const override;
    void addCover() override;
    void removeCover() override;
    void saveCoverToFile() override;
    // The adjust-cover dialog (previewing the shown cover when the files share their covers).
    // On OK: for differing covers the adjustment waits in the model for the next save; for a
    // shared cover it replaces the shown cover at once when it changes it.
    void adjustCover() override;
    void setCoverType(VLCoverType type) override;
    void setCoverDescription() override;
    void copyCover() override;
    void addCoverImage(const QImage& image) override;
    void addCoverData(const QByteArray& data, const QString& fileExtension) override;
    void addCoverPasted(const VLCoverPasteboardData& record) override;
    void showCurrentCover() override;
    void updateCoverButtons() override;
    void quickLookPreviewItems() override;
    void presentCoverError(const QString& message) override;
    QString coverFileBaseName() const override;

signals:
    void coversEdited();

private:
    // Pools the bytes and appends a cover of them; then shows it as the last cover.
    void appendCover(const QByteArray& data, std::uint64_t type, const QString& mime,
                     const QString& description);
    void markEdited();
    void focusCoverView();
    std::optional<QByteArray> payloadOf(const CVLMetaDataCover& cover) const;
    void presentAndLogError(const QString& message);

    VLMetadataService& service_;
    Preferences& preferences_;
    std::shared_ptr<VLCoverPrompts> prompts_;
    VLCoverView* coverView_ = nullptr;
    QPushButton* previousButton_ = nullptr;
    QPushButton* nextButton_ = nullptr;
    QLabel* coverLabel_ = nullptr;

    std::vector<CVLMetaDataCover> covers_;
    int currentIndex_ = -1;
    bool mergeCovers_ = true;
    std::optional<QString> folderPath_;
};
