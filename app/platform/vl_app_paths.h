// The application's own folders: its support folder (made on first use) and the folder of the
// user's tag sources inside it.
#pragma once

#include <QString>
#include <optional>

// The application's folder in the user's data location (QStandardPaths::AppDataLocation, named
// after the application), created with its parents when missing; nothing when there is no such
// location or it cannot be created.
std::optional<QString> applicationSupportFolderPath();

// The support folder followed by "/Sources/" (always ending in "/"); nothing without a support
// folder. The "Sources" folder itself is not created here.
std::optional<QString> tagSourcesFolderPath();
