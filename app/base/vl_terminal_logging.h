// What the desktop program prints on the terminal: warnings and errors, not the debug and info
// lines the services write as they work (bookmarks found, files read), which would otherwise
// fill the terminal on every start and edit.
#pragma once

// Hides debug and info lines of every logging category, unless QT_LOGGING_RULES is set: then the
// user's rules alone decide.
void quietTerminalLogging();
