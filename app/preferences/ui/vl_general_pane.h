// The General pane: the folder opened at start-up, whether the standard and the user's own genre
// and field lists are offered, whether tag-to-file-name conversion replaces the characters file
// names may not hold, and whether writing tags keeps a file's modification date. Every change is
// stored at once.
//
// The start-up pop-up lists the recent folders (those that are directories now), then "None",
// "Previous" and "Other..."; it is rebuilt each time the pane appears. "Other..." asks for a
// folder in a window-modal dialog; the folder becomes the fixed start-up folder once access to
// it is granted. The genre switches post "TagPanelFieldsDidChange"; the manage buttons run the
// actions set for them and are enabled while their custom box is on and an action is set.
//
// Main thread only.
#pragma once

#include <QList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "preferences/ui/vl_preference_pane.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class Preferences;
class VLFileBookmarkService;
class VLNotificationCenter;

// The folders the pop-up offers and access to a chosen folder (the bookmark service in the
// program, a fake in tests).
class VLStartupFolderAccess {
public:
    virtual ~VLStartupFolderAccess() = default;
    // Recently opened folders, newest first.
    virtual QList<QUrl> recentFolders() const = 0;
    // Starts access (storing a bookmark for a later start); false when refused.
    virtual bool startAccess(const QUrl& folder) = 0;
    virtual void stopAccess(const QUrl& folder) = 0;
};
std::unique_ptr<VLStartupFolderAccess> makeBookmarkFolderAccess(VLFileBookmarkService& bookmarks);

class GeneralPreferencesViewController : public VLPreferencePane {
    Q_OBJECT

public:
    // Asks for one folder, starting in `startFolder` (empty: anywhere); answers the folder, or
    // none when the user cancelled.
    using FolderPanel = std::function<void(QWidget* parent, const QString& startFolder,
                                           std::function<void(std::optional<QUrl>)> done)>;

    GeneralPreferencesViewController(Preferences& preferences, VLNotificationCenter& notifications,
                                     std::unique_ptr<VLStartupFolderAccess> access,
                                     QWidget* parent = nullptr);
    ~GeneralPreferencesViewController() override;

    void paneWillAppear() override;

    // What the manage buttons open (the custom genres and custom fields editors). Until set, the
    // button stays disabled.
    void setManageGenresAction(std::function<void()> action);
    void setManageFieldsAction(std::function<void()> action);
    // Replaces the folder dialog of "Other..." (tests).
    void setFolderPanel(FolderPanel panel) { folderPanel_ = std::move(panel); }

    QComboBox* startupFolderPopup() const { return startupFolderPopup_; }
    QCheckBox* genreStandardCheckbox() const { return genreStandardCheckbox_; }
    QCheckBox* genreCustomCheckbox() const { return genreCustomCheckbox_; }
    QPushButton* genreManageButton() const { return genreManageButton_; }
    QCheckBox* fieldStandardCheckbox() const { return fieldStandardCheckbox_; }
    QCheckBox* fieldCustomCheckbox() const { return fieldCustomCheckbox_; }
    QPushButton* fieldManageButton() const { return fieldManageButton_; }
    QCheckBox* invalidCharsCheckbox() const { return invalidCharsCheckbox_; }
    QCheckBox* preserveModificationDateCheckbox() const {
        return preserveModificationDateCheckbox_;
    }

    // The pop-up's items beyond the folders (their item data).
    enum class StartupItem { folder, none, previous, other };

private:
    void buildLayout();
    void loadSettings();
    void rebuildStartupFolderMenu();
    void addFolderItem(int index, const QUrl& folder);
    void startupItemActivated(int index);
    void chooseOtherStartupFolder();
    void otherStartupFolderPanelDidEnd(const std::optional<QUrl>& folder);
    int folderItemCount() const;
    // Selects the item and remembers it as the stored choice, shown again after a cancel.
    void selectStartupItem(int index);
    void reselectStoredChoice();
    void storeSwitch(QCheckBox* box, const char* key);
    void postFieldsDidChange();
    void updateManageButtons();

    Preferences& preferences_;
    VLNotificationCenter& notifications_;
    std::unique_ptr<VLStartupFolderAccess> access_;
    FolderPanel folderPanel_;
    std::function<void()> manageGenres_;
    std::function<void()> manageFields_;
    // The item that shows the stored choice: its kind and, for a folder, its URL.
    StartupItem previousSelectedKind_ = StartupItem::previous;
    QUrl previousSelectedFolder_;

    QComboBox* startupFolderPopup_ = nullptr;
    QCheckBox* genreStandardCheckbox_ = nullptr;
    QCheckBox* genreCustomCheckbox_ = nullptr;
    QPushButton* genreManageButton_ = nullptr;
    QCheckBox* fieldStandardCheckbox_ = nullptr;
    QCheckBox* fieldCustomCheckbox_ = nullptr;
    QPushButton* fieldManageButton_ = nullptr;
    QCheckBox* invalidCharsCheckbox_ = nullptr;
    QCheckBox* preserveModificationDateCheckbox_ = nullptr;
};
