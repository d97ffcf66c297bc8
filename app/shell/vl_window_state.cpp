#include "shell/vl_window_state.h"

#include <QLocale>
#include <QVariantList>
#include <algorithm>
#include <cmath>

#include "platform/vl_file_bookmark_service.h"
#include "settings/preferences.h"
#include "settings/preferences_keys.h"

namespace {

const QString& widthsKey() {
    static const QString key = QStringLiteral("MainWindowWidths");
    return key;
}

// A stored width: a whole number however the settings store typed it.
std::optional<int> wholeNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort: {
            bool ok = false;
            const int number = value.toInt(&ok);
            return ok ? std::optional<int>(number) : std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace

VLFrame toBottomLeft(const QRectF& rect, double primaryHeight) {
    return {rect.x(), primaryHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

QRectF toTopLeft(const VLFrame& frame, double primaryHeight) {
    return {frame.x, primaryHeight - frame.y - frame.height, frame.width, frame.height};
}

std::optional<VLFrame> frameKeepingOnScreen(const std::optional<VLFrame>& visibleFrame,
                                            const VLFrameRequest& request) {
    if (!visibleFrame)
        return std::nullopt;
    const double maxX = visibleFrame->x + visibleFrame->width;
    const double top = visibleFrame->y + visibleFrame->height - request.topOffset;
    double width = request.width;
    if (maxX < request.x + request.width)
        width = std::max(maxX - request.x - 8, request.minWidth);
    double height = request.height;
    if (top - request.height < 0)
        height = std::max(top - 8, request.minHeight);
    return VLFrame{request.x, top - height, width, height};
}

QVariantMap encodeWindowState(const QList<double>& widths, bool firstCollapsed) {
    QList<int> whole;
    for (double width : widths) whole.append(int(std::floor(width)));
    if (firstCollapsed && whole.size() >= 2) {
        whole[1] += whole[0];
        whole[0] = 0;
    }
    QVariantList stored;
    for (int width : whole) stored.append(width);
    return {{QStringLiteral("Version"), 1}, {widthsKey(), stored}};
}

std::optional<int> restoredDividerPosition(const std::optional<QVariantMap>& state) {
    if (!state)
        return std::nullopt;
    const QVariant widths = state->value(widthsKey());
    if (widths.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = widths.toList();
    if (list.size() != 2 || !wholeNumber(list[1]))
        return std::nullopt;
    return wholeNumber(list[0]);
}

void saveApplicationState(Preferences& preferences, const std::optional<QVariantMap>& windowState) {
    const QLocale::Language current = QLocale().language();
    const QString language = current == QLocale::C || current == QLocale::AnyLanguage
                                 ? QString()
                                 : QLocale::languageToCode(current);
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
    QVariantMap folders;
    const QMap<QString, VLFileBookmark> all = bookmarks.securityScopedBookmarks();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (it.value().isDirectory)
            folders.insert(it.key(), it.value().bookmarkData);
    }
    preferences.setValue(QString::fromLatin1(vlprefkey::securityScopedBookmarks), folders);
    preferences.synchronize();
}
