/*
 * Runs the preferences window: a fixed toolbar of five checkable items above a content area that
 * shows one pane at a time. Panes are registered as factories by identifier and made on first
 * selection by paneController. selectPane swaps them in the content layout, sizes the window to
 * the incoming pane and sets focus, while checkSelectedItem keeps the checked item and the
 * toolbar's single Tab stop on the shown pane. The show and hide handlers use selectedIdentifier_
 * and isShown_ to tell the current pane it appears or disappears.
 */
#include "preferences/ui/vl_preferences_window.h"

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QShowEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "preferences/ui/vl_preference_pane.h"
#include "preferences/vl_preference_pane_identifiers.h"

namespace {

// The standard icon of each pane where the icon theme has none.
QStyle::StandardPixmap fallbackIcon(const QString& identifier) {
    // Any identifier outside these four gets the save icon.
    if (identifier == QLatin1String(preferencesGeneralIdentifier))
        return QStyle::SP_FileDialogDetailedView;
    if (identifier == QLatin1String(preferencesTagTypesIdentifier))
        return QStyle::SP_FileIcon;
    if (identifier == QLatin1String(preferencesFileListIdentifier))
        return QStyle::SP_FileDialogListView;
    if (identifier == QLatin1String(preferencesTagPanelIdentifier))
        return QStyle::SP_FileDialogInfoView;
    return QStyle::SP_DialogSaveButton;
}

// The first control of the pane that Tab reaches, so the keyboard and a screen reader land on
// something named rather than on the pane's container.
QWidget* firstTabStop(QWidget* pane) {
    // Walks the focus chain from the widget after the pane until it comes round to the pane again,
    // keeping only descendants that Tab reaches, that are enabled and not hidden within the pane;
    // with none found the caller focuses the pane itself.
    for (QWidget* widget = pane->nextInFocusChain(); widget != pane;
         widget = widget->nextInFocusChain()) {
        if (pane->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) &&
            widget->isEnabled() && widget->isVisibleTo(pane))
            return widget;
    }
    return nullptr;
}

}  // namespace

QList<PreferencesWindowController::PreferencesToolbarItem>
PreferencesWindowController::makeToolbarItems() {
    // The toolbar order follows this list, whose first five identifiers are read by position.
    const QStringList& identifiers = preferencesPaneIdentifiers();
    return {
        {identifiers[0], tr("General"), QStringLiteral("preferences-system")},
        {identifiers[1], tr("Tag Types"), QStringLiteral("edit-copy")},
        {identifiers[2], tr("File List"), QStringLiteral("view-list-details")},
        {identifiers[3], tr("Tag Panel"), QStringLiteral("view-split-left-right")},
        {identifiers[4], tr("Export"), QStringLiteral("audio-x-generic")},
    };
}

PreferencesWindowController::PreferencesWindowController(QWidget* parent)
    : QMainWindow(parent), toolbarItems_(makeToolbarItems()), content_(new QWidget(this)) {
    setObjectName(QStringLiteral("Preferences"));
    auto* contentLayout = new QVBoxLayout(content_);
    // No margins or spacing, so the content area's height is exactly the pane's.
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    setCentralWidget(content_);
    setUpToolbar();
    // Escape arrives as a key the focused control leaves alone (keyPressEvent); Ctrl+W is the
    // desktop's close key, a shortcut of the whole window.
    auto* closeAction = new QAction(this);
    closeAction->setObjectName(QStringLiteral("closePreferences"));
    closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // WindowShortcut lets Ctrl+W work wherever focus is inside this window.
    closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(closeAction, &QAction::triggered, this, &PreferencesWindowController::cancel);
    addAction(closeAction);
    // Only the width is set here; the height follows each pane swap in resizeWindowToFit.
    resize(windowWidth, height());
}

PreferencesWindowController::~PreferencesWindowController() = default;

void PreferencesWindowController::setUpToolbar() {
    toolbar_ = addToolBar(tr("Preferences"));
    toolbar_->setObjectName(QStringLiteral("preferencesToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->toggleViewAction()->setEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);  // no hiding or customising the toolbar
    toolbarGroup_ = new QActionGroup(this);
    // Exclusive, so checking one item unchecks the one checked before.
    toolbarGroup_->setExclusive(true);
    for (const PreferencesToolbarItem& item : toolbarItems_) {
        QIcon icon = QIcon::fromTheme(item.iconName);
        if (icon.isNull())
            icon = style()->standardIcon(fallbackIcon(item.identifier));
        auto* action = new QAction(icon, item.name, toolbarGroup_);
        // The object name is the pane identifier; toolbarAction and checkSelectedItem find items
        // by it.
        action->setObjectName(item.identifier);
        action->setCheckable(true);
        const QString identifier = item.identifier;
        // The item acts on its new state however it changes: a click, the keyboard, or a screen
        // reader's Toggle action, which checks the button without clicking it.
        connect(action, &QAction::toggled, this, [this, identifier](bool checked) {
            if (checked) {
                // Also runs for checkSelectedItem's own setChecked; selectPane then finds the pane
                // already shown and only rechecks.
                selectPane(identifier);
                return;
            }
            // Unchecked with no other item checked (a Toggle on the shown pane's item): the shown
            // pane's item is checked again once the group has settled.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!toolbarGroup_->checkedAction())
                        checkSelectedItem();
                },
                Qt::QueuedConnection);
        });
        toolbar_->addAction(action);
        // The toolbar's buttons take no keyboard of their own; the window moves it between them.
        toolbar_->widgetForAction(action)->installEventFilter(this);
    }
    // Before any selection no item is checked, and the first item is the Tab stop.
    checkSelectedItem();
}

void PreferencesWindowController::registerPreferencesPane(const QString& identifier,
                                                          PaneFactory factory) {
    // Registering the same identifier again replaces its factory; a pane already made is kept.
    factories_.insert(identifier, std::move(factory));
}

bool PreferencesWindowController::hasPaneFactory(const QString& identifier) const {
    const auto found = factories_.constFind(identifier);
    // An entry holding an empty function counts as no factory.
    return found != factories_.cend() && *found;
}

VLPreferencePane* PreferencesWindowController::pane(const QString& identifier) const {
    // Null for a pane not made yet.
    return viewControllers_.value(identifier).data();
}

QAction* PreferencesWindowController::toolbarAction(const QString& identifier) const {
    for (QAction* action : toolbarGroup_->actions()) {
        if (action->objectName() == identifier)
            return action;
    }
    return nullptr;
}

VLPreferencePane* PreferencesWindowController::paneController(const QString& identifier) {
    if (VLPreferencePane* made = pane(identifier))
        return made;
    if (!hasPaneFactory(identifier))
        return nullptr;
    // A null answer is not stored, so the factory is asked again on the next selection.
    VLPreferencePane* made = factories_.value(identifier)(content_);
    if (!made)
        return nullptr;
    // Reparented to the content area whatever parent the factory gave, and hidden until selectPane
    // shows it.
    made->setParent(content_);
    made->hide();
    viewControllers_.insert(identifier, made);
    return made;
}

void PreferencesWindowController::selectPane(const QString& identifier) {
    const auto item = std::find_if(toolbarItems_.cbegin(), toolbarItems_.cend(),
                                   [&identifier](const PreferencesToolbarItem& record) {
                                       return record.identifier == identifier;
                                   });
    VLPreferencePane* incoming =
        item == toolbarItems_.cend() ? nullptr : paneController(identifier);
    VLPreferencePane* outgoing = pane(selectedIdentifier_);
    // Unknown identifiers, panes that cannot be made and the pane already shown all end here with
    // no swap.
    if (!incoming || incoming == outgoing) {
        checkSelectedItem();  // a click on an item without a pane leaves the shown one checked
        return;
    }
    setWindowTitle(item->name);
    if (outgoing) {
        // Pane notices go out here only while the window is shown; otherwise showEvent and
        // hideEvent send them.
        if (isShown_)
            outgoing->paneWillDisappear();
        content_->layout()->removeWidget(outgoing);
        outgoing->hide();
    }
    // Sized while the incoming pane is still out of the layout, so its fixed size is set before it
    // shows.
    resizeWindowToFit(incoming);
    // Set before checkSelectedItem, which checks the new item and makes it the Tab stop.
    selectedIdentifier_ = identifier;
    if (isShown_)
        incoming->paneWillAppear();
    content_->layout()->addWidget(incoming);
    incoming->show();
    checkSelectedItem();
    QWidget* first = firstTabStop(incoming);
    (first ? first : incoming)->setFocus(Qt::TabFocusReason);
}

void PreferencesWindowController::checkSelectedItem() {
    const QList<QAction*> actions = toolbarGroup_->actions();
    // True only when the selected identifier names a toolbar item; before the first selection it
    // names none.
    const bool anyChecked = std::any_of(
        actions.cbegin(), actions.cend(),
        [this](const QAction* action) { return action->objectName() == selectedIdentifier_; });
    for (QAction* action : actions) {
        const bool checked = action->objectName() == selectedIdentifier_;
        action->setChecked(checked);
        // One Tab stop for the whole toolbar: the item of the pane shown (the first before any).
        const bool isStop = anyChecked ? checked : action == actions.first();
        if (QWidget* button = toolbar_->widgetForAction(action))
            button->setFocusPolicy(isStop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

void PreferencesWindowController::focusNeighbourItem(QAction* from, int step) {
    const QList<QAction*> actions = toolbarGroup_->actions();
    const qsizetype index = actions.indexOf(from) + step;
    // No wrapping: Left on the first item or Right on the last does nothing.
    if (index < 0 || index >= actions.size())
        return;
    if (QWidget* button = toolbar_->widgetForAction(actions[index]))
        button->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

bool PreferencesWindowController::eventFilter(QObject* watched, QEvent* event) {
    auto* button = qobject_cast<QToolButton*>(watched);
    // Only key presses on toolbar buttons that carry an action are handled here; everything else
    // takes the normal path.
    if (event->type() != QEvent::KeyPress || !button || !button->defaultAction())
        return QMainWindow::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // With any modifier but the keypad one, the key goes on to the button untouched.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key->key()) {
        case Qt::Key_Left:
            // The arrow keys only move focus; the pane changes when an item is clicked or
            // activated.
            focusNeighbourItem(button->defaultAction(), -1);
            return true;
        case Qt::Key_Right:
            focusNeighbourItem(button->defaultAction(), +1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            button->click();  // Space clicks a button by itself
            return true;
        default:
            return false;
    }
}

void PreferencesWindowController::resizeWindowToFit(VLPreferencePane* pane) {
    const int paneHeight = pane->designedHeight();
    // Pane and content area are fixed to the same size, so the window's layout counts exactly the
    // pane height for its content.
    pane->setFixedSize(windowWidth, paneHeight);
    content_->setFixedSize(windowWidth, paneHeight);
    // The toolbar's height is what the window has above its content area.
    layout()->invalidate();
    // Invalidated and activated so the size hint already counts the new content height; a hint of
    // 460 with a 400-high pane leaves 60 for the toolbar and gives a window 460 high.
    layout()->activate();
    const int toolbarHeight = layout()->sizeHint().height() - paneHeight;
    const QRect frame = geometry();
    const QSize size(windowWidth, toolbarHeight + paneHeight);
    // Nothing to do when the window already has this size, as when two panes share a height.
    if (frame.size() == size)
        return;
    // A fixed size: the user does not resize the window; resizing keeps the top-left corner.
    setFixedSize(size);
}

void PreferencesWindowController::cancel() {
    // Hides rather than closes: the window and the panes it made stay for the next show, and
    // hideEvent tells the current pane.
    hide();
}

void PreferencesWindowController::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window, and a
    // repeat show while shown is skipped, so each paneWillAppear pairs with one paneWillDisappear.
    if (event->spontaneous() || isShown_)
        return;
    // Set before the calls below, so a first show with nothing selected opens the General pane
    // through selectPane, which sends it paneWillAppear itself.
    isShown_ = true;
    if (VLPreferencePane* current = pane(selectedIdentifier_))
        current->paneWillAppear();
    else
        selectPane(QString::fromLatin1(preferencesGeneralIdentifier));
}

void PreferencesWindowController::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Same rules as showEvent: a hide from the window system, such as minimising, tells the pane
    // nothing.
    if (event->spontaneous() || !isShown_)
        return;
    isShown_ = false;
    if (VLPreferencePane* current = pane(selectedIdentifier_))
        current->paneWillDisappear();
}

void PreferencesWindowController::keyPressEvent(QKeyEvent* event) {
    // Escape with any modifier is left to the base handling.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
