#include "base/ui/vl_app_icons.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

// The resource lives in the static library velora_ui: registering it here makes every program
// that draws an icon link it in.
static void registerOwnIcons() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(velora_icons);
        return true;
    }();
    (void)registered;
}

namespace {

// Not ":/icons": Qt searches that folder of the resources as an icon theme.
constexpr char ownIconFolder[] = ":/velora/icons/";

QString ownIconPath(const QString& name) {
    return QString::fromLatin1(ownIconFolder) + name + QStringLiteral(".svg");
}

}  // namespace

QIcon vlOwnIcon(const QString& name) {
    registerOwnIcons();
    const QString path = ownIconPath(name);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QIcon vlApplicationIcon() {
    return vlOwnIcon(QStringLiteral("app.velora.Velora"));
}

QIcon vlThemeIcon(const QString& themeName, QStyle::StandardPixmap styleFallback,
                  const QWidget* widget) {
    const QIcon themed = QIcon::fromTheme(themeName);
    if (!themed.isNull())
        return themed;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    return style->standardIcon(styleFallback, nullptr, widget);
}

QIcon vlDesktopEntryIcon(const QString& iconValue) {
    if (iconValue.startsWith(u'/'))
        return QFile::exists(iconValue) ? QIcon(iconValue) : QIcon();
    return QIcon::fromTheme(iconValue);
}

void vlInstallApplicationIcons() {
    QIcon::setFallbackThemeName(QString::fromLatin1(vlFallbackIconTheme));
    QApplication::setWindowIcon(vlApplicationIcon());
}
