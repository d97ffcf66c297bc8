// mutagen (Python) as a second outside reader for the interoperability tests: a short script
// runs over written files and prints what mutagen sees. The system Python is used, where
// python3-mutagen installs it; tests skip the check when mutagen is not there.
#pragma once

#include <string>
#include <vector>

namespace velora_test {

// Whether /usr/bin/python3 can import mutagen.
bool have_mutagen();

// Runs the script (Python source, the files in sys.argv[1:]) and answers its standard output.
// Throws std::runtime_error when the script cannot run or exits with an error.
std::string run_mutagen_script(const std::string& script, const std::vector<std::string>& files);

// The pictures of a FLAC file or of the comments of an Ogg file as mutagen reads them:
// "WIDTHxHEIGHTxDEPTH" for each, in order, separated by blanks.
std::string mutagen_picture_sizes(const std::string& file);

// Gives an M4A file the freeform item "----:com.apple.iTunes:Stimmung ü" (value "heiter") with
// its name in Latin-1 (the byte 0xFC), as some taggers write names that are not UTF-8.
void add_latin1_named_mp4_item(const std::string& file);

}  // namespace velora_test
