/*
 * Runs the program's single preview window, which shows either one cover decoded from bytes or a
 * list of audio records paged one at a time. showCover and showAudioFiles replace the shared state
 * (records_, store_, current_), updatePaging refreshes the paging bar, and setImage or showRecord
 * fills the labels. showEvent remembers the window that was active, and changeEvent hands the
 * activation back to it. hideEvent drops the records and the store pointer when the program or the
 * user hides the window, so the store is only read while the records are held. shared() makes the
 * window lazily and arranges its deletion at application exit.
 */
#include "covers/ui/vl_preview_panel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/vl_bridge_qt.h"
#include "covers/vl_image_utilities.h"

namespace {

// A QPointer turns null once the panel is deleted, whether by the post routine or otherwise, so
// shared() then makes a new one instead of returning a dangling reference.
QPointer<VLPreviewPanel>& sharedPanel() {
    static QPointer<VLPreviewPanel> panel;
    return panel;
}

// Runs as a post routine when the QApplication is destroyed; if the panel is already gone the
// pointer is null and deleting it does nothing.
void deleteSharedPanel() {
    delete sharedPanel().data();
}

// Formats seconds as "m:ss", or as "h:mm:ss" from one hour on, and shows negative counts as 0:00.
// For example, 75 gives minutes 1 at width 1 and seconds 15, so "1:15"; 3725 gives hours 1,
// minutes 62 % 60 = 2 padded to "02" and seconds "05", so "1:02:05".
QString lengthText(std::int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    const std::int64_t hours = seconds / 3600;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg(hours > 0 ? (seconds / 60) % 60 : seconds / 60,
                                            hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesSeconds) : minutesSeconds;
}

}  // namespace

VLPreviewPanel& VLPreviewPanel::shared() {
    QPointer<VLPreviewPanel>& panel = sharedPanel();
    // Each newly made panel registers the routine again; a later run of it finds the pointer null
    // and deletes nothing.
    if (panel.isNull()) {
        panel = new VLPreviewPanel;
        qAddPostRoutine(deleteSharedPanel);
    }
    return *panel;
}

// Tests isNull first so that merely asking never creates the window.
bool VLPreviewPanel::sharedIsVisible() {
    return !sharedPanel().isNull() && sharedPanel()->isVisible();
}

VLPreviewPanel::VLPreviewPanel(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowDoesNotAcceptFocus) {
    // The window previews what another view selects: showing it must not take that view's focus.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Together with the window flags and WA_ShowWithoutActivating, this keeps keyboard focus in
    // the view that opened the preview.
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(tr("Preview"));
    setAccessibleName(tr("Preview"));
    imageLabel_ = new QLabel(this);
    imageLabel_->setAlignment(Qt::AlignCenter);
    imageLabel_->setMinimumSize(256, 256);
    informationLabel_ = new QLabel(this);
    informationLabel_->setAlignment(Qt::AlignCenter);
    informationLabel_->setWordWrap(true);
    informationLabel_->setAccessibleDescription(tr("File information"));

    // The paging bar stays hidden until updatePaging sees more than one record.
    pagingBar_ = new QWidget(this);
    previousButton_ = new QToolButton(pagingBar_);
    previousButton_->setArrowType(Qt::LeftArrow);
    previousButton_->setAccessibleName(tr("Previous File"));
    previousButton_->setToolTip(tr("Previous File"));
    // The buttons take no focus either, so clicking them leaves the keyboard focus where it was.
    previousButton_->setFocusPolicy(Qt::NoFocus);
    nextButton_ = new QToolButton(pagingBar_);
    nextButton_->setArrowType(Qt::RightArrow);
    nextButton_->setAccessibleName(tr("Next File"));
    nextButton_->setToolTip(tr("Next File"));
    nextButton_->setFocusPolicy(Qt::NoFocus);
    positionLabel_ = new QLabel(pagingBar_);
    positionLabel_->setAccessibleDescription(tr("Shown file"));
    connect(previousButton_, &QToolButton::clicked, this, &VLPreviewPanel::showPreviousItem);
    connect(nextButton_, &QToolButton::clicked, this, &VLPreviewPanel::showNextItem);
    auto* paging = new QHBoxLayout(pagingBar_);
    paging->setContentsMargins(0, 0, 0, 0);
    paging->addStretch();
    paging->addWidget(previousButton_);
    paging->addWidget(positionLabel_);
    paging->addWidget(nextButton_);
    paging->addStretch();
    pagingBar_->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(imageLabel_, 1);
    layout->addWidget(informationLabel_);
    layout->addWidget(pagingBar_);
}

// image_ keeps the image at full size for shownImage(), while the label gets a copy that fits the
// room below; a null image shows the text "No cover" instead.
void VLPreviewPanel::setImage(const QImage& image) {
    image_ = image;
    if (image.isNull()) {
        imageLabel_->setPixmap(QPixmap());
        imageLabel_->setText(tr("No cover"));
        // A label is heard by its text; only the picture, which shows none, needs a name.
        imageLabel_->setAccessibleName(QString());
        return;
    }
    // Only images larger than 512x512 are shrunk, keeping their aspect ratio: 1000x500 becomes
    // 512x256, and 300x300 stays as it is.
    const QSize room(512, 512);
    const QImage fitted = image.width() > room.width() || image.height() > room.height()
                              ? image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    imageLabel_->setPixmap(QPixmap::fromImage(fitted));
    imageLabel_->setAccessibleName(tr("Preview image"));
}

// Clearing the records and the store hides the paging bar and makes showItem, the buttons and the
// arrow keys do nothing; bytes that fail to decode show "No cover".
void VLPreviewPanel::showCover(const QByteArray& bytes, const QString& title) {
    records_.clear();
    store_ = nullptr;
    current_ = 0;
    updatePaging();
    setImage(vlimage::decodeImage(bytes).value_or(QImage()));
    setWindowTitle(title);
    informationLabel_->clear();
    informationLabel_->setVisible(false);
}

void VLPreviewPanel::showAudioFile(const CVLMetaData& meta, const CVLMetaDataStore& store) {
    showAudioFiles({meta}, store);
}

// A current index out of range falls back to 0; with no records only the paging bar is updated and
// nothing new is shown.
void VLPreviewPanel::showAudioFiles(std::vector<CVLMetaData> records, const CVLMetaDataStore& store,
                                    std::size_t current) {
    records_ = std::move(records);
    store_ = &store;
    current_ = current < records_.size() ? current : 0;
    updatePaging();
    if (!records_.empty())
        showRecord(records_[current_]);
}

// Refuses an index past the end, and refuses any index after showCover or a hide has cleared the
// store; this is also what stops showNextItem at the last record.
void VLPreviewPanel::showItem(std::size_t index) {
    if (index >= records_.size() || !store_)
        return;
    current_ = index;
    updatePaging();
    showRecord(records_[current_]);
}

// current_ is unsigned, so without this check 0 - 1 would wrap to the largest size_t.
void VLPreviewPanel::showPreviousItem() {
    if (current_ > 0)
        showItem(current_ - 1);
}

// At the last record current_ + 1 equals the count, and showItem refuses it.
void VLPreviewPanel::showNextItem() {
    showItem(current_ + 1);
}

// Only the first cover is shown, looked up by its MD5 in store_, which showItem and showAudioFiles
// have set. A missing MD5, a missing payload or undecodable bytes leave the image null, so the
// panel shows "No cover".
void VLPreviewPanel::showRecord(const CVLMetaData& meta) {
    QImage image;
    if (meta.metaGetCoverCount() > 0) {
        const std::optional<std::string> md5 = meta.metaGetCover(0).MD5();
        if (md5) {
            if (const auto payload = store_->CoverData(*md5)) {
                const std::vector<std::uint8_t> bytes = payload->Data();
                image = vlimage::decodeImage(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                        qsizetype(bytes.size())))
                            .value_or(QImage());
            }
        }
    }
    setImage(image);
    const QString name = vlbridge::infoGetFilename(meta);
    setWindowTitle(name);
    const QString codec = vlbridge::fromEngine(meta.infoGetCodec());
    // Shows two lines, the file name and then "codec, length".
    informationLabel_->setText(
        QStringLiteral("%1\n%2, %3").arg(name, codec, lengthText(meta.infoGetLength())));
    informationLabel_->setVisible(true);
}

// The bar shows only from two records on; Previous is disabled at the first and Next at the last.
// With 3 records and current_ 2, Previous is enabled and Next is not, because 3 < 3 is false.
void VLPreviewPanel::updatePaging() {
    const bool paging = records_.size() > 1;
    pagingBar_->setVisible(paging);
    positionLabel_->setText(paging ? positionText() : QString());
    previousButton_->setEnabled(paging && current_ > 0);
    nextButton_->setEnabled(paging && current_ + 1 < records_.size());
}

QString VLPreviewPanel::informationText() const {
    return informationLabel_->text();
}

// current_ counts from zero and is shown counting from one: with current_ 1 of 3 records it reads
// "2 of 3".
QString VLPreviewPanel::positionText() const {
    if (records_.size() < 2)
        return QString();
    return tr("%1 of %2").arg(current_ + 1).arg(records_.size());
}

// raise() brings the window to the front; WA_ShowWithoutActivating keeps the show from activating
// it.
void VLPreviewPanel::toggle() {
    if (isVisible()) {
        hide();
        return;
    }
    show();
    raise();
}

void VLPreviewPanel::keyPressEvent(QKeyEvent* event) {
    // Space and Escape hide the window, and Left and Right page through the records; every other
    // key goes to QWidget.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        event->key() == Qt::Key_Left ? showPreviousItem() : showNextItem();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VLPreviewPanel::showEvent(QShowEvent* event) {
    // Sent before the window system shows the window, so the active window is still the one
    // that opened it.
    QWidget* active = QApplication::activeWindow();
    // Stores null when the panel itself is active, so changeEvent never tries to hand the
    // activation back to itself; the QPointer clears itself if that window is deleted.
    activationOwner_ = active != this ? active : nullptr;
    QWidget::showEvent(event);
}

void VLPreviewPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Where the window system activates the window all the same, the activation goes back, and
    // with it the keyboard focus of the view that opened the preview.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && activationOwner_ &&
        activationOwner_->isVisible())
        activationOwner_->activateWindow();
}

void VLPreviewPanel::hideEvent(QHideEvent* event) {
    // The files' store belongs to the list that showed them; a window the user or the program
    // hid keeps no records (one the window manager hid, as when minimized, still pages).
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, for example on minimize, and keep the
    // records.
    if (event->spontaneous())
        return;
    // After this reset, paging does nothing until showAudioFiles is called again.
    records_.clear();
    store_ = nullptr;
    current_ = 0;
    updatePaging();
}
