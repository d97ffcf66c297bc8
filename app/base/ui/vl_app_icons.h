// The program's pictures: its own application icon and toolbar drawings (SVGs built into the
// program) and the desktop's icon theme, with a fallback theme for desktops that set none.
#pragma once

#include <QIcon>
#include <QStyle>

class QWidget;

// The icon theme asked for names the current theme lacks. A plain X session or a minimal
// window manager sets no theme at all; without a fallback every themed button would show the
// style's few generic pictures.
inline constexpr char vlFallbackIconTheme[] = "Adwaita";

// The application icon, also installed into the hicolor theme under the desktop entry's name.
QIcon vlApplicationIcon();

// One of the program's own drawings (a file name under the built-in icons without ".svg").
// Null when the name is unknown.
QIcon vlOwnIcon(const QString& name);

// The icon of a freedesktop icon name from the desktop's theme or the fallback theme; the
// style's standard picture when neither has it.
QIcon vlThemeIcon(const QString& themeName, QStyle::StandardPixmap styleFallback,
                  const QWidget* widget);

// The icon a desktop entry's Icon value names: a theme icon name, or a picture file's absolute
// path (which the desktop entry format allows too). Null when neither gives one.
QIcon vlDesktopEntryIcon(const QString& iconValue);

// Sets the fallback theme and makes the application icon the icon of every window and dialog.
// Called once at start-up, after the application object exists.
void vlInstallApplicationIcons();
