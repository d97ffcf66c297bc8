/*
 * Turns the main window's geometry and stored state into plain values and writes what the
 * application keeps between launches. Frames are converted between Qt's top-left coordinates and
 * bottom-left ones. The start frame is shrunk to fit the visible screen area, and the split widths
 * are encoded and read back through the split-width helpers under one key. Saving writes the
 * language code and the window state; quitting also keeps only the folder bookmarks and then
 * synchronizes the preferences.
 */
#include "shell/vl_window_state.h"

#include <QLocale>
#include <QVariantList>
#include <algorithm>

#include "base/vl_split_widths.h"
#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

const QString& widthsKey() {
    static const QString key = QStringLiteral("MainWindowWidths");
    return key;
}

// The current locale's language code; empty when the locale has none.
QString currentLanguageCode() {
    const QLocale::Language current = QLocale().language();
    return current == QLocale::C || current == QLocale::AnyLanguage
               ? QString()
               : QLocale::languageToCode(current);
}

}  // namespace

// Flips y about the primary screen's height. With a height of 1000, a rectangle at y 100 and 200
// high has its bottom at 300, so y becomes 700; toTopLeft applies the same formula back.
VLFrame toBottomLeft(const QRectF& rect, double primaryHeight) {
    return {rect.x(), primaryHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

QRectF toTopLeft(const VLFrame& frame, double primaryHeight) {
    return {frame.x, primaryHeight - frame.y - frame.height, frame.width, frame.height};
}

// Take a visible frame {0, 0, 1280, 800}, the default request and a 28-point title bar. The top is
// 800 - 32 - 28 = 740. Because 128 + 1200 passes 1280, the width becomes 1280 - 128 - 8 = 1144.
// Because 740 - 800 is below 0, the height becomes 732 and y becomes 8, leaving an 8-point margin.
// The minimums take precedence over fitting.
std::optional<VLFrame> frameKeepingOnScreen(const std::optional<VLFrame>& visibleFrame,
                                            const VLFrameRequest& request, double titleBarHeight) {
    if (!visibleFrame)
        return std::nullopt;
    const double maxX = visibleFrame->x + visibleFrame->width;
    // The client's top: the window manager's title bar sits between it and the frame's top.
    const double top = visibleFrame->y + visibleFrame->height - request.topOffset - titleBarHeight;
    double width = request.width;
    if (maxX < request.x + request.width)
        width = std::max(maxX - request.x - 8, request.minWidth);
    double height = request.height;
    if (top - request.height < visibleFrame->y)
        height = std::max(top - visibleFrame->y - 8, request.minHeight);
    return VLFrame{request.x, top - height, width, height};
}

QVariantMap encodeWindowState(const QList<double>& widths, bool firstCollapsed) {
    return {{QStringLiteral("Version"), 1}, {widthsKey(), encodeSplitWidths(widths, firstCollapsed)}};
}

// Nothing without a stored state; otherwise reading the widths is left to restoredSplitDivider.
std::optional<int> restoredDividerPosition(const std::optional<QVariantMap>& state) {
    if (!state)
        return std::nullopt;
    return restoredSplitDivider(state->value(widthsKey()));
}

// Writes only when no value is stored at all and the locale has a code, so any existing setting is
// kept, even one for another language.
void storeLanguageWhenAbsent(Preferences& preferences) {
    const QString languageKey = QString::fromLatin1(vlprefkey::language);
    const QString language = currentLanguageCode();
    if (!preferences.object(languageKey).isValid() && !language.isEmpty())
        preferences.setValue(languageKey, language);
}

// Unlike storeLanguageWhenAbsent, this always overwrites or removes the stored code, so it follows
// the locale in use.
void saveApplicationState(Preferences& preferences, const std::optional<QVariantMap>& windowState) {
    const QString language = currentLanguageCode();
    const QString languageKey = QString::fromLatin1(vlprefkey::language);
    if (language.isEmpty())
        preferences.removeObject(languageKey);
    else
        preferences.setValue(languageKey, language);
    if (windowState)
        preferences.setValue(QString::fromLatin1(vlprefkey::windowState), *windowState);
}

void saveStateOnQuit(Preferences& preferences, VLFileBookmarkService& bookmarks,
                     const std::optional<QVariantMap>& windowState,
                     const std::function<void()>& removeAllWatchers) {
    if (removeAllWatchers)
        removeAllWatchers();
    saveApplicationState(preferences, windowState);
    // Only directory bookmarks are kept. File bookmarks are left out, and the new map replaces the
    // old stored value whole.
    QVariantMap folders;
    const QMap<QString, VLFileBookmark> all = bookmarks.securityScopedBookmarks();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.value().isDirectory)
            folders.insert(it.key(), it.value().bookmarkData);
    }
    preferences.setValue(QString::fromLatin1(vlprefkey::securityScopedBookmarks), folders);
    // Comes last, so everything set above is written out before quitting.
    preferences.synchronize();
}
