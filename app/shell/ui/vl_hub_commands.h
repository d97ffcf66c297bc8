// The one place where the commands that live in files of their own join the hub: start-up calls
// registerHubCommands() once the main window and its hub exist.
#pragma once

class VLMainViewController;

void registerHubCommands(VLMainViewController& hub);
