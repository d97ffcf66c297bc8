// The process-wide ID3v2 version setting normally lives in the bridge, which the fuzz targets do
// not link (it pulls in every format handler). The parsers only consult it when writing; this
// answers the value a process starts with.
#include "bridge/audio_file.h"

VLTagID3v2Type GetID3v2Type() {
    return 3;
}
