// The tag bytes of an audio file as they are on disk: every byte that is not audio data (tags,
// headers, chunk lists, box trees, Ogg page headers; see the engine's formats/audio_layout.h),
// with the layout that says where the audio data lies between them. Which tag kinds a file
// carries, their versions, encodings, order and padding are the user's settings and other
// programs' choices; keeping the bytes lets an undo give back the file exactly as it was.
//
// Kept bytes up to kInlineLimit stay in memory; larger ones (a cover) wait in a temporary file
// of their own (mode 0600, in this instance's folder of the system's temporary folder, see
// vl_kept_bytes_folder.h) that goes when the last copy of the value does. No descriptor stays
// open for it.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/vl_described_error.h"
#include "bridge/cvl_audio_layout.h"
#include "bridge/cvl_metadata.h"

class VLTagBytes {
public:
    struct Storage;

    VLTagBytes() = default;
    explicit VLTagBytes(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}

    // The bytes kept, layout included.
    std::uint64_t size() const;
    // What of them is held in memory.
    std::size_t inlineSize() const;
    // The temporary file that holds them; empty when they are held in memory.
    std::string spoolPath() const;
    // The MD5 of the bytes, as 32 lower-case hexadecimal characters.
    std::string digest() const;

    // The same bytes (compared in full, wherever they are kept).
    bool operator==(const VLTagBytes& other) const;

    const Storage* storage() const { return storage_.get(); }

private:
    std::shared_ptr<const Storage> storage_;
};

// Kept bytes that cannot be put around the file's audio data as it is now: its audio data has
// another shape than they were read around, or they are damaged or gone.
class VLTagBytesUnfit : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The temporary folder refused the bytes kept for an exact undo of a change to a file (no space,
// or another write error there). The change must not go ahead: its undo could not give the file
// back as it was.
class VLKeptBytesRefused : public std::runtime_error, public VLDescribedError {
public:
    VLKeptBytesRefused(QString filePath, QString folder, QString cause);

    const QString& folder() const { return folder_; }
    const QString& cause() const { return cause_; }
    // "Cannot keep what undoes the change of file "a.mp3": the temporary folder "/tmp/velora-
    // undo-x" refused it (No space left on device)", localised.
    QString localizedDescription() const override;
    QString fullDescription() const override;
    // How to make room: the folder, and that clearing the undo history frees what is kept there.
    QString recoverySuggestion() const override;

private:
    QString filePath_;
    QString folder_;
    QString cause_;
};

// The file as it was when kept bytes were read from it, built beside it: those bytes around the
// file's audio data as it is now, in a temporary file named like it. While the copy lives the
// file stays locked against the engine's writers, so that none writes it before commit(); the
// copy goes with the object unless commit() was tried (a failed commit removes the copy itself,
// but keeps it for the user when the file is gone from its place).
class VLTagBytesCopy {
public:
    struct State;
    explicit VLTagBytesCopy(std::unique_ptr<State> state);
    VLTagBytesCopy(const VLTagBytesCopy&) = delete;
    VLTagBytesCopy& operator=(const VLTagBytesCopy&) = delete;
    ~VLTagBytesCopy();

    // The copy: a file of the same kind, which the engine can read and write.
    QString path() const;
    // Puts the copy in the file's place as a save puts a new version (CommitTemporaryFile).
    // Throws std::runtime_error when that cannot be done: the file unchanged, or, should a
    // write into a file with other names fail part-way, its new version kept for the user.
    void commit();

private:
    std::unique_ptr<State> state_;
};

namespace vltagbytes {

// Kept bytes up to this size stay in memory.
inline constexpr std::size_t kInlineLimit = 64 * 1024;

// The file's tag bytes and layout, read through `descriptor`, open on the file, whose size is
// `size`; nothing when the engine cannot tell the file's audio data from its tags or the bytes
// cannot be read or kept. (`record` is not needed: the engine measures the file itself.)
std::optional<VLTagBytes> read(const QString& filePath, int descriptor, std::uint64_t size,
                               const CVLMetaData& record);
// As read(), for bytes that a change of the file must keep before it goes ahead: throws
// VLKeptBytesRefused when the temporary folder refuses them. Nothing only when the engine cannot
// tell the file's audio data from its tags (such a file keeps the undo of values) or the file
// cannot be read.
std::optional<VLTagBytes> keep(const QString& filePath, int descriptor, std::uint64_t size);

// Puts the tag bytes back around the file's audio data as it is now, so that the file becomes
// byte for byte the one they were read from. When the audio data lies where it lay then, only
// the tag bytes that differ are written over; otherwise the new file is built beside the old one
// and put in its place as a save puts a new version (CommitTemporaryFile: it stays the same file,
// with its mode, owner, extended attributes, access list and other names), the old one untouched
// until then.
// Throws std::runtime_error, the file unchanged, when the file is gone, locked by another writer,
// or its audio data no longer has the shape the bytes were read around (another length, other
// Ogg packets).
void restore(const QString& filePath, const VLTagBytes& bytes);

// The copy of the file as it was when the bytes were read. Throws, the file unchanged,
// VLTagBytesUnfit when the bytes no longer fit the file, and std::runtime_error when the file
// cannot be opened and locked or the copy cannot be written.
std::unique_ptr<VLTagBytesCopy> copyAsItWas(const QString& filePath, const VLTagBytes& bytes);

// The digest of the file's tag bytes and layout as the file is now: the same as
// fingerprint(bytes) for bytes read from a file in that state. Nothing when read() would answer
// nothing. The second form reads through `descriptor` (open on the file, of `size` bytes).
std::optional<std::string> fingerprint(const QString& filePath);
std::optional<std::string> fingerprint(const QString& filePath, int descriptor, std::uint64_t size);
std::string fingerprint(const VLTagBytes& bytes);

// Kept bytes as their layout and their tag bytes in file order, held in memory.
struct Image {
    CVLAudioLayout layout;
    std::string tagBytes;
};
// Throws VLTagBytesUnfit when the kept bytes are damaged or gone.
Image load(const VLTagBytes& bytes);
// Kept bytes of a file laid out as `image` says, as read() keeps them. Throws std::runtime_error
// when they cannot be kept.
VLTagBytes make(const Image& image);

}  // namespace vltagbytes
