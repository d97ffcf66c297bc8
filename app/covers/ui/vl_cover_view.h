// The image view of the tag panel's cover section. It shows the image the section gives it and
// turns the user's gestures into cover commands of its delegate: a context menu, Cut, Copy, Paste
// and Delete, keys, a double click, dragging the cover out as a file, and dropping image files or
// images onto it. It keeps no cover data of its own.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "bridge/cvl_metadata.h"
#include "covers/vl_cover_pasteboard.h"
#include "settings/vl_cover_type.h"

class QMenu;
class QMimeData;

// What the view reads of the section and asks it to do.
class VLCoverViewDelegate {
public:
    virtual ~VLCoverViewDelegate() = default;

    // Position of the shown cover in currentCovers(), -1 when none is shown.
    virtual int currentCoverIndex() const = 0;
    virtual void setCurrentCoverIndex(int index) = 0;
    virtual const std::vector<CVLMetaDataCover>& currentCovers() const = 0;
    // False while the selected files carry differing covers ("Various covers").
    virtual bool mergeCovers() const = 0;
    // The payload bytes of the shown cover; none when no cover is shown or the store lacks it.
    virtual std::optional<QByteArray> currentCoverData() const = 0;

    virtual void addCover() = 0;
    virtual void removeCover() = 0;
    virtual void saveCoverToFile() = 0;
    virtual void adjustCover() = 0;
    virtual void setCoverType(VLCoverType type) = 0;
    virtual void setCoverDescription() = 0;
    virtual void copyCover() = 0;
    virtual void addCoverImage(const QImage& image) = 0;
    virtual void addCoverData(const QByteArray& data, const QString& fileExtension) = 0;
    virtual void addCoverPasted(const VLCoverPasteboardData& record) = 0;
    virtual void showCurrentCover() = 0;
    virtual void updateCoverButtons() = 0;
    // Shows the preview of the shown cover, or hides it when it is visible.
    virtual void quickLookPreviewItems() = 0;
    // Presents an error of the view's own work (reading a dropped file).
    virtual void presentCoverError(const QString& message) = 0;
    // The base of the names of files made from covers ("CoverFileName", guarded).
    virtual QString coverFileBaseName() const = 0;
};

class VLCoverView : public QWidget {
    Q_OBJECT

public:
    explicit VLCoverView(QWidget* parent = nullptr);

    void setDelegate(VLCoverViewDelegate* delegate) { delegate_ = delegate; }
    VLCoverViewDelegate* delegate() const { return delegate_; }

    // The image drawn, scaled proportionally into the square; null shows nothing.
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    // Shows our no-cover image matching the palette (dark or light).
    void showNoCoverImage();
    bool isShowingNoCoverImage() const { return showingNoCover_; }

    void setEditable(bool editable) { editable_ = editable; }
    bool isEditable() const { return editable_; }

    // A cover is shown: a delegate with an index other than -1.
    bool isCoverShown() const;
    // Differing covers: a delegate whose mergeCovers() is false.
    bool isVarious() const;
    // Whether Paste can add something from the clipboard now.
    static bool canPaste();

    // Fills the menu with the context menu's items for the section's current state.
    void updateMenu(QMenu& menu);

    // The Edit commands, as the context menu and the keys run them.
    void cut();
    void copy();
    void paste();
    void deleteCover();

    // Adds the dropped data; answers whether anything was taken.
    bool dropMimeData(const QMimeData* mime);
    // Reads a dropped file: an error is presented, image bytes are added, anything else is
    // ignored.
    void loadImageFile(const QString& path);

    // The data a drag of the shown cover carries: the URL of a copy of the payload written as
    // "<CoverFileName>.<ext>" into the private drag folder. Null when nothing can be dragged.
    QMimeData* makeDraggingData(QString* error = nullptr) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }
    QSize sizeHint() const override { return QSize(200, 200); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startDrag();
    void setHighlighted(bool highlighted);

    VLCoverViewDelegate* delegate_ = nullptr;
    QImage image_;
    bool showingNoCover_ = false;
    bool editable_ = false;
    bool highlighted_ = false;
    bool isDragging_ = false;
    std::optional<QPointF> mouseDownLocation_;
};

// Our no-cover artwork for a dark or a light palette.
QImage noCoverImage(bool dark);
// Whether the palette is a dark one (its window colour is darker than mid-grey).
bool isDarkPalette(const QPalette& palette);
