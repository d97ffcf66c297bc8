// The two small buttons inside a token field: the history button (an arrow pointing down) and
// the fields button (a plus sign). Both are 16-point images without a border that never take
// the focus, so the field keeps its caret while a menu opens, and show the arrow cursor.
#pragma once

#include <QAbstractButton>

class VLTokenFieldButton : public QAbstractButton {
    Q_OBJECT

public:
    QSize sizeHint() const override;

protected:
    explicit VLTokenFieldButton(const QString& accessibleName, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    // Draws the button's sign in the 16-point square at the origin.
    virtual void drawSign(QPainter& painter) const = 0;
};

class VLTokenFieldDropDownButton : public VLTokenFieldButton {
    Q_OBJECT

public:
    static VLTokenFieldDropDownButton* make(QWidget* parent = nullptr);

protected:
    using VLTokenFieldButton::VLTokenFieldButton;
    void drawSign(QPainter& painter) const override;
};

class VLTokenFieldFieldsMenuButton : public VLTokenFieldButton {
    Q_OBJECT

public:
    static VLTokenFieldFieldsMenuButton* make(QWidget* parent = nullptr);

protected:
    using VLTokenFieldButton::VLTokenFieldButton;
    void drawSign(QPainter& painter) const override;
};
