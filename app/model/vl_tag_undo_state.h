// What a write or removal of tags keeps for its undo, and what a write puts into the file.
#pragma once

#include <optional>
#include <string>

#include "bridge/cvl_metadata.h"
#include "model/vl_tag_bytes.h"

// What one write or removal of a file's tags changed, for its undo and redo: the record read just
// before and, where the engine knows the file's layout, the tag bytes then (every byte outside the
// audio data: each tag kind with its version, encoding, order and padding), and, once the change
// reached the file, the record read back just after it with the file's state and the fingerprint
// of its tag bytes then, and those bytes. Undo gives the file back its old bytes while it is as the
// change left it, and otherwise takes back item by item only what the change did, each tag kind
// from its own bytes before and after the change.
struct VLTagUndoState {
    CVLMetaData record;
    std::optional<VLTagBytes> bytes;
    // Whether the write or removal reached the file; a state without it is left alone by undo.
    bool changed = false;
    bool isRemoval = false;
    // The major version of the file's ID3v2 tag then, where it had one.
    std::optional<int> id3v2Version;
    // The read back; `written` stays empty and `writtenState` blank when it failed.
    CVLMetaData written;
    std::string writtenState;
    std::optional<std::string> writtenFingerprint;
    // The tag bytes just after the change, kept with `bytes`.
    std::optional<VLTagBytes> writtenBytes;

    bool hasReadBack() const { return !writtenState.empty(); }
};

// What a write puts into the file: only what the edit changes (the file's other fields, covers
// and binary items as the file has them when it is written), or the edit's whole record (Paste
// and a tag source's Save).
enum class VLTagWriteScope { changes, wholeRecord };
