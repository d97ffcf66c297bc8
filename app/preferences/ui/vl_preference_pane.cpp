/*
 * Works out the height a preferences pane's layout needs at the window's fixed width.
 */
#include "preferences/ui/vl_preference_pane.h"

#include <QLayout>

#include "preferences/ui/vl_preferences_window.h"

VLPreferencePane::VLPreferencePane(QWidget* parent) : QWidget(parent) {}

int VLPreferencePane::designedHeight() const {
    QLayout* paneLayout = layout();
    if (!paneLayout)
        return sizeHint().height();
    // activate() brings the layout up to date with the pane's children before it is measured.
    paneLayout->activate();
    const int width = PreferencesWindowController::windowWidth;
    if (paneLayout->hasHeightForWidth())
        return std::max(paneLayout->totalHeightForWidth(width), paneLayout->minimumSize().height());
    return std::max(paneLayout->sizeHint().height(), paneLayout->minimumSize().height());
}
