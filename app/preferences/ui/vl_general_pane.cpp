/*
 * Builds the General preferences pane: a start-up folder pop-up plus check boxes, each written to
 * Preferences as soon as the user changes it. `loadSettings` fills the boxes once, at
 * construction, with their signals blocked; the pop-up is rebuilt from the recent folders and the
 * stored settings on each `paneWillAppear`. Every enabled pop-up item carries its kind under
 * `kKindRole`, and folder items also carry their URL under `kURLRole`; activation, reselection and
 * folder counting all read these. `selectStartupItem` remembers which item shows the stored
 * choice, so a cancelled or refused "Other..." can show it again. Recent folders and access checks
 * go through `VLStartupFolderAccess`, and the folder dialog goes through `folderPanel_`; both can
 * be replaced.
 */
#include "preferences/ui/vl_general_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "base/vl_default_log.h"
#include "platform/vl_error_service.h"
#include "platform/vl_file_bookmark_service.h"
#include "platform/vl_notification_center.h"
#include "preferences/vl_startup_folder_menu.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

// Item-data roles in the start-up pop-up: the item's `StartupItem` kind, and for folder items the
// folder URL. Separators carry neither.
constexpr int kKindRole = Qt::UserRole;
constexpr int kURLRole = Qt::UserRole + 1;

// Forwards the start-up folder questions to the bookmark service; `startAccess` answers only the
// service's `started` flag.
class BookmarkFolderAccess final : public VLStartupFolderAccess {
public:
    explicit BookmarkFolderAccess(VLFileBookmarkService& bookmarks) : bookmarks_(bookmarks) {}
    QList<QUrl> recentFolders() const override { return bookmarks_.recentDocumentURLs(); }
    bool startAccess(const QUrl& folder) override { return bookmarks_.startAccess(folder).started; }
    void stopAccess(const QUrl& folder) override { bookmarks_.stopAccess(folder); }

private:
    VLFileBookmarkService& bookmarks_;
};

// A window-modal dialog for one existing folder.
void runFolderDialog(QWidget* parent, const QString& startFolder,
                     std::function<void(std::optional<QUrl>)> done) {
    // Parented to the given window and deleted on close, so the caller keeps no pointer to it.
    auto* dialog = new QFileDialog(parent, QObject::tr("Choose Start-up Folder"), startFolder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The answer is mapped as follows: a rejected dialog gives `nullopt`; an accepted one gives
    // its first URL, or an empty URL when none was chosen.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QList<QUrl> chosen = dialog->selectedUrls();
        if (result != QDialog::Accepted)
            done(std::nullopt);
        else
            done(chosen.isEmpty() ? std::optional<QUrl>(QUrl()) : chosen.first());
    });
    // `open()` returns at once; the answer arrives later through `finished`.
    dialog->open();
}

}  // namespace

std::unique_ptr<VLStartupFolderAccess> makeBookmarkFolderAccess(VLFileBookmarkService& bookmarks) {
    return std::make_unique<BookmarkFolderAccess>(bookmarks);
}

GeneralPreferencesViewController::GeneralPreferencesViewController(
    Preferences& preferences, VLNotificationCenter& notifications,
    std::unique_ptr<VLStartupFolderAccess> access, QWidget* parent)
    : VLPreferencePane(parent),
      preferences_(preferences),
      notifications_(notifications),
      access_(std::move(access)),
      folderPanel_(runFolderDialog) {
    setObjectName(QStringLiteral("General"));
    buildLayout();
    // Needs the widgets from `buildLayout`.
    loadSettings();
}

GeneralPreferencesViewController::~GeneralPreferencesViewController() = default;

void GeneralPreferencesViewController::buildLayout() {
    startupFolderPopup_ = new QComboBox(this);
    startupFolderPopup_->setObjectName(QStringLiteral("startupFolderPopup"));
    startupFolderPopup_->setIconSize(QSize(16, 16));
    genreStandardCheckbox_ = new QCheckBox(tr("Standard genres"), this);
    genreCustomCheckbox_ = new QCheckBox(tr("Custom genres"), this);
    genreManageButton_ = new QPushButton(tr("Manage Genres..."), this);
    fieldStandardCheckbox_ = new QCheckBox(tr("Standard fields"), this);
    fieldCustomCheckbox_ = new QCheckBox(tr("Custom fields"), this);
    fieldManageButton_ = new QPushButton(tr("Manage Fields..."), this);
    invalidCharsCheckbox_ =
        new QCheckBox(tr("Replace characters that are not allowed in file names with \"_\""), this);
    preserveModificationDateCheckbox_ =
        new QCheckBox(tr("Keep the file's modification date when writing tags"), this);

    auto* form = new QFormLayout;
    // Keeps the pop-up and rows at their size hints rather than stretching across the pane.
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    auto* startupLabel = new QLabel(tr("Open at start-up:"), this);
    startupLabel->setBuddy(startupFolderPopup_);
    form->addRow(startupLabel, startupFolderPopup_);
    startupFolderPopup_->setMinimumWidth(260);

    const auto row = [this](QCheckBox* first, QCheckBox* second, QPushButton* button) {
        auto* line = new QHBoxLayout;
        line->addWidget(first);
        line->addWidget(second);
        line->addWidget(button);
        line->addStretch();
        return line;
    };
    form->addRow(new QLabel(tr("Genres:"), this),
                 row(genreStandardCheckbox_, genreCustomCheckbox_, genreManageButton_));
    form->addRow(new QLabel(tr("Tag fields:"), this),
                 row(fieldStandardCheckbox_, fieldCustomCheckbox_, fieldManageButton_));
    form->addRow(new QLabel(tr("File names:"), this), invalidCharsCheckbox_);
    form->addRow(new QLabel(tr("Writing:"), this), preserveModificationDateCheckbox_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(form);
    layout->addStretch();

    // `activated` fires only for a user choice, so rebuilding and selecting in code stores
    // nothing.
    connect(startupFolderPopup_, &QComboBox::activated, this,
            &GeneralPreferencesViewController::startupItemActivated);
    // Only the genre switches post `TagPanelFieldsDidChange`; the field switches only store their
    // value.
    connect(genreStandardCheckbox_, &QCheckBox::toggled, this, [this] {
        storeSwitch(genreStandardCheckbox_, vlprefkey::genreUseStandard);
        postFieldsDidChange();
    });
    connect(genreCustomCheckbox_, &QCheckBox::toggled, this, [this] {
        // Turning the custom box off disables its manage button at once.
        storeSwitch(genreCustomCheckbox_, vlprefkey::genreUseCustom);
        updateManageButtons();
        postFieldsDidChange();
    });
    connect(fieldStandardCheckbox_, &QCheckBox::toggled, this,
            [this] { storeSwitch(fieldStandardCheckbox_, vlprefkey::tagFieldsUseStandard); });
    connect(fieldCustomCheckbox_, &QCheckBox::toggled, this, [this] {
        storeSwitch(fieldCustomCheckbox_, vlprefkey::tagFieldsUseCustom);
        updateManageButtons();
    });
    connect(preserveModificationDateCheckbox_, &QCheckBox::toggled, this, [this] {
        storeSwitch(preserveModificationDateCheckbox_, vlprefkey::preserveFileModificationDate);
    });
    // On stores the default replacement map; off stores an empty map.
    connect(invalidCharsCheckbox_, &QCheckBox::toggled, this, [this](bool on) {
        preferences_.setConvertTagToFilenameReplacements(
            on ? vlstartupmenu::defaultFilenameCharacterReplacements() : QMap<QString, QString>());
    });
    connect(genreManageButton_, &QPushButton::clicked, this, [this] {
        // The button is disabled while no action is set, but a click is still guarded.
        if (manageGenres_)
            manageGenres_();
    });
    connect(fieldManageButton_, &QPushButton::clicked, this, [this] {
        if (manageFields_)
            manageFields_();
    });
}

void GeneralPreferencesViewController::loadSettings() {
    const auto flag = [this](const char* key) {
        return preferences_.boolForKey(QString::fromLatin1(key));
    };
    // The boxes show the stored settings; only a change the user makes is stored.
    const QSignalBlocker genreStandard(genreStandardCheckbox_);
    const QSignalBlocker genreCustom(genreCustomCheckbox_);
    const QSignalBlocker fieldStandard(fieldStandardCheckbox_);
    const QSignalBlocker fieldCustom(fieldCustomCheckbox_);
    const QSignalBlocker invalidChars(invalidCharsCheckbox_);
    const QSignalBlocker preserveDate(preserveModificationDateCheckbox_);
    genreStandardCheckbox_->setChecked(flag(vlprefkey::genreUseStandard));
    genreCustomCheckbox_->setChecked(flag(vlprefkey::genreUseCustom));
    fieldStandardCheckbox_->setChecked(flag(vlprefkey::tagFieldsUseStandard));
    fieldCustomCheckbox_->setChecked(flag(vlprefkey::tagFieldsUseCustom));
    invalidCharsCheckbox_->setChecked(vlstartupmenu::isReplacingInvalidCharacters(preferences_));
    preserveModificationDateCheckbox_->setChecked(flag(vlprefkey::preserveFileModificationDate));
    // The blocked `toggled` handlers did not run, so the manage buttons are updated explicitly.
    updateManageButtons();
}

void GeneralPreferencesViewController::paneWillAppear() {
    rebuildStartupFolderMenu();
}

void GeneralPreferencesViewController::setManageGenresAction(std::function<void()> action) {
    manageGenres_ = std::move(action);
    updateManageButtons();
}

void GeneralPreferencesViewController::setManageFieldsAction(std::function<void()> action) {
    manageFields_ = std::move(action);
    updateManageButtons();
}

void GeneralPreferencesViewController::updateManageButtons() {
    // Each button is enabled only while its custom box is checked and an action is set.
    genreManageButton_->setEnabled(genreCustomCheckbox_->isChecked() && bool(manageGenres_));
    fieldManageButton_->setEnabled(fieldCustomCheckbox_->isChecked() && bool(manageFields_));
}

void GeneralPreferencesViewController::storeSwitch(QCheckBox* box, const char* key) {
    preferences_.setValue(QString::fromLatin1(key), box->isChecked());
}

void GeneralPreferencesViewController::postFieldsDidChange() {
    notifications_.post(QStringLiteral("TagPanelFieldsDidChange"), this);
}

// ---- Start-up folder ---------------------------------------------------------------------------

void GeneralPreferencesViewController::rebuildStartupFolderMenu() {
    // The stored type and fixed URL, together with the recent folders, decide which folders are
    // listed and which item is chosen.
    const VLStartupFolderType type = startupFolderType(preferences_);
    const std::optional<QUrl> fixed = vlstartupmenu::fixedFolderURL(
        preferences_.object(QString::fromLatin1(vlprefkey::startupFolderFixedURL)));
    const vlstartupmenu::VLStartupFolderMenu menu =
        vlstartupmenu::startupFolderMenu(access_->recentFolders(), type, fixed);

    // The items are laid out as folders at indices 0 to n-1, a separator, "None", "Previous", a
    // separator, then "Other...".
    startupFolderPopup_->clear();
    for (const QUrl& folder : menu.folders) addFolderItem(startupFolderPopup_->count(), folder);
    startupFolderPopup_->insertSeparator(startupFolderPopup_->count());
    const auto addItem = [this](const QString& title, StartupItem kind) {
        startupFolderPopup_->addItem(title);
        startupFolderPopup_->setItemData(startupFolderPopup_->count() - 1, int(kind), kKindRole);
    };
    //: no startup folder
    addItem(tr("None"), StartupItem::none);
    //: previous startup folder
    addItem(tr("Previous"), StartupItem::previous);
    startupFolderPopup_->insertSeparator(startupFolderPopup_->count());
    //: other startup folder
    addItem(tr("Other..."), StartupItem::other);

    // Any helper choice other than folder or previous shows "None".
    const StartupItem choice =
        menu.choice == vlstartupmenu::VLStartupMenuChoice::folder     ? StartupItem::folder
        : menu.choice == vlstartupmenu::VLStartupMenuChoice::previous ? StartupItem::previous
                                                                      : StartupItem::none;
    // Folders are inserted first and in the helper's order, so `selectedFolder` is also the pop-up
    // index. Other choices are found by kind; for example, with 3 folders "Previous" is at index
    // 5.
    int index = menu.selectedFolder;
    if (choice != StartupItem::folder)
        index = startupFolderPopup_->findData(int(choice), kKindRole);
    selectStartupItem(index);
}

void GeneralPreferencesViewController::addFolderItem(int index, const QUrl& folder) {
    const QString path = folder.toLocalFile();
    QString title = vlstartupmenu::folderName(folder);
    // A folder with no name is shown by its full local path.
    if (title.isEmpty())
        title = path;
    startupFolderPopup_->insertItem(index, style()->standardIcon(QStyle::SP_DirIcon), title);
    startupFolderPopup_->setItemData(index, int(StartupItem::folder), kKindRole);
    startupFolderPopup_->setItemData(index, folder, kURLRole);
    startupFolderPopup_->setItemData(index, path, Qt::ToolTipRole);
}

// Counts the leading items that carry a URL, stopping at the separator; for example, 3 folders
// give 3.
int GeneralPreferencesViewController::folderItemCount() const {
    int count = 0;
    while (count < startupFolderPopup_->count() &&
           startupFolderPopup_->itemData(count, kURLRole).isValid())
        ++count;
    return count;
}

void GeneralPreferencesViewController::selectStartupItem(int index) {
    startupFolderPopup_->setCurrentIndex(index);
    previousSelectedKind_ = StartupItem(startupFolderPopup_->itemData(index, kKindRole).toInt());
    previousSelectedFolder_ = startupFolderPopup_->itemData(index, kURLRole).toUrl();
}

void GeneralPreferencesViewController::reselectStoredChoice() {
    // Both kind and URL must match. Non-folder items have no URL data, which reads as an empty URL
    // and so matches the empty remembered folder.
    for (int index = 0; index < startupFolderPopup_->count(); ++index) {
        const QVariant kind = startupFolderPopup_->itemData(index, kKindRole);
        if (kind.isValid() && StartupItem(kind.toInt()) == previousSelectedKind_ &&
            startupFolderPopup_->itemData(index, kURLRole).toUrl() == previousSelectedFolder_) {
            startupFolderPopup_->setCurrentIndex(index);
            return;
        }
    }
}

void GeneralPreferencesViewController::startupItemActivated(int index) {
    const QVariant kind = startupFolderPopup_->itemData(index, kKindRole);
    // Separators carry no kind and are ignored.
    if (!kind.isValid())
        return;
    switch (StartupItem(kind.toInt())) {
        case StartupItem::none:
        case StartupItem::previous:
            // "None" and "Previous" clear the fixed folder and store the type as the string "none"
            // or "previous".
            preferences_.setStartupFolderFixedURL(std::nullopt);
            preferences_.setValue(QString::fromLatin1(vlprefkey::startupFolderType),
                                  StartupItem(kind.toInt()) == StartupItem::none
                                      ? QStringLiteral("none")
                                      : QStringLiteral("previous"));
            selectStartupItem(index);
            break;
        case StartupItem::folder: {
            const QVariant url = startupFolderPopup_->itemData(index, kURLRole);
            // A folder item without a URL stores nothing.
            if (url.typeId() != QMetaType::QUrl)
                return;
            preferences_.setStartupFolderFixedURL(url.toUrl());
            preferences_.setValue(QString::fromLatin1(vlprefkey::startupFolderType),
                                  QStringLiteral("fixed"));
            selectStartupItem(index);
            break;
        }
        case StartupItem::other:
            // The pop-up stays on "Other..." until the dialog ends and
            // `otherStartupFolderPanelDidEnd` selects or restores an item.
            chooseOtherStartupFolder();
            break;
    }
}

void GeneralPreferencesViewController::chooseOtherStartupFolder() {
    // Without a window there is nothing to attach the window-modal dialog to.
    if (!window())
        return;
    const QString start =
        preferences_.stringForKey(QString::fromLatin1(vlprefkey::lastOpenDirectory));
    // The dialog may outlive the pane; the guarded pointer makes a late answer do nothing.
    QPointer<GeneralPreferencesViewController> self(this);
    folderPanel_(window(), start, [self](std::optional<QUrl> folder) {
        if (self)
            self->otherStartupFolderPanelDidEnd(folder);
    });
}

void GeneralPreferencesViewController::otherStartupFolderPanelDidEnd(
    const std::optional<QUrl>& folder) {
    if (!folder) {
        reselectStoredChoice();
        return;
    }
    // An accepted dialog with an empty URL stores nothing.
    if (folder->isEmpty())
        return;
    // Access is started only to confirm the folder is granted, and is stopped again right after
    // success.
    if (!access_->startAccess(*folder)) {
        VLErrorService(vlDefaultLog())
            .logError(VLError::from(VLFileBookmarkError::accessDenied(*folder)));
        // Nothing was stored: the pop-up shows the stored choice again rather than "Other...".
        reselectStoredChoice();
        return;
    }
    access_->stopAccess(*folder);
    preferences_.setStartupFolderFixedURL(*folder);
    preferences_.setValue(QString::fromLatin1(vlprefkey::startupFolderType),
                          QStringLiteral("fixed"));

    // Collects the URLs of the folder items, in pop-up order.
    QList<QUrl> folders;
    for (int index = 0; index < folderItemCount(); ++index)
        folders.append(startupFolderPopup_->itemData(index, kURLRole).toUrl());
    // The helper answers where the chosen folder belongs among the listed folders and whether it
    // is new; a new folder is inserted at that index.
    const vlstartupmenu::VLChosenFolderPlace place =
        vlstartupmenu::placeChosenFolder(folders, *folder);
    if (place.isNew)
        addFolderItem(place.index, *folder);
    // Selecting the folder also makes it the remembered stored choice.
    selectStartupItem(place.index);
}
