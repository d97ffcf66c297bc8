// Where an MP4 file keeps its media data (see formats/audio_layout.h): the payload of every
// top-level "mdat" box. A tag write rebuilds the movie box and may move the media data, never
// change it.
#pragma once

#include "core/abort_callback.h"
#include "core/stream_io.h"
#include "formats/audio_layout.h"

namespace mp4_layout {

// Throws when the file holds no readable "mdat" box. Bytes after the last readable box are tag
// bytes, unless they are an "mdat" box that runs to the end of the file.
audio_layout::layout LocateMp4(stream_io::file& file, velora_io::abort_callback& abort);

}  // namespace mp4_layout
