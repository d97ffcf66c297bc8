// The program's one preview window (in place of a system preview panel): a cover shown from its
// bytes, or an audio file's first cover with the file's name, codec and length. Space, in the
// window or in the views that open it, toggles it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

#include "bridge/cvl_metadata.h"

class QLabel;

class VLPreviewPanel : public QWidget {
    Q_OBJECT

public:
    // The shared window, made on first use and deleted with the application.
    static VLPreviewPanel& shared();
    // Whether the shared window exists and is visible, without making it.
    static bool sharedIsVisible();

    explicit VLPreviewPanel(QWidget* parent = nullptr);

    // Shows the picture the bytes hold (nothing when they do not decode), titled `title`.
    void showCover(const QByteArray& bytes, const QString& title);
    // Shows the file's first cover (or none) with its name, codec and length.
    void showAudioFile(const CVLMetaData& meta, const CVLMetaDataStore& store);
    // Hides a visible window; brings a hidden one to the front.
    void toggle();

    const QImage& shownImage() const { return image_; }
    QString informationText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setImage(const QImage& image);

    QLabel* imageLabel_ = nullptr;
    QLabel* informationLabel_ = nullptr;
    QImage image_;
};
