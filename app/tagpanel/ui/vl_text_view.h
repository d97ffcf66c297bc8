// The control of a multi-line tag-panel row: plain text in which Return starts a new line and Tab
// moves on to the next control.
#pragma once

#include <QPlainTextEdit>

class VLTextView : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit VLTextView(QWidget* parent = nullptr);
};
