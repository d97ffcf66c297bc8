/*
 * Shows and stores the MP3 tag type settings: a grid of check boxes for reading, writing and
 * removing ID3v1, ID3v2 and APE tags, the ID3v2 version to write, and whether field mappings are
 * used. The boxes are built from tagTypeBoxes(), kept in boxes_ in the same order, and read and
 * stored through helpers over Preferences. showSettings() copies the stored values into the
 * widgets with their signals blocked, in the constructor and each time the pane appears. The
 * handlers store each change the user makes; the version and mappings handlers also pass the ID3v2
 * type and field mappings to the metadata service.
 */
#include "preferences/ui/vl_tag_types_pane.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "model/vl_metadata_service.h"
#include "preferences/ui/vl_field_mappings_window.h"
#include "preferences/vl_tag_type_settings.h"
#include "settings/preferences.h"

namespace {

// What a screen reader says for each box, in the order of tagTypeBoxes(); the boxes themselves
// show no text under the grid's column titles.
QStringList boxNames() {
    // The names are read by position, so this list must keep the order of tagTypeBoxes().
    return {TagTypesPreferencesViewController::tr("Read ID3v1"),
            TagTypesPreferencesViewController::tr("Read ID3v2"),
            TagTypesPreferencesViewController::tr("Read APE"),
            TagTypesPreferencesViewController::tr("Write ID3v1"),
            TagTypesPreferencesViewController::tr("Write ID3v2"),
            TagTypesPreferencesViewController::tr("Write APEv2"),
            TagTypesPreferencesViewController::tr("Remove ID3v1"),
            TagTypesPreferencesViewController::tr("Remove ID3v2"),
            TagTypesPreferencesViewController::tr("Remove APE")};
}

}  // namespace

TagTypesPreferencesViewController::TagTypesPreferencesViewController(Preferences& preferences,
                                                                     VLMetadataService& service,
                                                                     QWidget* parent)
    : VLPreferencePane(parent), preferences_(preferences), service_(service) {
    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("mp3Grid"));
    const QStringList columnTitles{tr("ID3v1"), tr("ID3v2"), tr("APE")};
    // Row 0 holds the column titles over grid columns 1 to 3; row 3 is left for the version box,
    // which is why Remove sits in row 4.
    for (int column = 0; column < 3; ++column)
        grid->addWidget(new QLabel(columnTitles[column], this), 0, column + 1, Qt::AlignHCenter);
    grid->addWidget(new QLabel(tr("Read:"), this), 1, 0);
    grid->addWidget(new QLabel(tr("Write:"), this), 2, 0);
    grid->addWidget(new QLabel(tr("Remove:"), this), 4, 0);

    const QStringList names = boxNames();
    const auto& boxes = tagTypeBoxes();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const VLTagTypeBox& box = boxes[i];
        auto* check = new QCheckBox(this);
        check->setObjectName(QLatin1String(box.objectName));
        check->setAccessibleName(names[qsizetype(i)]);
        // The lambda keeps a reference into the list tagTypeBoxes() returns, so that list must
        // outlive the pane.
        connect(check, &QCheckBox::toggled, this, [this, &box](bool on) { boxClicked(box, on); });
        // Boxes come in threes per row: box 4 goes to row 2 (Write), column 4 % 3 + 1 = 2 (ID3v2);
        // box 7 goes to row 4 (Remove), column 2.
        const int row = i < 3 ? 1 : i < 6 ? 2 : 4;
        grid->addWidget(check, row, int(i % 3) + 1, Qt::AlignHCenter);
        boxes_.append(check);
    }

    versionPopup_ = new QComboBox(this);
    versionPopup_->setObjectName(QStringLiteral("mp3WriteID3v2VersionPopup"));
    for (const VLID3v2VersionItem& item : id3v2VersionItems())
        versionPopup_->addItem(item.title, item.value);
    connect(versionPopup_, &QComboBox::activated, this,
            &TagTypesPreferencesViewController::versionChosen);
    auto* versionLabel = new QLabel(tr("ID3v2 &version:"), this);
    versionLabel->setBuddy(versionPopup_);
    grid->addWidget(versionLabel, 3, 0);
    grid->addWidget(versionPopup_, 3, 1, 1, 3);

    useMappingsCheckbox_ = new QCheckBox(tr("Use field mappings"), this);
    useMappingsCheckbox_->setObjectName(QStringLiteral("useMappingsCheckbox"));
    connect(useMappingsCheckbox_, &QCheckBox::toggled, this,
            &TagTypesPreferencesViewController::useMappingsToggled);
    manageMappingsButton_ = new QPushButton(tr("Edit Field Mappings…"), this);
    manageMappingsButton_->setObjectName(QStringLiteral("manageMappingsButton"));
    connect(manageMappingsButton_, &QPushButton::clicked, this,
            &TagTypesPreferencesViewController::manageMappings);

    // Tab follows the rows as shown: the version box sits between the Write and Remove rows.
    QWidget::setTabOrder(boxes_[5], versionPopup_);
    QWidget::setTabOrder(versionPopup_, boxes_[6]);

    auto* mappings = new QHBoxLayout;
    mappings->addWidget(useMappingsCheckbox_);
    mappings->addStretch();
    mappings->addWidget(manageMappingsButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("MP3 files:"), this));
    layout->addLayout(grid);
    layout->addSpacing(12);
    layout->addLayout(mappings);
    layout->addStretch();

    // The widgets show the stored settings from the start, before the pane first appears.
    showSettings();
}

void TagTypesPreferencesViewController::paneWillAppear() {
    // Settings may have changed while the pane was hidden, such as the version box's enabled state
    // after a write-ID3v2 box change.
    showSettings();
}

QCheckBox* TagTypesPreferencesViewController::tagTypeBox(const QString& objectName) const {
    for (QCheckBox* box : boxes_) {
        if (box->objectName() == objectName)
            return box;
    }
    return nullptr;
}

void TagTypesPreferencesViewController::showSettings() {
    const auto& boxes = tagTypeBoxes();
    // The boxes show the stored settings; only a change the user makes is stored.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // With signals blocked, setting a box does not run boxClicked(), which would store the
        // value just read.
        const QSignalBlocker quiet(boxes_[qsizetype(i)]);
        boxes_[qsizetype(i)]->setChecked(tagTypeBoxIsOn(preferences_, boxes[i]));
    }
    versionPopup_->setEnabled(id3v2VersionChoiceEnabled(preferences_));
    // setCurrentIndex() does not emit activated, so showing the version stores nothing.
    versionPopup_->setCurrentIndex(id3v2VersionItemIndex(preferences_.tagID3v2Type()));
    {
        const QSignalBlocker quiet(useMappingsCheckbox_);
        useMappingsCheckbox_->setChecked(manageMappingsEnabled(preferences_));
    }
    manageMappingsButton_->setEnabled(manageMappingsEnabled(preferences_));
}

void TagTypesPreferencesViewController::boxClicked(const VLTagTypeBox& box, bool on) {
    // The version pop-up follows the write-ID3v2 box only when the pane is next shown.
    storeTagTypeBox(preferences_, box, on);
}

void TagTypesPreferencesViewController::versionChosen(int item) {
    const QVariant value = versionPopup_->itemData(item);
    bool isNumber = false;
    const qint64 type = value.toLongLong(&isNumber);
    // An item without a number stores nothing and leaves the engine as it was.
    if (!value.isValid() || !isNumber)
        return;
    // The engine first, then the key.
    service_.setEngineSettings(type, preferences_.fieldMappings());
    preferences_.setValue(QString::fromLatin1(vlprefkey::tagID3v2Type), type);
}

void TagTypesPreferencesViewController::useMappingsToggled(bool on) {
    // The key is stored first, so the button's state and the engine settings both come from the
    // new value.
    preferences_.setValue(QString::fromLatin1(vlprefkey::fieldMappingsEnabled), on);
    manageMappingsButton_->setEnabled(manageMappingsEnabled(preferences_));
    handEngineSettingsOver();
}

void TagTypesPreferencesViewController::handEngineSettingsOver() {
    // Both values are read back from preferences, so the engine gets what is stored, not what the
    // widgets show.
    service_.setEngineSettings(preferences_.tagID3v2Type(), preferences_.fieldMappings());
}

void TagTypesPreferencesViewController::manageMappings() {
    // A mappings window still open is deleted later and replaced, so the pane tracks one window at
    // a time.
    if (mappingsWindow_)
        mappingsWindow_->deleteLater();
    mappingsWindow_ = new MappingsWindowController(preferences_, window());
    mappingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    connect(mappingsWindow_, &QDialog::finished, this, [this](int result) {
        // Only a window that ends with VLListEditorSheet::closedResult hands the mappings to the
        // engine again.
        if (result == VLListEditorSheet::closedResult)
            handEngineSettingsOver();
    });
    mappingsWindow_->openAsSheet();
}
