/*
 * Builds the playlist save panel's two pop-ups and reads the user's choice back from them. Each
 * item carries its case's raw value as item data: select looks items up by that data, and
 * configuration reads it back. Only the user's picks reach the callback.
 */
#include "shell/ui/playlist_accessory_view.h"

#include <QComboBox>
#include <QFormLayout>

namespace {

QComboBox* makePopUp(QWidget* parent, const QString& accessibleName,
                     std::initializer_list<std::pair<QString, int>> items) {
    auto* popUp = new QComboBox(parent);
    popUp->setAccessibleName(accessibleName);
    // The data is stored as an int so that findData in select and toInt below can match it.
    for (const auto& [title, rawValue] : items) popUp->addItem(title, rawValue);
    return popUp;
}

// The raw value the selected item carries; none without a selection or an integer on it.
std::optional<int> selectedRawValue(const QComboBox& popUp) {
    if (popUp.currentIndex() < 0)
        return std::nullopt;
    bool isInteger = false;
    // toInt fails for item data that is no integer, so such an item counts as no selection.
    const int value = popUp.currentData().toInt(&isInteger);
    return isInteger ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

PlaylistAccessoryView::PlaylistAccessoryView(QWidget* parent)
    : QWidget(parent),
      playlistFormatPopUp_(makePopUp(this, tr("Playlist format"),
                                     {{tr("M3U"), int(PlaylistFormat::plain)},
                                      {tr("Extended M3U"), int(PlaylistFormat::extended)}})),
      pathFormatPopUp_(makePopUp(this, tr("Path format"),
                                 {{tr("Relative paths"), int(PlaylistPathFormat::relative)},
                                  {tr("Absolute paths"), int(PlaylistPathFormat::absolute)}})) {
    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Format:"), playlistFormatPopUp_);
    layout->addRow(tr("Paths:"), pathFormatPopUp_);
    // `activated` comes only from the user's choice, never from selecting in code.
    connect(playlistFormatPopUp_, &QComboBox::activated, this,
            &PlaylistAccessoryView::popUpDidChangeValue);
    connect(pathFormatPopUp_, &QComboBox::activated, this,
            &PlaylistAccessoryView::popUpDidChangeValue);
}

void PlaylistAccessoryView::select(const PlaylistAccessoryConfiguration& configuration) {
    // findData gives -1 for a raw value no item carries, and index -1 leaves that pop-up with no
    // selection.
    playlistFormatPopUp_->setCurrentIndex(
        playlistFormatPopUp_->findData(int(configuration.playlistFormat)));
    pathFormatPopUp_->setCurrentIndex(
        pathFormatPopUp_->findData(int(configuration.playlistPathFormat)));
}

PlaylistAccessoryConfiguration PlaylistAccessoryView::configuration() const {
    PlaylistAccessoryConfiguration configuration;
    // No selection, or any value other than extended, keeps the default-constructed format.
    if (selectedRawValue(*playlistFormatPopUp_) == int(PlaylistFormat::extended))
        configuration.playlistFormat = PlaylistFormat::extended;
    const std::optional<int> path = selectedRawValue(*pathFormatPopUp_);
    // No selection keeps the default-constructed path format; any selected value other than
    // relative gives absolute.
    if (path && *path != int(PlaylistPathFormat::relative))
        configuration.playlistPathFormat = PlaylistPathFormat::absolute;
    return configuration;
}

void PlaylistAccessoryView::popUpDidChangeValue() {
    callback_(configuration());
}

PlaylistAccessoryView* makePlaylistAccessoryView(
    const PlaylistAccessoryConfiguration& configuration, PlaylistAccessoryView::Callback callback) {
    auto* view = new PlaylistAccessoryView();
    // The selection is made before the callback is set and raises no activated signal, so the
    // caller is not told its own configuration back.
    view->select(configuration);
    view->setCallback(std::move(callback));
    // The returned view has no parent, so it belongs to whatever the caller hands it to.
    return view;
}
