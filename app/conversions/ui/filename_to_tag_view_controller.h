// The content of the Filename to Tag dialog: one format string that says how the names of the
// target files are built from tag fields ("%track% - %title%", "%artist%/%album%/%track%
// %title%"). While the user types, the name of the first target file is parsed with it and the
// preview shows the fields and values that come out; Convert is enabled while at least one field
// does. Convert stores the format string and its history and hands the format string to the
// dialog delegate; the view never writes tags and never changes the model.
//
// The view sits in a dialog window (FilenameToTagWindow): Convert ends the window's modal loop
// with 1, Cancel with 0.
#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "bridge/cvl_metadata.h"
#include "conversions/vl_token_field_delegate.h"

class Preferences;
class QLabel;
class QPushButton;
class VLTokenField;

// The receiver of the chosen format string (the window controller); a QObject that implements
// this.
class FilenameToTagDialogDelegate {
public:
    virtual ~FilenameToTagDialogDelegate() = default;
    virtual void setFormatString(const std::optional<QString>& formatString) = 0;
};

class FilenameToTagViewController : public QWidget, public VLTokenFieldEditingDelegate {
    Q_OBJECT

public:
    // `meta` is the first target file's record; the delegate is held weakly. Builds the view and
    // restores the last format string with its preview.
    FilenameToTagViewController(CVLMetaData meta, QObject* dialogDelegate, Preferences& preferences,
                                QWidget* parent = nullptr);
    ~FilenameToTagViewController() override;

    QLabel* formatLabel() const { return formatLabel_; }
    VLTokenField* tokenField() const { return tokenField_; }
    QLabel* previewLabel() const { return previewLabel_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* convertButton() const { return convertButton_; }

    void convert();
    void cancel();
    // The token field's text changed: refresh the preview and Convert.
    void controlTextDidChange() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void viewDidLoad();
    // Ends the hosting dialog's modal loop with the response, or closes the window.
    void closeWindow(int response);

    QPointer<QObject> dialogDelegate_;
    QLabel* formatLabel_ = nullptr;
    VLTokenField* tokenField_ = nullptr;
    QLabel* previewLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* convertButton_ = nullptr;
    Preferences& preferences_;
    VLTokenFieldDelegate tokenFieldDelegateOwner_;
    CVLMetaData meta_;
};
