/*
 * Provides one tool window that shows an image, and for audio files a line of file information.
 * shared() makes the window on first use and holds it in a QPointer, so sharedIsVisible can ask
 * about it without making one. Both show methods go through setImage, which keeps the unscaled
 * image for shownImage and displays a copy fitted into 512×512. showAudioFile fills the
 * information label, while showCover clears and hides it. toggle and the Space and Escape keys
 * show and hide the window.
 */
#include "shell/vl_preview_panel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "covers/vl_image_utilities.h"
#include "model/vl_bridge_qt.h"

namespace {

// The QPointer turns null once the window is deleted, so shared() makes a fresh one on its next
// call.
QPointer<VLPreviewPanel>& sharedPanel() {
    static QPointer<VLPreviewPanel> panel;
    return panel;
}

// Each new window registers this routine again; once the first run has deleted the window, later
// runs find a null pointer and delete nothing.
void deleteSharedPanel() {
    delete sharedPanel().data();
}

// Negative lengths count as 0. Below an hour, minutes are unpadded: 75 gives "1:15". From an hour
// on, minutes wrap at 60 and take two digits: 3725 gives "1:02:05".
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
    if (panel.isNull()) {
        panel = new VLPreviewPanel;
        qAddPostRoutine(deleteSharedPanel);
    }
    return *panel;
}

bool VLPreviewPanel::sharedIsVisible() {
    return !sharedPanel().isNull() && sharedPanel()->isVisible();
}

// Qt::Tool makes this a tool window. The image label's stretch of 1 gives it all spare height, and
// its 256×256 minimum keeps the image area from collapsing.
VLPreviewPanel::VLPreviewPanel(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle(tr("Preview"));
    setAccessibleName(tr("Preview"));
    imageLabel_ = new QLabel(this);
    imageLabel_->setAlignment(Qt::AlignCenter);
    imageLabel_->setMinimumSize(256, 256);
    imageLabel_->setAccessibleName(tr("Preview image"));
    informationLabel_ = new QLabel(this);
    informationLabel_->setAlignment(Qt::AlignCenter);
    informationLabel_->setWordWrap(true);
    informationLabel_->setAccessibleName(tr("File information"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(imageLabel_, 1);
    layout->addWidget(informationLabel_);
}

// The unscaled image is kept for shownImage, and a null one is kept as well. Images are only ever
// scaled down, never up: 1024×768 shows at 512×384, while 300×300 stays as it is.
void VLPreviewPanel::setImage(const QImage& image) {
    image_ = image;
    if (image.isNull()) {
        imageLabel_->setPixmap(QPixmap());
        imageLabel_->setText(tr("No cover"));
        return;
    }
    const QSize room(512, 512);
    const QImage fitted = image.width() > room.width() || image.height() > room.height()
                              ? image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image;
    imageLabel_->setPixmap(QPixmap::fromImage(fitted));
}

// Bytes that fail to decode give a null image, so "No cover" is shown. The information label is
// cleared and hidden, leaving only the image.
void VLPreviewPanel::showCover(const QByteArray& bytes, const QString& title) {
    setImage(vlimage::decodeImage(bytes).value_or(QImage()));
    setWindowTitle(title);
    informationLabel_->clear();
    informationLabel_->setVisible(false);
}

// Only the first cover is looked up, by its MD5, in the store. If there is no cover, no MD5, no
// stored data or undecodable bytes, the image stays null and "No cover" is shown. The text reads
// the name, then "codec, length" on a second line.
void VLPreviewPanel::showAudioFile(const CVLMetaData& meta, const CVLMetaDataStore& store) {
    QImage image;
    if (meta.metaGetCoverCount() > 0) {
        const std::optional<std::string> md5 = meta.metaGetCover(0).MD5();
        if (md5) {
            if (const auto payload = store.CoverData(*md5)) {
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
    informationLabel_->setText(
        QStringLiteral("%1\n%2, %3").arg(name, codec, lengthText(meta.infoGetLength())));
    informationLabel_->setVisible(true);
}

QString VLPreviewPanel::informationText() const {
    return informationLabel_->text();
}

// A window being shown is raised and activated so that it comes to the front.
void VLPreviewPanel::toggle() {
    if (isVisible()) {
        hide();
        return;
    }
    show();
    raise();
    activateWindow();
}

// Space and Escape hide the window; every other key goes on to QWidget's handling.
void VLPreviewPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}
