// The hub's converter commands (Tag - Filename, Filename - Tag, Tag - Tag, Text File - Tag),
// Assign Track Numbers and Extended Tags: each opens its dialog for the target files, reads what
// the user confirmed and starts one undoable command, so each run is one step of Undo. A
// cancelled dialog changes nothing and prints nothing; a dialog confirmed without a required
// input prints one diagnostic line and changes nothing.
#pragma once

#include <vector>

#include "bridge/cvl_metadata.h"
#include "shell/ui/vl_hub_tag_commands.h"

class VLMainViewController;

void registerConverterCommands(VLMainViewController& hub, const VLTagCommandHooks& hooks);
