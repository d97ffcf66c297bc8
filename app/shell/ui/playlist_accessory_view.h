// The two choices the playlist save panel shows below its file view: plain or extended M3U, and
// paths relative to the playlist or absolute. The playlist command makes the view with its
// stored configuration and hears of every change the user makes through the callback; selecting
// items in code reports nothing.
#pragma once

#include <QWidget>
#include <functional>

#include "shell/vl_playlist_writer.h"

class QComboBox;

class PlaylistAccessoryView : public QWidget {
    Q_OBJECT

public:
    using Callback = std::function<void(const PlaylistAccessoryConfiguration&)>;

    explicit PlaylistAccessoryView(QWidget* parent = nullptr);

    // The pop-ups; each item carries the raw value of its case as item data.
    QComboBox* playlistFormatPopUp() const { return playlistFormatPopUp_; }
    QComboBox* pathFormatPopUp() const { return pathFormatPopUp_; }

    void setCallback(Callback callback) { callback_ = std::move(callback); }
    // Selects the items of the configuration's raw values, silently.
    void select(const PlaylistAccessoryConfiguration& configuration);
    // The configuration the pop-ups show: extended only for a selected item carrying 1, absolute
    // for a selected item carrying anything but 0.
    PlaylistAccessoryConfiguration configuration() const;

    // The action of both pop-ups when the user picks an item: reports both values.
    void popUpDidChangeValue();

private:
    QComboBox* playlistFormatPopUp_;
    QComboBox* pathFormatPopUp_;
    Callback callback_ = [](const PlaylistAccessoryConfiguration&) {};
};

// Makes the accessory view (no parent: the save panel takes it) showing the configuration, with
// the callback that hears of the user's changes.
PlaylistAccessoryView* makePlaylistAccessoryView(
    const PlaylistAccessoryConfiguration& configuration, PlaylistAccessoryView::Callback callback);
