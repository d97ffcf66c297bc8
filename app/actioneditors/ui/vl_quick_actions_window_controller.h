// The quick-actions palette: a search field above the list of the sixteen action types, each row
// showing the type's name (the part the search text matches emphasised, the rest dimmed) and its
// description. Typing narrows the list; Up and Down move through it without leaving the search
// field; Return (or a double click) picks the selected type and ends with vlmodal::okResponse.
// Escape answers cancelResponse, the title-bar button stopResponse; only a pick sets actionType().
// Return with no row selected (an empty list) keeps the palette open.
//
// Main thread only.
#pragma once

#include <QDialog>
#include <optional>
#include <vector>

#include "actions/vl_action_type.h"

class QLineEdit;
class QListWidget;

class VLQuickActionsWindowController : public QDialog {
    Q_OBJECT

public:
    // Each row is this high.
    static constexpr int kRowHeight = 60;

    explicit VLQuickActionsWindowController(QWidget* parent = nullptr);

    int runModal() { return exec(); }
    const std::optional<VLActionType>& actionType() const { return actionType_; }

    QLineEdit* searchField() const { return searchField_; }
    QListWidget* tableView() const { return tableView_; }
    // The types of the rows shown, in their order.
    const std::vector<VLActionType>& visibleActions() const { return visibleActions_; }
    const std::optional<QString>& filterQuery() const { return filterQuery_; }

    // Picks the selected row; nothing without one.
    void performAction();
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void searchFieldTextDidChange(const QString& text);
    void reloadRows();

    std::vector<VLActionType> actions_;
    std::vector<VLActionType> visibleActions_;
    std::optional<QString> filterQuery_;
    std::optional<VLActionType> actionType_;
    QLineEdit* searchField_ = nullptr;
    QListWidget* tableView_ = nullptr;
};

// Runs a new palette over the parent and answers the type picked, if any.
std::optional<VLActionType> runQuickActionsPalette(QWidget* parent);
