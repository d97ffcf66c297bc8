// Moving files and folders to the Trash, laid out as the freedesktop.org desktops expect it
//
// A trash folder holds files/ (the trashed items) and info/ (one "<name>.trashinfo" per item,
// with its original path and the deletion date), from which file managers restore. The item's
// own volume decides the trash: the home trash ($XDG_DATA_HOME/Trash, by default
// ~/.local/share/Trash) for items on the same file system, else the volume's own trash in its
// top folder (".Trash/<uid>" when an administrator made a sticky ".Trash" there, else
// ".Trash-<uid>"). An item is never copied between file systems: when no trash on its volume can
// be used, the item stays where it is and the move fails.
//
// The information file is reserved (created exclusively) and written in full before the item
// moves, and removed again when the move fails, so every trashed item can be restored and a
// failure leaves nothing behind. The move never replaces anything in files/.
//
// Any thread may call these functions. Failures throw VLTrashError.
#pragma once

#include <QString>
#include <stdexcept>

#include "platform/vl_error_service.h"

class VLTrashError : public std::runtime_error, public VLDescribedError {
public:
    VLTrashError(QString path, int errnoValue, QString reason = {});

    const QString& path() const { return path_; }
    // 0 when no system call failed (no trash on the item's volume).
    int errnoValue() const { return errnoValue_; }

    // "Cannot move "Song.mp3" in folder "Music" to the Trash: No such file or directory."
    QString localizedDescription() const override;
    QString fullDescription() const override;

private:
    QString path_;
    int errnoValue_;
    QString reason_;
};

namespace vltrash {

// The home trash folder (it may not exist yet).
QString homeTrashPath();

// Moves the item at `path` (a symbolic link itself, not its target) to the Trash and answers
// its path in the trash's files/ folder.
QString trashItem(const QString& path);

}  // namespace vltrash

// Fault injection for tests: while not 0, the move of the item into files/ fails with this
// errno value (after the information file was written).
namespace vltrash_testing {
void setMoveError(int errnoValue);
}
