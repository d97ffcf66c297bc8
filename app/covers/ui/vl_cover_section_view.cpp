/*
 * A widget section that shows and edits the cover list of the selection. showCovers copies a
 * record's covers into covers_ as detached copies, and the view, label and arrows show the cover
 * at currentIndex_. Each edit changes covers_ and emits coversEdited through markEdited.
 * addCoversTo later writes the list into a record, fetching each cover's bytes from the service's
 * store by MD5. When mergeCovers_ is false, type, description and adjustment changes go to the
 * service as common actions instead of the list. Adding a cover, or removing in that state, sets
 * mergeCovers_. All dialogs run through prompts_, with VLStandardCoverPrompts as the default.
 */
#include "covers/ui/vl_cover_section_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "base/ui/text_input_window_controller.h"
#include "base/ui/vl_focus_return.h"
#include "base/vl_bridge_qt.h"
#include "base/vl_default_log.h"
#include "covers/ui/vl_preview_panel.h"
#include "covers/vl_cover_file_writer.h"
#include "covers/vl_cover_label.h"
#include "covers/vl_image_kind.h"
#include "covers/vl_image_utilities.h"
#include "model/vl_metadata_service.h"
#include "settings/preferences.h"

namespace {

// Pasted or dropped pictures that come without encoded bytes are stored as JPEG of this quality.
constexpr float kImageJpegFactor = 0.9f;

QByteArray toByteArray(const std::vector<std::uint8_t>& bytes) {
    // The vector's bytes are copied into a new QByteArray of the same length.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A cover of its own with the same members, so that edits in the section never reach a record
// that the model or another list holds.
CVLMetaDataCover detachedCopy(const CVLMetaDataCover& cover) {
    CVLMetaDataCover copy;
    // Each member is set from the source cover; a missing mimetype, description or MD5 becomes an
    // empty string in the copy.
    copy.SetType(cover.Type());
    copy.SetMimetype(cover.Mimetype().value_or(std::string()));
    copy.SetDescription(cover.Description().value_or(std::string()));
    copy.SetMD5(cover.MD5().value_or(std::string()));
    copy.cpp()->SetSize(cover.Size());
    return copy;
}

}  // namespace

// ---- Standard prompts
// ----------------------------------------------------------------------------

QStringList VLStandardCoverPrompts::chooseImageFiles(QWidget* parent, const QString& folder) {
    return returningFocus([&] {
        // Both lower- and upper-case extensions are listed so the filter matches either case on
        // file systems that tell them apart.
        return QFileDialog::getOpenFileNames(
            parent, QObject::tr("Add Cover"), folder,
            QObject::tr(
                "Images (*.gif *.jpg *.jpeg *.jfif *.png *.GIF *.JPG *.JPEG *.JFIF *.PNG)"));
    });
}

std::optional<QString> VLStandardCoverPrompts::chooseSaveFile(QWidget* parent,
                                                              const QString& folder,
                                                              const QString& proposedName,
                                                              const QString& extension) {
    QFileDialog dialog(parent, QObject::tr("Save to File"), folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("*.") + extension);
    // Filter and default suffix share the extension, so a name typed without one gets it appended.
    dialog.setDefaultSuffix(extension);
    if (!proposedName.isEmpty())
        dialog.selectFile(proposedName);
    // Cancelling, or accepting with nothing selected, gives nothing; of several selected files
    // only the first is used.
    if (returningFocus([&] { return dialog.exec(); }) != QDialog::Accepted ||
        dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> VLStandardCoverPrompts::askDescription(QWidget* parent,
                                                              const QString& initial) {
    TextInputWindowController window(QObject::tr("Set Description"), QObject::tr("Description:"),
                                     QObject::tr("Set"), initial, parent);
    // Any response other than OK counts as cancelling.
    if (returningFocus([&] { return window.runModal(); }) != TextInputWindowController::okResponse)
        return std::nullopt;
    return window.textInput();
}

void VLStandardCoverPrompts::presentError(QWidget* parent, const QString& message) {
    QMessageBox::warning(parent, QObject::tr("Error"), message);
}

namespace {

VLAdjustCoverDialog& adjustCoverDialog() {
    // The dialog callable is empty until setAdjustCoverDialog installs one, and stays the same for
    // every section.
    static VLAdjustCoverDialog dialog;
    return dialog;
}

}  // namespace

std::shared_ptr<const VLCoverAdjuster> VLStandardCoverPrompts::adjustCover(
    QWidget* parent, const CVLMetaDataCover* cover, const CVLMetaDataCoverData* data) {
    // Without an installed dialog there is no adjuster; adjustCover treats that as cancelling.
    if (!adjustCoverDialog())
        return nullptr;
    return adjustCoverDialog()(parent, cover, data);
}

void VLStandardCoverPrompts::setAdjustCoverDialog(VLAdjustCoverDialog dialog) {
    adjustCoverDialog() = std::move(dialog);
}

// ---- The section
// ---------------------------------------------------------------------------------

VLCoverSectionView::VLCoverSectionView(VLMetadataService& service, Preferences& preferences,
                                       QWidget* parent)
    : QWidget(parent),
      service_(service),
      preferences_(preferences),
      prompts_(std::make_shared<VLStandardCoverPrompts>()) {
    // The view starts disabled and read-only until setCoversEnabled is called; both flags always
    // change together there.
    coverView_ = new VLCoverView(this);
    coverView_->setDelegate(this);
    coverView_->setEnabled(false);
    coverView_->setEditable(false);

    previousButton_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowBack), QString(), this);
    previousButton_->setAccessibleName(tr("Previous cover"));
    nextButton_ = new QPushButton(style()->standardIcon(QStyle::SP_ArrowForward), QString(), this);
    nextButton_->setAccessibleName(tr("Next cover"));
    connect(previousButton_, &QPushButton::clicked, this, [this] { showPreviousCover(); });
    connect(nextButton_, &QPushButton::clicked, this, [this] { showNextCover(); });
    coverLabel_ = new QLabel(this);
    coverLabel_->setWordWrap(true);
    // A screen reader hears what the label shows; the description says what it is about.
    coverLabel_->setAccessibleDescription(tr("Cover information"));
    // The Ignored horizontal policy keeps long label text from widening the section; the text
    // wraps to the width it is given.
    coverLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    coverLabel_->setForegroundRole(QPalette::PlaceholderText);
    // Arrows and label stay hidden until showCovers, updateCoverButtons and showCurrentCover
    // decide what to show.
    previousButton_->hide();
    nextButton_->hide();
    coverLabel_->hide();

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addWidget(previousButton_, 0, Qt::AlignTop);
    buttons->addWidget(nextButton_, 0, Qt::AlignTop);
    buttons->addWidget(coverLabel_, 1, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(coverView_);
    layout->addLayout(buttons);
    // showNoCover also sets currentIndex_ to -1, the state meaning that no cover is selected.
    showNoCover();
}

VLCoverSectionView::~VLCoverSectionView() {
    // Clearing the delegate keeps the view, a child destroyed after this body runs, from calling
    // back into a section being torn down.
    coverView_->setDelegate(nullptr);
}

void VLCoverSectionView::setCoversEnabled(bool enabled) {
    coverView_->setEnabled(enabled);
    coverView_->setEditable(enabled);
}

bool VLCoverSectionView::coversEnabled() const {
    return coverView_->isEnabled();
}

void VLCoverSectionView::showCovers(const CVLMetaData& record, int index) {
    // The list is cleared first, so an out-of-range index leaves it empty even when the record has
    // covers: with 2 covers and index 2, nothing is loaded.
    covers_.clear();
    const std::uint64_t count = record.metaGetCoverCount();
    if (count == 0 || index < 0 || std::uint64_t(index) >= count) {
        showNoCover();
    } else {
        for (std::uint64_t i = 0; i < count; ++i)
            covers_.push_back(detachedCopy(record.metaGetCover(i)));
        currentIndex_ = index;
        showCurrentCover();
    }
    // The buttons are updated in both branches, so an empty list never shows arrows.
    updateCoverButtons();
}

void VLCoverSectionView::addCoversTo(CVLMetaData& record) const {
    CVLMetaDataStore store = service_.metaDataStore();
    for (const CVLMetaDataCover& cover : covers_) {
        const std::optional<std::string> md5 = cover.MD5();
        // Covers without an MD5, or whose bytes the store no longer holds, are skipped without
        // notice.
        if (!md5)
            continue;
        if (const auto payload = store.CoverData(*md5))
            record.metaAddCover(detachedCopy(cover), *payload, store);
    }
}

std::optional<QByteArray> VLCoverSectionView::payloadOf(const CVLMetaDataCover& cover) const {
    const std::optional<std::string> md5 = cover.MD5();
    if (!md5)
        return std::nullopt;
    const auto payload = service_.metaDataStore().CoverData(*md5);
    // A missing or zero-length payload counts as no data, so the cover is shown as absent.
    if (!payload || payload->Size() == 0)
        return std::nullopt;
    return toByteArray(payload->Data());
}

std::optional<QByteArray> VLCoverSectionView::currentCoverData() const {
    // This range check also covers the -1 that showNoCover sets.
    if (currentIndex_ < 0 || std::size_t(currentIndex_) >= covers_.size())
        return std::nullopt;
    return payloadOf(covers_[std::size_t(currentIndex_)]);
}

// ---- Display
// -------------------------------------------------------------------------------------

void VLCoverSectionView::showCurrentCover() {
    const std::optional<QByteArray> data = currentCoverData();
    // Missing and undecodable bytes both end in showNoCover. The cover stays in covers_ but
    // nothing is selected, so remove, copy and save then do nothing.
    const std::optional<QImage> image = data ? vlimage::decodeImage(*data) : std::nullopt;
    if (!image) {
        showNoCover();
        return;
    }
    coverView_->setImage(*image);
    const CVLMetaDataCover& cover = covers_[std::size_t(currentIndex_)];
    coverLabel_->setText(coverLabelText(vlimage::pixelSize(*image), data->size(),
                                        vlbridge::fromEngine(cover.Mimetype()), cover.Type(),
                                        vlbridge::fromEngine(cover.Description())));
    coverLabel_->setVisible(true);
    // The preview panel is refreshed only while it is already visible; its title is the label's
    // first line.
    if (VLPreviewPanel::sharedIsVisible())
        VLPreviewPanel::shared().showCover(*data, coverLabel_->text().section(u'\n', 0, 0));
}

void VLCoverSectionView::showNoCover() {
    coverView_->showNoCoverImage();
    currentIndex_ = -1;
    // With mergeCovers_ false the label shows "Various covers"; once the list itself is edited,
    // the label is empty and hidden until a cover is shown.
    coverLabel_->setVisible(!mergeCovers_);
    coverLabel_->setText(mergeCovers_ ? QString() : tr("Various covers"));
}

void VLCoverSectionView::updateCoverButtons() {
    const int count = int(covers_.size());
    // With 3 covers at index 2, previous is enabled and next disabled; the arrows appear only from
    // two covers up.
    previousButton_->setEnabled(currentIndex_ >= 1);
    nextButton_->setEnabled(currentIndex_ + 1 < count);
    previousButton_->setVisible(count >= 2);
    nextButton_->setVisible(count >= 2);
}

void VLCoverSectionView::showPreviousCover() {
    // Both bounds are checked before moving, so the index never leaves the list.
    if (!covers_.empty() && currentIndex_ >= 1) {
        --currentIndex_;
        showCurrentCover();
        updateCoverButtons();
    }
}

void VLCoverSectionView::showNextCover() {
    if (currentIndex_ + 1 < int(covers_.size())) {
        ++currentIndex_;
        showCurrentCover();
        updateCoverButtons();
    }
}

void VLCoverSectionView::showLastCover() {
    if (covers_.empty())
        return;
    // The last index is count minus one, so a cover just appended is the one shown.
    currentIndex_ = int(covers_.size()) - 1;
    showCurrentCover();
    updateCoverButtons();
    focusCoverView();
}

// ---- Edits
// ---------------------------------------------------------------------------------------

void VLCoverSectionView::markEdited() {
    emit coversEdited();
}

void VLCoverSectionView::focusCoverView() {
    coverView_->setFocus(Qt::OtherFocusReason);
}

void VLCoverSectionView::presentAndLogError(const QString& message) {
    qCCritical(vlDefaultLog, "%s (%s)", qUtf8Printable(message), qUtf8Printable(message));
    prompts_->presentError(this, message);
}

void VLCoverSectionView::presentCoverError(const QString& message) {
    presentAndLogError(message);
}

QString VLCoverSectionView::coverFileBaseName() const {
    // The :: prefix calls the free function of that name, not this member, passing the stored
    // preference.
    return ::coverFileBaseName(preferences_.stringForKey(vlprefkey::coverFileName));
}

void VLCoverSectionView::appendCover(const QByteArray& data, std::uint64_t type,
                                     const QString& mime, const QString& description) {
    CVLMetaDataCoverData payload;
    payload.SetData(data.constData(), std::size_t(data.size()));
    // The bytes are pooled in the store; the cover keeps only their MD5 and size, which
    // addCoversTo and payloadOf use to find the bytes again.
    const CVLMetaDataCoverData pooled = service_.metaDataStore().RetainCover(payload);
    CVLMetaDataCover cover;
    cover.SetType(type);
    cover.SetMimetype(vlbridge::toEngine(mime));
    cover.SetDescription(vlbridge::toEngine(description));
    cover.SetMD5(pooled.MD5().value_or(std::string()));
    cover.cpp()->SetSize(std::uint64_t(data.size()));
    covers_.push_back(cover);
    // Adding a cover switches to editing the list itself, so what is saved from then on is
    // covers_.
    mergeCovers_ = true;
    markEdited();
    showLastCover();
}

void VLCoverSectionView::addCoverData(const QByteArray& data, const QString& fileExtension) {
    // A cover added from a file is a front cover with a MIME type taken from the file extension
    // and no description.
    appendCover(data, std::uint64_t(VLCoverType::frontCover),
                vlimage::mimeTypeForFileExtension(fileExtension), QString());
}

void VLCoverSectionView::addCoverImage(const QImage& image) {
    // If JPEG encoding fails, nothing is added and no message appears.
    if (const std::optional<QByteArray> jpeg = vlimage::jpegData(image, kImageJpegFactor))
        appendCover(*jpeg, std::uint64_t(VLCoverType::frontCover), QStringLiteral("image/jpeg"),
                    QString());
}

void VLCoverSectionView::addCoverPasted(const VLCoverPasteboardData& record) {
    // Undecodable pasted bytes are dropped silently; otherwise the pasted type, MIME type and
    // description are kept.
    if (vlimage::isDecodableImage(record.data))
        appendCover(record.data, record.type, record.mime, record.desc);
}

void VLCoverSectionView::addCover() {
    // Without a folder path the dialog gets an empty folder and opens wherever it defaults to.
    const QStringList files = prompts_->chooseImageFiles(this, folderPath_.value_or(QString()));
    for (const QString& path : files) {
        QFile file(path);
        QByteArray bytes;
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        // Both a failed open and a read error are reported; the loop then goes on with the
        // remaining files.
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            presentAndLogError(
                tr("The file \"%1\" could not be read: %2").arg(path, file.errorString()));
            continue;
        }
        // Files that hold no image are passed over without a message.
        if (vlimage::isDecodableImage(bytes))
            addCoverData(bytes, QFileInfo(path).suffix());
    }
}

void VLCoverSectionView::removeCover() {
    if (!covers_.empty()) {
        // An undecodable cover is listed but not shown: there is nothing the user chose.
        if (currentIndex_ < 0 || std::size_t(currentIndex_) >= covers_.size())
            return;
        covers_.erase(covers_.begin() + currentIndex_);
        markEdited();
        if (covers_.empty()) {
            showNoCover();
        } else {
            // The same index now shows the next cover, or the new last one when the removed cover
            // was last: with 3 covers, removing index 2 leaves min(2, 1) = 1.
            currentIndex_ = std::min(currentIndex_, int(covers_.size()) - 1);
            showCurrentCover();
        }
        updateCoverButtons();
    } else {
        // Removing on "Various covers" switches to an empty list once; repeating it emits no
        // further edit.
        if (!mergeCovers_) {
            // The save then removes the covers of every selected file.
            mergeCovers_ = true;
            markEdited();
        }
        showNoCover();
    }
    focusCoverView();
}

void VLCoverSectionView::copyCover() {
    const std::optional<QByteArray> data = currentCoverData();
    if (!data)
        return;
    const CVLMetaDataCover& cover = covers_[std::size_t(currentIndex_)];
    const VLCoverPasteboardData record{
        *data, std::uint32_t(std::min<std::uint64_t>(cover.Type(), 0xffffffffu)),
        vlbridge::fromEngine(cover.Mimetype()), vlbridge::fromEngine(cover.Description())};
    QGuiApplication::clipboard()->setMimeData(
        makeCoverMimeData(record, vlimage::decodeImage(*data)));
}

void VLCoverSectionView::saveCoverToFile() {
    const std::optional<QByteArray> data = currentCoverData();
    if (!data)
        return;
    const CVLMetaDataCover& cover = covers_[std::size_t(currentIndex_)];
    const QString extension =
        vlimage::coverFileExtension(vlbridge::fromEngine(cover.Mimetype()), *data);
    const QString stored = preferences_.stringForKey(vlprefkey::coverFileName);
    // A name is proposed only when the preference is set: its base name plus an extension taken
    // from the MIME type and the bytes.
    const QString proposed =
        stored.isEmpty() ? QString() : ::coverFileBaseName(stored) + u'.' + extension;
    const std::optional<QString> path =
        prompts_->chooseSaveFile(this, folderPath_.value_or(QString()), proposed, extension);
    if (path) {
        // writeCoverFile returns a reason only when it fails; the error is then both logged and
        // shown.
        if (const std::optional<QString> reason = writeCoverFile(*path, *data))
            presentAndLogError(
                tr("The cover could not be saved to \"%1\": %2").arg(*path, *reason));
    }
    focusCoverView();
}

void VLCoverSectionView::adjustCover() {
    const bool shown = currentIndex_ >= 0 && std::size_t(currentIndex_) < covers_.size();
    // Editing the list needs a shown cover. In the common case no cover is passed, and the
    // adjuster becomes an action for all files.
    if (mergeCovers_ && !shown)
        return;
    CVLMetaDataStore& store = service_.metaDataStore();
    std::optional<CVLMetaDataCover> cover;
    std::optional<CVLMetaDataCoverData> data;
    if (mergeCovers_) {
        cover = covers_[std::size_t(currentIndex_)];
        if (const std::optional<std::string> md5 = cover->MD5())
            data = store.CoverData(*md5);
    }
    const std::shared_ptr<const VLCoverAdjuster> adjuster =
        prompts_->adjustCover(this, cover ? &*cover : nullptr, data ? &*data : nullptr);
    if (!adjuster)
        return;
    if (!mergeCovers_) {
        service_.setCommonCoverAdjustAction(adjuster);
        markEdited();
    } else if (cover && data) {
        // The adjustment runs on a record of the shown cover alone; its replacement (pooled in
        // the store) takes the shown cover's place.
        CVLMetaData scratch;
        scratch.metaAddCover(detachedCopy(*cover), *data, store);
        // The cover is replaced only when the adjuster reports a change; the scratch record holds
        // just this cover, so index 0 is the result.
        if (adjuster->adjustCovers(scratch, store) > 0) {
            covers_[std::size_t(currentIndex_)] = detachedCopy(scratch.metaGetCover(0));
            markEdited();
            showCurrentCover();
        }
    }
    focusCoverView();
}

void VLCoverSectionView::setCoverType(VLCoverType type) {
    if (mergeCovers_) {
        if (currentIndex_ < 0 || std::size_t(currentIndex_) >= covers_.size())
            return;
        // Only the shown cover's type changes; the label is redrawn through showCurrentCover.
        covers_[std::size_t(currentIndex_)].SetType(std::uint64_t(rawValue(type)));
        markEdited();
        showCurrentCover();
    } else {
        // The type goes to the service as a common setting; the section's display stays as it was.
        service_.setCommonCoverType(type);
        markEdited();
    }
    focusCoverView();
}

void VLCoverSectionView::setCoverDescription() {
    const bool shown = currentIndex_ >= 0 && std::size_t(currentIndex_) < covers_.size();
    if (mergeCovers_ && !shown)
        return;
    const QString initial =
        mergeCovers_ ? vlbridge::fromEngine(covers_[std::size_t(currentIndex_)].Description())
                     : QString();
    const std::optional<QString> text = prompts_->askDescription(this, initial);
    if (text) {
        if (mergeCovers_) {
            covers_[std::size_t(currentIndex_)].SetDescription(vlbridge::toEngine(*text));
            markEdited();
            showCurrentCover();
        } else {
            service_.setCommonCoverDescription(*text);
            markEdited();
        }
    }
    focusCoverView();
}

void VLCoverSectionView::quickLookPreviewItems() {
    // Acts as a toggle: if the panel is visible, this call only hides it.
    if (VLPreviewPanel::sharedIsVisible()) {
        VLPreviewPanel::shared().hide();
        return;
    }
    const std::optional<QByteArray> data = currentCoverData();
    if (!data)
        return;
    VLPreviewPanel& panel = VLPreviewPanel::shared();
    // The cover and its title, the label's first line, are loaded into the panel before it is
    // toggled.
    panel.showCover(*data, coverLabel_->text().section(u'\n', 0, 0));
    panel.toggle();
}
