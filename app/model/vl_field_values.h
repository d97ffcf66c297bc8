// Setting a field of a record without moving it, so that a save leaves the fields it does not
// change where the file has them, under the names the file spells them with.
#pragma once

#include <string>
#include <vector>

#include "bridge/cvl_metadata.h"

namespace vlfields {

// Gives the field `name` (compared without ASCII case) these values. When the fields of that
// name already hold exactly them, in order, the record stays as it is; otherwise the first field
// of the name keeps its place and spelling and takes the values, and the others of the name go.
// A field the record lacks is appended under `name`; no values remove every field of the name.
void setValuesInPlace(CVLMetaData& target, const std::string& name,
                      const std::vector<std::string>& values);

}  // namespace vlfields
