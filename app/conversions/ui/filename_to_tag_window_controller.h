// The window of the Filename to Tag dialog and its controller. The controller makes the window
// (titled "Filename to Tag", closable and resizable) with a FilenameToTagViewController as its
// content, receives the chosen format string as the view's dialog delegate, and runs the window
// modally: 1 after Convert, 0 after Cancel, Escape or closing the window.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <optional>

#include "bridge/cvl_metadata.h"
#include "conversions/ui/filename_to_tag_view_controller.h"

class Preferences;

// The dialog window; closing it in any way ends its modal loop with 0.
class FilenameToTagWindow : public QDialog {
    Q_OBJECT

public:
    explicit FilenameToTagWindow(QWidget* parent = nullptr);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
};

class FilenameToTagWindowController : public QObject, public FilenameToTagDialogDelegate {
    Q_OBJECT

public:
    // `meta` is the first target file's record.
    FilenameToTagWindowController(CVLMetaData meta, Preferences& preferences,
                                  QWidget* parent = nullptr);
    ~FilenameToTagWindowController() override;

    FilenameToTagWindow* window() const { return window_; }
    FilenameToTagViewController* contentViewController() const { return content_; }

    int runModal();
    // The format string chosen with Convert; none before, and after Cancel.
    const std::optional<QString>& formatString() const { return formatString_; }
    void setFormatString(const std::optional<QString>& formatString) override {
        formatString_ = formatString;
    }

private:
    QPointer<FilenameToTagWindow> window_;
    FilenameToTagViewController* content_ = nullptr;
    std::optional<QString> formatString_;
};
