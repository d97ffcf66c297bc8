/*
 * Builds the modal action-groups editor from three nested widgets: a splitter holding the outline
 * beside a detail container, a content widget that adds Close and an optional Apply, and the
 * dialog that turns those buttons into response codes. The splitter and the content widget each
 * observe the selection-changed notification and act only when its object is this outline's
 * selection model: the splitter swaps the detail view, and the content records the node Apply
 * would return. The dialog restores frame and state when built, and its first ending commits
 * detail text, saves the tree and stores frame and state. runActionGroupsWindow runs it and
 * returns a node only after Apply.
 */
#include "actioneditors/ui/vl_action_groups_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "actioneditors/ui/vl_actions_list_view.h"
#include "actioneditors/vl_action_groups_window_state.h"
#include "platform/vl_notification_center.h"
#include "settings/preferences.h"

// ---- Detail container ----------------------------------------------------------------------------

VLActionGroupsDetailViewContainer::VLActionGroupsDetailViewContainer(QWidget* parent)
    : QWidget(parent) {
    // Zero margins let a hosted view fill the container; host() depends on layout() being this
    // box.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// Hosting the view already shown returns at once, so nothing is hidden, reparented or re-added.
// The old view is only taken out of the layout and hidden; it stays a child of this container, so
// actionsView_ and multipleView_ can be swapped in again later.
void VLActionGroupsDetailViewContainer::host(QWidget* view) {
    if (view == hosted_)
        return;
    if (hosted_) {
        layout()->removeWidget(hosted_);
        hosted_->hide();
    }
    hosted_ = view;
    if (hosted_) {
        // Reparenting makes the container own whatever it hosts, even a view created under another
        // parent.
        hosted_->setParent(this);
        layout()->addWidget(hosted_);
        hosted_->show();
    }
}

// ---- Split view ----------------------------------------------------------------------------------

VLActionGroupsSplitViewController::VLActionGroupsSplitViewController(Preferences& preferences,
                                                                     QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      outline_(new VLActionGroupsOutlineViewController(preferences, this)),
      container_(new VLActionGroupsDetailViewContainer(this)),
      actionsView_(new VLActionGroupsActionsViewController(preferences, container_)),
      multipleView_(new QLabel(tr("Multiple Selection"), container_)) {
    // Both detail views are children of container_ but sit outside its layout until hosted, so
    // they start hidden rather than showing unplaced at the container's corner.
    actionsView_->hide();
    multipleView_->hide();
    // multipleView_ is kept as a QWidget*, so it is cast back to the QLabel it was created as.
    static_cast<QLabel*>(multipleView_)->setAlignment(Qt::AlignCenter);
    addWidget(outline_);
    addWidget(container_);
    // Only the detail pane takes extra width when the window grows; 220 and 460 set the first
    // split of 680 pixels.
    setStretchFactor(1, 1);
    setSizes({220, 460});
    VLNotificationCenter::shared().addObserver(
        QLatin1String(vlSelectionChangedNotification), this, [this](const VLNotification& note) {
            // The notification name is shared, so the sender is checked; selections in other
            // outlines are ignored.
            if (note.object == outline_->selectionModel())
                swapDetail();
        });
}

// More than one selected node shows the placeholder, exactly one action node shows the actions
// view, and nothing selected or one node of any other type leaves the container empty.
void VLActionGroupsSplitViewController::swapDetail() {
    const VLActionGroupsNodeList selected = outline_->selectedNodes();
    if (selected.size() > 1) {
        container_->host(multipleView_);
    } else if (selected.size() == 1 && selected.front()->type == VLActionGroupsNodeType::action) {
        // Pending text is committed before setNode switches nodes, so it is stored on the node it
        // was typed for.
        actionsView_->commitTexts();
        actionsView_->setNode(selected.front());
        container_->host(actionsView_);
    } else {
        container_->host(nullptr);
    }
}

// Widths are handed over as doubles; the flag is true when the outline pane is collapsed, e.g.
// sizes {0, 680}.
void VLActionGroupsSplitViewController::storeState(QVariantMap& state) const {
    QList<double> widths;
    for (int width : sizes()) widths.append(width);
    vlgroupsstate::storeWidths(state, widths, !sizes().isEmpty() && sizes().front() == 0);
}

// The divider is kept pending because sizes are not meaningful before layout; if the splitter is
// already visible it is applied now by calling showEvent with null, which skips the base handler.
void VLActionGroupsSplitViewController::restoreState(const QVariantMap& state) {
    pendingDivider_ = vlgroupsstate::restoredDivider(state);
    if (isVisible())
        showEvent(nullptr);
}

void VLActionGroupsSplitViewController::showEvent(QShowEvent* event) {
    if (event)
        QSplitter::showEvent(event);
    if (!pendingDivider_)
        return;
    const QList<int> widths = sizes();
    // The total is the two panes' sum, or the splitter's width when there are fewer panes. With
    // sizes {220, 460} the total is 680: a pending 300 gives {300, 380}, and a pending 900 is
    // clamped to give {680, 0}.
    const int total = widths.size() >= 2 ? widths[0] + widths[1] : width();
    const int divider = std::clamp(*pendingDivider_, 0, total);
    setSizes({divider, total - divider});
    // Clearing the pending value stops later shows from applying it again.
    pendingDivider_.reset();
}

// ---- Content -------------------------------------------------------------------------------------

VLActionGroupsWindowViewController::VLActionGroupsWindowViewController(Preferences& preferences,
                                                                       bool applyShown,
                                                                       QWidget* parent)
    : QWidget(parent),
      split_(new VLActionGroupsSplitViewController(preferences, this)),
      closeButton_(new QPushButton(tr("Close"), this)),
      applyShown_(applyShown) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    if (applyShown_) {
        applyButton_ = new QPushButton(tr("Apply"), this);
        // Apply starts disabled; selectionChanged enables it once something is selected.
        applyButton_->setEnabled(false);
        // Return ends the typing in a title or description field; it must not end the window.
        applyButton_->setAutoDefault(false);
        buttons->addWidget(applyButton_);
        connect(applyButton_, &QPushButton::clicked, this, &VLActionGroupsWindowViewController::applyClicked);
    }
    closeButton_->setAutoDefault(false);
    // The last button sits 20 pixels inside the right edge (with no Apply, Close takes its
    // place there); everything else keeps the window's margin.
    constexpr int margin = 12;
    buttons->setContentsMargins(0, 0, 20 - margin, 0);
    connect(closeButton_, &QPushButton::clicked, this, &VLActionGroupsWindowViewController::closeClicked);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addWidget(split_, 1);
    layout->addLayout(buttons);
    VLNotificationCenter::shared().addObserver(
        QLatin1String(vlSelectionChangedNotification), this, [this](const VLNotification& note) {
            if (note.object == split_->outline()->selectionModel())
                selectionChanged();
        });
}

void VLActionGroupsWindowViewController::selectionChanged() {
    // With Apply hidden, applyButton_ is null and actionGroup_ stays null.
    if (!applyShown_)
        return;
    const VLActionGroupsNodeList selected = split_->outline()->selectedNodes();
    applyButton_->setEnabled(!selected.empty());
    // selectedNodes is in outline order, so the topmost selected node is the one Apply returns.
    actionGroup_ = selected.empty() ? nullptr : selected.front();
}

// ---- Window --------------------------------------------------------------------------------------

VLActionGroupsWindowController::VLActionGroupsWindowController(Preferences& preferences,
                                                               bool applyShown, QWidget* parent)
    : QDialog(parent),
      preferences_(preferences),
      content_(new VLActionGroupsWindowViewController(preferences, applyShown, this)) {
    setWindowTitle(tr("Action Groups"));
    setModal(true);
    setSizeGripEnabled(true);
    resize(720, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    connect(content_, &VLActionGroupsWindowViewController::applyClicked, this,
            [this] { done(applyResponse); });
    connect(content_, &VLActionGroupsWindowViewController::closeClicked, this,
            [this] { done(closeResponse); });
    restoreWindowState();
}

// A frame is restored only when it is stored as a byte array. Without a stored state map the
// splitter and outline keep their defaults.
void VLActionGroupsWindowController::restoreWindowState() {
    const QVariant frame = preferences_.object(QLatin1String(vlgroupsstate::frameKey));
    if (frame.typeId() == QMetaType::QByteArray)
        restoreGeometry(frame.toByteArray());
    const std::optional<QVariantMap> state = vlgroupsstate::load(preferences_);
    if (!state)
        return;
    content_->splitView()->restoreState(*state);
    outline()->restoreState(*state);
}

QVariantMap VLActionGroupsWindowController::windowState() const {
    QVariantMap state;
    content_->splitView()->storeState(state);
    outline()->storeState(state);
    vlgroupsstate::finish(state);
    return state;
}

void VLActionGroupsWindowController::done(int response) {
    // ended_ lets the saving run only on the first call, whichever route arrives (Apply, Close,
    // reject or closeEvent); later calls only forward to QDialog::done.
    if (!ended_) {
        ended_ = true;
        // Every ending keeps the edits, those of the detail side included.
        content_->splitView()->actionsView()->commitTexts();
        outline()->saveTree();
        // The geometry goes under its own key, apart from the state map built by windowState.
        preferences_.setValue(QLatin1String(vlgroupsstate::frameKey), saveGeometry());
        vlgroupsstate::save(preferences_, windowState());
    }
    QDialog::done(response);
}

// Escape comes through reject and ends with stopResponse, not QDialog's default Rejected (0),
// which could not be told apart from closeResponse.
void VLActionGroupsWindowController::reject() {
    done(stopResponse);
}

void VLActionGroupsWindowController::closeEvent(QCloseEvent* event) {
    // Saving happens in done; the event is then accepted so the window closes.
    done(stopResponse);
    event->accept();
}

void VLActionGroupsWindowController::keyPressEvent(QKeyEvent* event) {
    // F1 is consumed only when a help handler is set; otherwise the key, Escape included, goes to
    // QDialog.
    if (event->matches(QKeySequence::HelpContents) && showHelp_) {
        showHelp_();
        return;
    }
    QDialog::keyPressEvent(event);
}

std::shared_ptr<VLActionGroupsNode> runActionGroupsWindow(QWidget* parent, bool applyShown,
                                                          Preferences& preferences,
                                                          std::function<void()> showHelp) {
    VLActionGroupsWindowController window(preferences, applyShown, parent);
    window.setHelpHandler(std::move(showHelp));
    // Any result other than applyResponse (Close 0, stop -1000) gives null. The node is copied out
    // as a shared_ptr before the window on the stack is destroyed.
    if (window.exec() != VLActionGroupsWindowController::applyResponse)
        return nullptr;
    return window.content()->actionGroup();
}
