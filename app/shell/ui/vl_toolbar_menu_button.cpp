#include "shell/ui/vl_toolbar_menu_button.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>

namespace {

// Shows its action like a default action would, except for the enabled state: a disabled
// action greys and stops only the main part, while the arrow keeps opening the menu (the
// menu's items have their own states).
class ToolbarMenuButton final : public QToolButton {
public:
    ToolbarMenuButton(QAction* action, QMenu* menu, QWidget* parent)
        : QToolButton(parent), action_(action) {
        setMenu(menu);
        setPopupMode(QToolButton::MenuButtonPopup);
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        followAction();
        connect(action, &QAction::changed, this, &ToolbarMenuButton::followAction);
        connect(this, &QToolButton::clicked, this, [this] {
            if (mainPartEnabled())
                action_->trigger();
        });
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // A press on the disabled main part is taken and does nothing: no sunken look, no click.
        if (!mainPartEnabled() && !arrowRect().contains(event->position().toPoint())) {
            event->accept();
            return;
        }
        QToolButton::mousePressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override {
        if (mainPartEnabled()) {
            QToolButton::paintEvent(event);
            return;
        }
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        const QRect arrow = arrowRect();
        // The main part as a disabled button, the arrow beside it as the live one it is.
        QStyleOptionToolButton mainPart = option;
        mainPart.state &= ~(QStyle::State_Enabled | QStyle::State_MouseOver | QStyle::State_Sunken |
                            QStyle::State_On | QStyle::State_HasFocus);
        mainPart.activeSubControls = QStyle::SC_None;
        painter.setClipRegion(QRegion(rect()).subtracted(arrow));
        painter.drawComplexControl(QStyle::CC_ToolButton, mainPart);
        painter.setClipRect(arrow);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }

private:
    bool mainPartEnabled() const { return action_ && action_->isEnabled(); }

    QRect arrowRect() const {
        QStyleOptionToolButton option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu,
                                       this);
    }

    void followAction() {
        if (!action_)
            return;
        setIcon(action_->icon());
        setText(action_->text());
        setToolTip(action_->toolTip());
        setStatusTip(action_->statusTip());
        setWhatsThis(action_->whatsThis());
        update();
    }

    QPointer<QAction> action_;
};

}  // namespace

QToolButton* makeToolbarMenuButton(QAction* action, QMenu* menu, QWidget* parent) {
    auto* button = new ToolbarMenuButton(action, menu, parent);
    button->setAccessibleName(action->text());
    return button;
}
