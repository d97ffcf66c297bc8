// The application's road to the engine's audio layouts (formats/audio_layout.h): which bytes of
// a file are its audio data, which its tag bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "formats/audio_layout.h"
#include "formats/tag_units.h"

using CVLAudioLayout = audio_layout::layout;
using CVLAudioRange = audio_layout::range;
using CVLTagUnit = tag_units::unit;
using CVLTagUnitFamily = tag_units::family;

// The layout of the file at `path`, read through `descriptor` (open on it for reading; it stays
// open and its offset is not used), whose size is `size`. The format is chosen by the path's
// extension, as the handlers are. Nothing when no locator serves the extension, the file is not
// laid out as its format demands, or it cannot be read.
std::optional<CVLAudioLayout> CVLLocateAudio(const std::string& path, int descriptor,
                                             std::uint64_t size);

// How the files at the path's extension are cut into tag units (formats/tag_units.h); nothing for
// the formats whose tags are one whole (Ogg, MP4, AIFF, DSF).
std::optional<CVLTagUnitFamily> CVLTagUnitFamilyOf(const std::string& path);
