/*
 * Shows one cover image, or a drawn placeholder record, and turns menu commands, keys,
 * double-clicks, clipboard pastes, drops and drags into calls on its delegate, which owns the
 * covers, the current index and every edit. The view holds no covers itself: it asks the delegate
 * for the index (-1 while none is shown), the cover list and the payload bytes. The editable flag
 * gates adding, pasting and dropping. During its own drag, isDragging_ makes the view refuse to
 * take its own cover back. A drag out writes the shown cover's bytes to a file through
 * VLCoverDragFiles and offers that file's URL.
 */
#include "covers/ui/vl_cover_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QUrl>
#include <cmath>

#include "covers/vl_cover_drag_files.h"
#include "covers/vl_image_kind.h"
#include "covers/vl_image_utilities.h"

namespace {

// A drag starts once the mouse has moved this far from where it was pressed.
constexpr double kDragThreshold = 3.0;

}  // namespace

// A window colour with lightness below 128 on Qt's 0–255 scale counts as dark; this chooses the
// placeholder's colours.
bool isDarkPalette(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

// Draws a 256×256 placeholder with a transparent background: a rounded frame inset 8 px with a 6
// px pen, then a record. The drawing is redone on each call, so it follows the palette it is
// given.
QImage noCoverImage(bool dark) {
    constexpr int kSize = 256;
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor frame = dark ? QColor(90, 90, 94) : QColor(200, 200, 204);
    const QColor fill = dark ? QColor(44, 44, 48) : QColor(240, 240, 242);
    painter.setPen(QPen(frame, 6));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(8, 8, kSize - 16, kSize - 16), 18, 18);
    // A record: an outer disc, grooves and the label hole.
    const QPointF centre(kSize / 2.0, kSize / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(frame);
    painter.drawEllipse(centre, 80, 80);
    painter.setPen(QPen(fill, 2));
    painter.setBrush(Qt::NoBrush);
    // Radii 40, 50, 60 and 70 give four grooves inside the disc of radius 80.
    for (int r = 40; r <= 70; r += 10) painter.drawEllipse(centre, r, r);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(centre, 12, 12);
    return image;
}

// The Ignored size policy lets the layout size the view freely, and the height-for-width flag asks
// the layout to derive the height from the width. The view starts on the placeholder.
VLCoverView::VLCoverView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAccessibleName(tr("Cover"));
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    showNoCoverImage();
}

void VLCoverView::setImage(const QImage& image) {
    image_ = image;
    showingNoCover_ = false;
    update();
}

void VLCoverView::showNoCoverImage() {
    image_ = noCoverImage(isDarkPalette(palette()));
    showingNoCover_ = true;
    update();
}

// A cover is shown only when there is a delegate and its index is not -1. Index -1 covers both an
// empty list and a cover that does not decode.
bool VLCoverView::isCoverShown() const {
    return delegate_ != nullptr && delegate_->currentCoverIndex() != -1;
}

// Various means the delegate reports differing covers. Remove, Adjust, Set Type and Set
// Description stay enabled then, even though no cover is shown.
bool VLCoverView::isVarious() const {
    return delegate_ != nullptr && !delegate_->mergeCovers();
}

bool VLCoverView::canPaste() {
    return canPasteCover(QGuiApplication::clipboard()->mimeData());
}

// The menu is rebuilt from the current state each time it opens. Each slot checks the state again
// when it fires, so an action triggered after the state has changed never reaches for a missing
// cover.
void VLCoverView::updateMenu(QMenu& menu) {
    const bool shown = isCoverShown();
    const bool adjustable = shown || isVarious();
    const bool withDelegate = delegate_ != nullptr;
    menu.clear();
    const auto add = [&](const QString& title, bool enabled, auto slot,
                         const QKeySequence& key = {}) {
        QAction* action = menu.addAction(title);
        action->setEnabled(enabled);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    // Add needs editing and a delegate; Paste also needs clipboard content that canPasteCover
    // accepts.
    add(tr("Add"), editable_ && withDelegate, [this] {
        if (delegate_)
            delegate_->addCover();
    });
    add(tr("Remove"), adjustable, [this] {
        if (delegate_)
            delegate_->removeCover();
    });
    add(tr("Save to File..."), shown, [this] {
        if (isCoverShown())
            delegate_->saveCoverToFile();
    });
    menu.addSeparator();
    add(tr("Adjust..."), adjustable, [this] {
        if (isCoverShown() || isVarious())
            delegate_->adjustCover();
    });
    menu.addSeparator();
    add(
        tr("Cut"), shown, [this] { cut(); }, QKeySequence::Cut);
    add(
        tr("Copy"), shown, [this] { copy(); }, QKeySequence::Copy);
    add(
        tr("Paste"), editable_ && withDelegate && canPaste(), [this] { paste(); },
        QKeySequence::Paste);
    menu.addSeparator();

    QMenu* types = menu.addMenu(tr("Set Type"));
    types->setEnabled(adjustable);
    types->menuAction()->setEnabled(adjustable);
    // Only raw type values 0 through 20 map to a checked item. For example, a cover of type 3
    // checks the item whose raw value is 3, while type 25 leaves every item unchecked.
    std::optional<VLCoverType> current;
    if (shown) {
        const int index = delegate_->currentCoverIndex();
        const auto& covers = delegate_->currentCovers();
        if (index >= 0 && std::size_t(index) < covers.size() &&
            covers[std::size_t(index)].Type() <= 20)
            current = coverTypeFromRawValue(std::int64_t(covers[std::size_t(index)].Type()));
    }
    for (VLCoverType type : allCoverTypes()) {
        QAction* item = types->addAction(coverTypeDisplayName(type));
        item->setEnabled(adjustable);
        item->setCheckable(true);
        item->setChecked(current == type);
        item->setData(rawValue(type));
        connect(item, &QAction::triggered, this, [this, type] {
            if (isCoverShown() || isVarious())
                delegate_->setCoverType(type);
        });
    }
    add(tr("Set Description..."), adjustable, [this] {
        if (isCoverShown() || isVarious())
            delegate_->setCoverDescription();
    });
}

// Copy must run before remove: removing first changes or clears the shown cover, and the copy
// would then take the wrong cover or nothing.
void VLCoverView::cut() {
    if (!isCoverShown())
        return;
    delegate_->copyCover();
    delegate_->removeCover();
}

void VLCoverView::copy() {
    if (isCoverShown())
        delegate_->copyCover();
}

void VLCoverView::deleteCover() {
    if (delegate_)
        delegate_->removeCover();
}

void VLCoverView::paste() {
    if (delegate_ == nullptr)
        return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // A cover record on the clipboard can hold several covers, and each one is added with its own
    // addCoverPasted call.
    switch (coverPasteKind(mime)) {
        case VLCoverPasteKind::none:
            return;
        case VLCoverPasteKind::coverRecord:
            for (const VLCoverPasteboardData& record :
                 decodeCoverRecords(mime->data(coverPasteboardType())))
                delegate_->addCoverPasted(record);
            return;
        case VLCoverPasteKind::fileURL: {
            // A file on the clipboard that cannot be read is passed over without a message.
            const std::optional<QString> path = pastedLocalFile(mime);
            if (!path)
                return;
            QFile file(*path);
            if (!file.open(QIODevice::ReadOnly))
                return;
            const QByteArray bytes = file.readAll();
            if (file.error() == QFileDevice::NoError && vlimage::isDecodableImage(bytes))
                delegate_->addCoverData(bytes, QFileInfo(*path).suffix());
            return;
        }
        case VLCoverPasteKind::tiff:
            // TIFF is handed over as a decoded image. PNG keeps its original bytes, passed with
            // the extension "png".
            if (const auto image = vlimage::decodeImage(mime->data(QStringLiteral("image/tiff"))))
                delegate_->addCoverImage(*image);
            return;
        case VLCoverPasteKind::png: {
            const QByteArray bytes = mime->data(QStringLiteral("image/png"));
            if (vlimage::isDecodableImage(bytes))
                delegate_->addCoverData(bytes, QStringLiteral("png"));
            return;
        }
    }
}

// Unlike a pasted file, a dropped file that cannot be opened or read produces an error naming the
// path and the reason. Readable bytes that do not decode are skipped silently.
void VLCoverView::loadImageFile(const QString& path) {
    if (delegate_ == nullptr)
        return;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        delegate_->presentCoverError(
            tr("The file \"%1\" could not be read: %2").arg(path, file.errorString()));
        return;
    }
    if (vlimage::isDecodableImage(bytes))
        delegate_->addCoverData(bytes, QFileInfo(path).suffix());
}

// Each local file URL is loaded and non-local URLs are skipped. Image data is used only when no
// local file was taken. A local file that then fails to load still counts as handled.
bool VLCoverView::dropMimeData(const QMimeData* mime) {
    if (delegate_ == nullptr || mime == nullptr)
        return false;
    bool handled = false;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        loadImageFile(url.toLocalFile());
        handled = true;
    }
    if (!handled && mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull()) {
            delegate_->addCoverImage(image);
            handled = true;
        }
    }
    return handled;
}

// Returns null without an error when no cover is shown or it has no payload. When the file write
// fails, write can fill `error`. The caller owns the returned QMimeData.
QMimeData* VLCoverView::makeDraggingData(QString* error) const {
    if (!isCoverShown())
        return nullptr;
    const std::optional<QByteArray> data = delegate_->currentCoverData();
    if (!data)
        return nullptr;
    const auto& cover = delegate_->currentCovers()[std::size_t(delegate_->currentCoverIndex())];
    // The extension comes from the cover's MIME type together with its bytes; an absent MIME type
    // is passed as an empty string.
    const QString extension =
        vlimage::coverFileExtension(QString::fromStdString(cover.Mimetype().value_or("")), *data);
    const std::optional<QString> path = VLCoverDragFiles::shared().write(
        *data, delegate_->coverFileBaseName() + u'.' + extension, error);
    if (!path)
        return nullptr;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(*path)});
    return mime;
}

void VLCoverView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (highlighted_) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        // Inset by 1 px on the top and left and 2 px on the bottom and right, so the 3 px
        // highlight pen stays inside the widget.
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
    if (image_.isNull())
        return;
    // Fits the image into the widget, keeping its aspect ratio, and centres it. For example, a
    // 500×250 image in a 200×200 view is drawn 200×100 at (0, 50).
    const QSize target = image_.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect area((width() - target.width()) / 2, (height() - target.height()) / 2,
                     target.width(), target.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, image_);
}

void VLCoverView::keyPressEvent(QKeyEvent* event) {
    if (delegate_ != nullptr) {
        // Backspace goes straight to removeCover without checking for a shown cover, so with
        // differing covers it still reaches the delegate.
        if (event->key() == Qt::Key_Backspace) {
            delegate_->removeCover();
            return;
        }
        const int index = delegate_->currentCoverIndex();
        const int count = int(delegate_->currentCovers().size());
        // Left moves only from index 1 or above, and Right only while a next cover exists: with 3
        // covers at index 2, Right does nothing. After changing the index, the delegate redraws
        // and then updates the buttons.
        if (event->key() == Qt::Key_Left && index >= 1 && count > 0) {
            delegate_->setCurrentCoverIndex(index - 1);
            delegate_->showCurrentCover();
            delegate_->updateCoverButtons();
            return;
        }
        if (event->key() == Qt::Key_Right && index != -1 && index + 1 < count) {
            delegate_->setCurrentCoverIndex(index + 1);
            delegate_->showCurrentCover();
            delegate_->updateCoverButtons();
            return;
        }
        if (event->key() == Qt::Key_Space && isCoverShown()) {
            delegate_->quickLookPreviewItems();
            return;
        }
        if (event->matches(QKeySequence::Copy) && isCoverShown()) {
            copy();
            return;
        }
        if (event->matches(QKeySequence::Cut) && isCoverShown()) {
            cut();
            return;
        }
        if (event->matches(QKeySequence::Paste) && editable_ && canPaste()) {
            paste();
            return;
        }
        if (event->matches(QKeySequence::Delete) && isCoverShown()) {
            deleteCover();
            return;
        }
    }
    // Keys not handled here, and all keys when there is no delegate, go to QWidget.
    QWidget::keyPressEvent(event);
}

void VLCoverView::mousePressEvent(QMouseEvent* event) {
    mouseDownLocation_ = event->position();
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::MouseFocusReason);
}

void VLCoverView::mouseDoubleClickEvent(QMouseEvent* event) {
    mouseDownLocation_ = event->position();
    if (delegate_ == nullptr || !editable_)
        return;
    // Double-clicking an empty view adds a cover only when the files share their covers; with
    // differing covers it does nothing. A shown cover is previewed instead.
    if (!isCoverShown()) {
        if (delegate_->mergeCovers())
            delegate_->addCover();
    } else {
        delegate_->quickLookPreviewItems();
    }
}

void VLCoverView::mouseMoveEvent(QMouseEvent* event) {
    // A drag needs the left button held, a recorded press point and a shown cover. It starts once
    // the straight-line distance from the press reaches 3 px.
    if (!(event->buttons() & Qt::LeftButton) || !mouseDownLocation_ || !isCoverShown())
        return;
    const QPointF distance = event->position() - *mouseDownLocation_;
    if (std::hypot(distance.x(), distance.y()) < kDragThreshold)
        return;
    startDrag();
}

void VLCoverView::startDrag() {
    QString error;
    QMimeData* mime = makeDraggingData(&error);
    if (mime == nullptr) {
        if (!error.isEmpty() && delegate_)
            delegate_->presentCoverError(error);
        return;
    }
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    // The drag icon grows with the logarithm of the image size: a 1000 px side gives 30 × 3 = 90
    // px. Clamping to 2 keeps the size positive, at least about 9 px.
    const QSizeF target(30 * std::log10(std::max(image_.width(), 2)),
                        30 * std::log10(std::max(image_.height(), 2)));
    if (const auto icon = vlimage::scaledToFill(image_, target)) {
        drag->setPixmap(QPixmap::fromImage(*icon));
        drag->setHotSpot(QPoint(icon->width() / 2, icon->height() / 2));
    }
    // exec blocks until the drag ends, so isDragging_ stays true for every drag event the view
    // receives from its own drag.
    isDragging_ = true;
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    isDragging_ = false;
}

void VLCoverView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    updateMenu(menu);
    menu.exec(event->globalPos());
    // Focus returns to the view after the modal menu closes, so the keyboard shortcuts act on it
    // again.
    setFocus(Qt::OtherFocusReason);
}

void VLCoverView::dragEnterEvent(QDragEnterEvent* event) {
    // The view's own cover is never dropped back onto it.
    const QMimeData* mime = event->mimeData();
    // Only drags that allow copying and carry URLs or an image are accepted, and only while
    // editing with a delegate. The highlight mirrors that decision.
    const bool acceptable = !isDragging_ && editable_ && delegate_ != nullptr &&
                            (event->possibleActions() & Qt::CopyAction) &&
                            (mime->hasUrls() || mime->hasImage());
    if (acceptable) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    setHighlighted(acceptable);
}

void VLCoverView::dragLeaveEvent(QDragLeaveEvent*) {
    setHighlighted(false);
}

void VLCoverView::dropEvent(QDropEvent* event) {
    setHighlighted(false);
    // Checked again at the drop, because the state can change after the drag entered. A drop that
    // adds nothing is ignored.
    if (isDragging_ || !editable_) {
        event->ignore();
        return;
    }
    if (dropMimeData(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VLCoverView::changeEvent(QEvent* event) {
    // Only the placeholder is redrawn when the palette or style changes, so it follows a switch
    // between light and dark; a shown cover is left as it is.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) &&
        !isCoverShown())
        showNoCoverImage();
    QWidget::changeEvent(event);
}

void VLCoverView::setHighlighted(bool highlighted) {
    // Repaints only when the highlight actually changes, since drag-enter sets it on every entry.
    if (highlighted_ != highlighted) {
        highlighted_ = highlighted;
        update();
    }
}
