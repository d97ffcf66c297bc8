// The plain text label of views built in code: the system font, no frame and no background, no
// selection or editing, and a text too long for its width shortened in the middle ("Begin…End").
#pragma once

#include <QLabel>

class Label : public QLabel {
    Q_OBJECT

public:
    explicit Label(QWidget* parent = nullptr);
    explicit Label(const QString& text, QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString displayedText() const;

    // Narrow enough to shrink below its text; the text is then elided.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
