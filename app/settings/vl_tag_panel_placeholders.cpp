/*
 * Each marker is translated at its first call and kept in a static, so it keeps the language that
 * was current then.
 */
#include "settings/vl_tag_panel_placeholders.h"

#include <QCoreApplication>

const QString& keepPlaceholder() {
    static const QString text =
        QCoreApplication::translate("VLTagPanelViewController", "< keep >", "tag panel");
    return text;
}

const QString& blankPlaceholder() {
    static const QString text =
        QCoreApplication::translate("VLTagPanelViewController", "< blank >", "tag panel");
    return text;
}
