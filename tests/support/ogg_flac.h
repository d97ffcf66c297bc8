// A real Ogg FLAC file (FLAC frames in an Ogg stream, as `flac --ogg` writes it), made by libFLAC's
// own encoder: a short tone with a Vorbis comment block. The engine reads no tags from such a file
// and cannot write any, which makes it a file that every save refuses.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velora_test {

// Writes the file at `path` with the given comments (name, value); false when libFLAC failed.
bool write_ogg_flac(const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& comments = {});

}  // namespace velora_test
