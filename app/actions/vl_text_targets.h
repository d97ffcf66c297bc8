// How the text actions reach the texts their `field` names: the values of one tag field or of
// all of them, the names of the tag fields, the file name, or the name of the file's folder. Each
// change to the working copy raises the context's matching counter by one.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "actions/vl_action.h"

class CVLMetaData;

// A rule applied to one text: the new text, or none to keep it.
using VLTextTransform = std::function<std::optional<QString>(const QString&)>;

struct VLTextTargetOptions {
    // Whether "_FIELDNAME" names the field names (not for replace, where it is a field's name).
    bool fieldNamesAreTarget = true;
    // Whether the transform sees the file name with its extension (else only the base name).
    bool wholeFileName = false;
};

// Runs `transform` over the targets of `field` (special names compared without regard to case).
// A result canonically equal to its input changes nothing.
void applyTextTransform(const QString& field, CVLMetaData& meta, VLActionExecutionContext& context,
                        const VLTextTransform& transform, VLTextTargetOptions options);

namespace vltexttargets {

// The extension of a file name (the text after its last dot, empty without one) and its base
// name (the text before that dot, or the whole name).
QString extension(const QString& fileName);
QString baseName(const QString& fileName);

// A file name that only renames the file, or moves it into a subfolder of its folder: no NUL, a
// base name that is not empty, and no empty, "." or ".." component.
bool isAcceptableFileName(const QString& fileName);
// A folder name that keeps the folder where it is, or below: not empty, no NUL, and no empty, "."
// or ".." component (which would make the parent the target and merge the folder into it).
bool isAcceptableFolderName(const QString& folderName);

}  // namespace vltexttargets
