// What one write changed in a file's record, and how to take it back, or put it in again, over
// the file as it is later, item by item: fields by name (without case) and all their values in
// order, covers by picture type, description and MD5, binary items by description and MD5.
#pragma once

#include <string>
#include <vector>

#include "bridge/cvl_metadata.h"

namespace vlrecordchanges {

// The result of taking a write back over the file as it is now.
struct Reverted {
    CVLMetaData record;                  // what to write
    bool changesFile = false;            // whether `record` differs from the file as it is now
    std::vector<std::string> leftAlone;  // items another program changed since the write
};

// `now` with every item that still holds what the write (from `before` to `after`) put there
// given back what it held before: what the write added goes, what it removed comes back (a field
// with the mean its MP4 freeform item had). An item that another program changed, added or
// removed since stays as it is now. Covers and binary items come back from `store`, which pools
// their payloads.
Reverted revertWrite(const CVLMetaData& before, const CVLMetaData& after, const CVLMetaData& now,
                     CVLMetaDataStore& store);

// `now` with every field, cover and binary item of `removed` (the record read before a removal of
// tags) that the file does not hold now put back (a field with the mean its MP4 freeform item
// had); what the file holds now stays. A field that `left` (the read just after the removal)
// holds was not removed: it is not put back.
Reverted restoreRemoved(const CVLMetaData& removed, const CVLMetaData& left, const CVLMetaData& now,
                        CVLMetaDataStore& store);

// `base` with what changed from `from` to `to` (two reads of one file, another program's write
// between them) done to it, field by field: a field that changed takes the values `to` holds
// (none when `to` lacks it), in place; covers and binary items that changed become those of
// `to`; so do the information fields that are tag items (an MP4 file's encoder and codec
// items), and the languages `to` gives its ID3v2 comments and the means it gives its MP4
// freeform items go before those of `base`. Everything else of `base` stays as it is.
// `changesFile` tells whether anything changed from `from` to `to`.
Reverted replayChanges(const CVLMetaData& base, const CVLMetaData& from, const CVLMetaData& to);

// `target` (an edit rebased on `current`, the file as it is now, with the edit's information
// fields) given what the items of `current` carry beside its fields: the means of its MP4
// freeform items before the edit's, and the time of its ID3v2.3 date (none when it has none). An
// edit never changes them; another program may have since the edit's record was read.
void rebaseItemInfo(CVLMetaData& target, const CVLMetaData& current);

// Whether two records hold the same covers in the same order: picture type, description, MIME
// type and payload MD5.
bool sameCovers(const CVLMetaData& a, const CVLMetaData& b);

}  // namespace vlrecordchanges
