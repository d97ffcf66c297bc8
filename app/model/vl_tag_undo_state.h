// What a write or removal of tags keeps for its undo, and what a write puts into the file.
#pragma once

#include <optional>

#include "bridge/cvl_metadata.h"
#include "model/vl_tag_bytes.h"

// What a file's tags were just before a write or a removal changed them, for its undo: the record
// as read then and, where the engine knows the file's layout, the tag bytes themselves (every
// byte outside the audio data: each tag kind with its version, encoding, order and padding).
struct VLTagUndoState {
    CVLMetaData record;
    std::optional<VLTagBytes> bytes;
};

// What a write puts into the file: only what the edit changes (the file's other fields, covers
// and binary items as the file has them when it is written), or the edit's whole record (Paste
// and a tag source's Save).
enum class VLTagWriteScope { changes, wholeRecord };
