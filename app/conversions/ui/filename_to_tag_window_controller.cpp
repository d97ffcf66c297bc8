/*
 * Hosts the Filename to Tag view in a modal dialog and gives the user's choice as the return value
 * of runModal. Convert yields 1, while Escape, the close button and Cancel all yield 0.
 */
#include "conversions/ui/filename_to_tag_window_controller.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "conversions/ui/vl_conversion_dialog.h"

FilenameToTagWindow::FilenameToTagWindow(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowSystemMenuHint);
    setSizeGripEnabled(true);
    setWindowTitle(tr("Filename to Tag"));
}

void FilenameToTagWindow::reject() {
    done(vlconversiondialog::cancelResponse);
}

void FilenameToTagWindow::closeEvent(QCloseEvent* event) {
    // Closing a visible window ends its modal loop as a cancel. A hidden window has already
    // returned its response.
    if (isVisible())
        done(vlconversiondialog::cancelResponse);
    event->accept();
}

FilenameToTagWindowController::FilenameToTagWindowController(CVLMetaData meta,
                                                             Preferences& preferences,
                                                             QWidget* parent)
    : window_(new FilenameToTagWindow(parent)) {
    // The view is a child of the window, so deleting the window in the destructor also deletes the
    // view.
    content_ = new FilenameToTagViewController(std::move(meta), this, preferences, window_);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
}

FilenameToTagWindowController::~FilenameToTagWindowController() {
    delete window_;
}

int FilenameToTagWindowController::runModal() {
    return window_->exec();
}
