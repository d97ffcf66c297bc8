// The export save panel's accessory: the format string of one export line in a token field with
// its history and fields menus, and a preview of the line for the first exported file (numbered
// 1 of all). Every change that evaluates tells the command the format and the history to store;
// a format with an error shows the error in the preview and tells nothing, so the command keeps
// the last format that evaluated.
#pragma once

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "bridge/cvl_metadata.h"
#include "conversions/vl_token_field_delegate.h"

class QLabel;
class Preferences;
class VLTokenField;

class ExportAccessoryView : public QWidget, public VLTokenFieldEditingDelegate {
    Q_OBJECT

public:
    using Callback = std::function<void(const QString& format, const QStringList& history)>;

    explicit ExportAccessoryView(Preferences& preferences, QWidget* parent = nullptr);
    ~ExportAccessoryView() override;

    VLTokenField* tokenField() const { return tokenField_; }
    QLabel* previewLabel() const { return previewLabel_; }
    const QString& format() const { return format_; }

    void setCallback(Callback callback) { callback_ = std::move(callback); }

    // Prepares the view once, before the panel runs: the token field with `history`, its buttons
    // and menus (information fields and functions on), the format in it, the preview shown and
    // the callback told the initial format at once; the caret goes to the end.
    void configure(const QString& format, const QStringList& history,
                   std::int64_t selectedFilesCount, const CVLMetaData& meta);

    // The token field's text changed: recompute the format, the preview and tell the callback.
    void controlTextDidChange() override;

private:
    Preferences& preferences_;
    VLTokenField* tokenField_;
    QLabel* previewLabel_;
    Callback callback_ = [](const QString&, const QStringList&) {};
    VLTokenFieldDelegate tokenFieldDelegateOwner_;
    QString format_;
    CVLMetaData meta_;
    std::int64_t selectedFilesCount_ = 0;
};
