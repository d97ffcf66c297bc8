// What a new version that takes a file's place must carry over besides its mode and owner: the
// file's extended attributes and its POSIX access ACL, and never an ACL that the new version
// inherited from the folder it was made in. None of these functions throws.
#pragma once

#include <sys/types.h>

#include <string>

// Copies every extended attribute of the file at `source_path` onto the file open as
// `destination` (named `destination_path` in the log), in every namespace the process may write,
// except the access lists, which SetExactAccessList carries. A value that cannot be read or
// written is logged and the others are copied all the same.
void CopyExtendedAttributes(const std::string& source_path, int destination,
                            const std::string& destination_path);

// Gives the file open as `destination` the access ACL of the file at `source_path`: the same
// entries when the source has an ACL of its own (a failure is logged and leaves the destination
// with less access, never more), none when it has none. False only when an ACL that the
// destination holds and the source lacks cannot be removed.
bool SetExactAccessList(const std::string& source_path, int destination,
                        const std::string& destination_path);

// Removes the access ACL, and for a folder the default ACL, that the file or folder open as
// `descriptor` inherited from its folder's default ACL, so that its mode alone says who may use
// it (and what is made inside a folder inherits nothing). False when one cannot be removed.
bool RemoveInheritedAccessLists(int descriptor, bool folder);
