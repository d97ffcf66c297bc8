// The custom-genres editor (see vl_custom_list_window.h) and how the General pane opens it.
#pragma once

#include "preferences/ui/vl_custom_list_window.h"

class VLNotificationCenter;

class CustomGenresWindowController : public VLCustomListWindowController {
    Q_OBJECT

public:
    // Starts from "GenreCustomGenres" and "GenreCollectCustomGenres"; "Add current genres" takes
    // the GENRE values of the files `service` shows.
    CustomGenresWindowController(Preferences& preferences, const VLMetadataService& service,
                                 QWidget* parent = nullptr);
};

// Opens a new custom-genres editor as a sheet on the window of `parent` (the General pane's
// "manage genres" button); it deletes itself when closed. When it ends with result 1 (always, as
// it has no cancel) "TagPanelFieldsDidChange" is posted, so the tag panel offers the new genres.
CustomGenresWindowController* showCustomGenresSheet(QWidget* parent, Preferences& preferences,
                                                    const VLMetadataService& service,
                                                    VLNotificationCenter& notifications);
