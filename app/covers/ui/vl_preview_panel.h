// The program's one preview window (in place of a system preview panel): a cover shown from its
// bytes, or audio files one at a time, each with its first cover, name, codec and length. Space,
// in the views that open it, toggles it. It never takes the keyboard focus, so the list it
// previews keeps moving with the arrow keys while it is shown.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include "bridge/cvl_metadata.h"

class QLabel;
class QToolButton;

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
    // Shows one file: its first cover (or none) with its name, codec and length.
    void showAudioFile(const CVLMetaData& meta, const CVLMetaDataStore& store);
    // Shows the files one at a time, starting with the one at `current` (the first when out of
    // range); with more than one, the previous and next buttons page through them. The store
    // holds their covers and must outlive them: the files are let go when the window hides.
    void showAudioFiles(std::vector<CVLMetaData> records, const CVLMetaDataStore& store,
                        std::size_t current = 0);
    // Shows the file at `index` of those given last; an index out of range changes nothing.
    void showItem(std::size_t index);
    void showPreviousItem();
    void showNextItem();
    // Hides a visible window; shows a hidden one in front, leaving the focus where it is.
    void toggle();

    std::size_t itemCount() const { return records_.size(); }
    std::size_t currentItem() const { return current_; }
    const QImage& shownImage() const { return image_; }
    QString informationText() const;
    // "2 of 3" while several files are shown; empty otherwise.
    QString positionText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setImage(const QImage& image);
    void showRecord(const CVLMetaData& meta);
    void updatePaging();

    QLabel* imageLabel_ = nullptr;
    QLabel* informationLabel_ = nullptr;
    QToolButton* previousButton_ = nullptr;
    QToolButton* nextButton_ = nullptr;
    QLabel* positionLabel_ = nullptr;
    QWidget* pagingBar_ = nullptr;
    QImage image_;
    // The window that was active when this one showed; it gets the activation back.
    QPointer<QWidget> activationOwner_;
    std::vector<CVLMetaData> records_;
    const CVLMetaDataStore* store_ = nullptr;
    std::size_t current_ = 0;
};
