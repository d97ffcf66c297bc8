// Puts the settings dialogs of the sixteen action types behind VLAction::edit, each over the
// given settings and opened over the active window; and the adjust-cover dialog behind the tag
// panel's Adjust… (the cover section's seam, a layer below).
#pragma once

class Preferences;

void registerActionEditors(Preferences& preferences);
