// The main window's geometry as data: the initial frame kept on its screen, the split-view
// widths stored under "WindowState", and what the application stores when it resigns active or
// quits.
//
// Frames are in the coordinates the window's placement rules are written in: points, origin at
// the bottom left of the primary screen, y growing upwards. toBottomLeft/toTopLeft convert from
// and to Qt's screen coordinates (origin top left).
#pragma once

#include <QList>
#include <QRectF>
#include <QVariantMap>
#include <functional>
#include <optional>

class Preferences;
class VLFileBookmarkService;

struct VLFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const VLFrame&) const = default;
};

// A rectangle of Qt's screen coordinates in bottom-left coordinates, and back; `primaryHeight`
// is the height of the primary screen, whose bottom edge is y 0.
VLFrame toBottomLeft(const QRectF& rect, double primaryHeight);
QRectF toTopLeft(const VLFrame& frame, double primaryHeight);

struct VLFrameRequest {
    double x = 0;
    double topOffset = 0;
    double width = 0;
    double height = 0;
    double minWidth = 0;
    double minHeight = 0;
};
// The main window's default: 128 from the left, 32 below the top, 1200 x 800, at least 650 x 400.
inline constexpr VLFrameRequest mainWindowFrameRequest{128, 32, 1200, 800, 650, 400};

// The client area of a window whose frame (the client with a title bar of the given height
// above it) has its top-left corner at (x, top of the visible frame minus the offset), the
// client shrunk (to no less than the minimum) where the frame would reach past the visible
// frame's right or bottom edge. Nothing without a screen: the window keeps its frame.
std::optional<VLFrame> frameKeepingOnScreen(const std::optional<VLFrame>& visibleFrame,
                                            const VLFrameRequest& request,
                                            double titleBarHeight = 0);

// ---- Split-view widths ("WindowState") ----------------------------------------------------------

// {"Version": 1, "MainWindowWidths": widths rounded down}; with the first pane collapsed and two
// or more widths, the first is stored as 0 and the second as the sum of the two.
QVariantMap encodeWindowState(const QList<double>& widths, bool firstCollapsed);
// The position of the first divider a stored state restores: its first width when
// "MainWindowWidths" holds exactly two whole numbers; nothing otherwise (no state, a damaged
// one, other counts), and the divider stays where it is.
std::optional<int> restoredDividerPosition(const std::optional<QVariantMap>& state);

// ---- Resign and quit ----------------------------------------------------------------------------

// At start-up, before the column and tag-panel lists are first loaded: a profile without
// "Language" gets the current language code. Until it is stored every load would give the
// default entries their localised names again, taking back the names the user gave them.
void storeLanguageWhenAbsent(Preferences& preferences);
// Stores "Language" (the current locale's language code, removed when it has none) and, when
// given, the window state under "WindowState".
void saveApplicationState(Preferences& preferences, const std::optional<QVariantMap>& windowState);
// What quitting stores, in order: the watchers are removed (`removeAllWatchers`), the state is
// saved, and "SecurityScopedBookmarks" is replaced by the bookmarks of folders alone.
void saveStateOnQuit(Preferences& preferences, VLFileBookmarkService& bookmarks,
                     const std::optional<QVariantMap>& windowState,
                     const std::function<void()>& removeAllWatchers);
