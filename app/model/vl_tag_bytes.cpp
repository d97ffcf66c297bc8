#include "model/vl_tag_bytes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_layout.h"
#include "core/abort_callback.h"
#include "core/file_replace.h"
#include "core/filetemp.h"
#include "core/md5.h"
#include "model/vl_kept_bytes_folder.h"
#include "platform/vl_descriptor.h"

// The kept bytes: the layout of the file they were read from (see layoutHeader), then the file's
// bytes outside its audio data, in file order.
struct VLTagBytes::Storage {
    std::string bytes;                                     // held in memory, or
    std::string spoolPath;                                 // the temporary file that holds them
    std::shared_ptr<const VLKeptBytesFolder> spoolFolder;  // the folder of that file
    std::uint64_t size = 0;
    // Of bytes on disk, taken as they are written, to tell later whether they are still those;
    // of bytes in memory, worked out when first asked for (most are never asked for).
    mutable std::string digest;
    mutable std::once_flag digestOnce;

    Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;
    ~Storage() {
        if (!spoolPath.empty())
            ::unlink(spoolPath.c_str());
    }
};

namespace {

using Layout = CVLAudioLayout;

constexpr char kMagic[] = {'V', 'L', 'T', 'B', '1'};
// Bytes copied or compared at a time.
constexpr std::size_t kBlock = 256 * 1024;
// The most tag bytes a restore in place may overwrite (it holds what it overwrites in memory,
// to put it back should a write fail); more go through a new file.
constexpr std::uint64_t kInPlaceLimit = 4 * 1024 * 1024;

// ---- Descriptors ------------------------------------------------------------------------------

bool readAt(int descriptor, std::uint64_t position, char* out, std::size_t count) {
    while (count > 0) {
        const ssize_t got = ::pread(descriptor, out, count, off_t(position));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        position += std::uint64_t(got);
        count -= std::size_t(got);
    }
    return true;
}

bool writeAt(int descriptor, std::uint64_t position, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::pwrite(descriptor, data, count, off_t(position));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        position += std::uint64_t(put);
        count -= std::size_t(put);
    }
    return true;
}

using Descriptor = VLDescriptor;

int openFile(const std::string& path, int flags) {
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// ---- The layout -------------------------------------------------------------------------------

void putNumber(std::string& out, std::uint64_t value) {
    do {
        const auto low = char(value & 0x7F);
        value >>= 7;
        out.push_back(value ? char(low | 0x80) : low);
    } while (value);
}

// The layout as the kept bytes start: size, signature and each audio range as the distance from
// the end of the one before, its length and its stream.
std::string layoutHeader(const Layout& layout) {
    std::string out(kMagic, sizeof kMagic);
    putNumber(out, layout.size);
    out.append(reinterpret_cast<const char*>(layout.signature.data()), layout.signature.size());
    putNumber(out, layout.audio.size());
    std::uint64_t end = 0;
    for (const CVLAudioRange& range : layout.audio) {
        putNumber(out, range.offset - end);
        putNumber(out, range.length);
        putNumber(out, range.stream);
        end = range.offset + range.length;
    }
    return out;
}

// Runs `piece(offset, length)` over the bytes outside the audio data, in file order.
template <typename Piece>
void forEachTagPiece(const Layout& layout, Piece piece) {
    std::uint64_t position = 0;
    for (const CVLAudioRange& range : layout.audio) {
        if (range.offset > position)
            piece(position, range.offset - position);
        position = range.offset + range.length;
    }
    if (layout.size > position)
        piece(position, layout.size - position);
}

std::uint64_t tagByteCount(const Layout& layout) {
    std::uint64_t count = 0;
    forEachTagPiece(layout, [&](std::uint64_t, std::uint64_t length) { count += length; });
    return count;
}

std::string hexDigest(const md5_context& context) {
    char text[33];
    md5_hex(context, text);
    return text;
}

// Feeds the layout and the file's tag bytes, read through `descriptor`, to `add`; false when the
// file cannot be read.
template <typename Add>
bool feedTagBytes(int descriptor, const Layout& layout, const std::string& header, Add add) {
    bool complete = add(header.data(), header.size());
    // Most tags are a few kilobytes: no larger block than they need.
    std::vector<char> block(std::size_t(std::min<std::uint64_t>(kBlock, tagByteCount(layout))));
    forEachTagPiece(layout, [&](std::uint64_t offset, std::uint64_t length) {
        for (std::uint64_t done = 0; complete && done < length;) {
            const auto count = std::size_t(std::min<std::uint64_t>(block.size(), length - done));
            complete =
                readAt(descriptor, offset + done, block.data(), count) && add(block.data(), count);
            done += count;
        }
    });
    return complete;
}

// ---- Keeping ----------------------------------------------------------------------------------

// Where read() puts the bytes: a string, or a new temporary file.
class Keeper {
public:
    explicit Keeper(std::uint64_t size)
        : storage_(std::make_shared<VLTagBytes::Storage>()),
          inMemory_(size <= vltagbytes::kInlineLimit) {
        md5_init(md5_);
        storage_->size = size;
        if (inMemory_) {
            storage_->bytes.reserve(std::size_t(size));
            return;
        }
        errno = 0;
        storage_->spoolFolder = VLKeptBytesFolder::shared();
        if (storage_->spoolFolder)
            spool_ = storage_->spoolFolder->createFile(storage_->spoolPath);
        if (spool_ < 0)
            spoolError_ = errno != 0 ? errno : EIO;
    }
    Keeper(const Keeper&) = delete;
    Keeper& operator=(const Keeper&) = delete;
    ~Keeper() {
        if (spool_ >= 0)
            ::close(spool_);
    }

    bool add(const char* data, std::size_t count) {
        if (inMemory_) {
            storage_->bytes.append(data, count);
            return storage_->bytes.size() <= storage_->size;
        }
        md5_update(md5_, data, count);
        if (spool_ < 0)
            return false;
        for (std::size_t done = 0; done < count;) {
            const ssize_t put = ::write(spool_, data + done, count - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                spoolError_ = put < 0 ? errno : ENOSPC;
                return false;
            }
            done += std::size_t(put);
        }
        return true;
    }

    // The kept bytes; nothing when the temporary file could not be made or written.
    std::optional<VLTagBytes> finish() {
        if (!inMemory_) {
            if (spool_ < 0 || ::close(spool_) != 0) {
                if (spool_ >= 0 && spoolError_ == 0)
                    spoolError_ = errno;
                spool_ = -1;
                return std::nullopt;  // the storage removes what there is of the file
            }
            spool_ = -1;
            storage_->digest = hexDigest(md5_);
        }
        return VLTagBytes(std::move(storage_));
    }

    // Why the temporary folder refused the bytes (an errno value); 0 while it has not.
    int spoolError() const { return spoolError_; }
    // The folder the bytes were to go to.
    std::string spoolFolder() const {
        return storage_->spoolFolder ? storage_->spoolFolder->path() : TemporaryDirectory();
    }

private:
    std::shared_ptr<VLTagBytes::Storage> storage_;
    const bool inMemory_;
    md5_context md5_;
    int spool_ = -1;
    int spoolError_ = 0;
};

// ---- Reading kept bytes -----------------------------------------------------------------------

class Kept {
public:
    explicit Kept(const VLTagBytes::Storage& storage)
        : storage_(storage),
          spool_(storage.spoolPath.empty() ? -1 : openFile(storage.spoolPath, O_RDONLY)) {
        if (!storage.spoolPath.empty() && !spool_.valid())
            throw VLTagBytesUnfit("the kept tag bytes are gone");
    }

    std::uint64_t size() const { return storage_.size; }
    // Whether the bytes are held in a temporary file, where something else might change them.
    bool onDisk() const { return spool_.valid(); }
    const std::string& digest() const { return storage_.digest; }

    void read(std::uint64_t position, char* out, std::size_t count) const {
        if (position > size() || count > size() - position)
            throw VLTagBytesUnfit("the kept tag bytes are damaged");
        if (!onDisk()) {
            std::memcpy(out, storage_.bytes.data() + position, count);
        } else if (!readAt(spool_.get(), position, out, count)) {
            throw VLTagBytesUnfit("cannot read the kept tag bytes");
        }
    }

private:
    const VLTagBytes::Storage& storage_;
    Descriptor spool_;
};

// Reads the kept bytes once from the start, one after the other, and checks on the way that
// bytes kept on disk are still those that were kept.
class KeptCursor {
public:
    explicit KeptCursor(const Kept& kept) : kept_(kept) { md5_init(md5_); }

    std::uint64_t position() const { return position_; }

    void bytes(char* out, std::size_t count) {
        while (count > 0) {
            if (next_ == buffer_.size())
                fill();
            const std::size_t piece = std::min(count, buffer_.size() - next_);
            std::memcpy(out, buffer_.data() + next_, piece);
            next_ += piece;
            position_ += piece;
            out += piece;
            count -= piece;
        }
    }

    std::uint64_t number() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            char byte;
            bytes(&byte, 1);
            value |= std::uint64_t(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
        throw VLTagBytesUnfit("the kept tag bytes are damaged");
    }

    // Once every byte has been read: whether they are those that were kept.
    bool verified() const {
        return !kept_.onDisk() || (filled_ == kept_.size() && hexDigest(md5_) == kept_.digest());
    }

private:
    void fill() {
        const auto count = std::size_t(std::min<std::uint64_t>(kBlock, kept_.size() - filled_));
        if (count == 0)
            throw VLTagBytesUnfit("the kept tag bytes are damaged");
        buffer_.resize(count);
        kept_.read(filled_, buffer_.data(), count);
        if (kept_.onDisk())
            md5_update(md5_, buffer_.data(), count);
        filled_ += count;
        next_ = 0;
    }

    const Kept& kept_;
    std::vector<char> buffer_;
    std::size_t next_ = 0;
    std::uint64_t position_ = 0;
    std::uint64_t filled_ = 0;
    md5_context md5_;
};

// The layout at the start of the kept bytes; the cursor ends behind it.
Layout readLayout(KeptCursor& cursor) {
    char magic[sizeof kMagic];
    cursor.bytes(magic, sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        throw VLTagBytesUnfit("the kept tag bytes are damaged");
    Layout layout;
    layout.size = cursor.number();
    cursor.bytes(reinterpret_cast<char*>(layout.signature.data()), layout.signature.size());
    const std::uint64_t count = cursor.number();
    std::uint64_t end = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        CVLAudioRange range;
        range.offset = end + cursor.number();
        range.length = cursor.number();
        range.stream = std::uint32_t(cursor.number());
        end = range.offset + range.length;
        if (end < range.offset || end > layout.size)
            throw VLTagBytesUnfit("the kept tag bytes are damaged");
        layout.audio.push_back(range);
    }
    return layout;
}

// ---- Restoring --------------------------------------------------------------------------------

// Writes the tag bytes over the file's own where they differ; false (nothing written) when more
// than kInPlaceLimit bytes differ.
bool restoreInPlace(int file, const Layout& layout, KeptCursor& kept) {
    struct Difference {
        std::uint64_t offset;
        std::string wanted;
    };
    std::vector<Difference> differences;
    std::uint64_t differing = 0;
    const auto block = std::size_t(std::min<std::uint64_t>(kBlock, tagByteCount(layout)));
    std::vector<char> wanted(block), present(block);
    forEachTagPiece(layout, [&](std::uint64_t offset, std::uint64_t length) {
        for (std::uint64_t done = 0; done < length;) {
            const auto count = std::size_t(std::min<std::uint64_t>(block, length - done));
            kept.bytes(wanted.data(), count);
            if (!readAt(file, offset + done, present.data(), count))
                throw std::runtime_error("cannot read the file");
            if (std::memcmp(wanted.data(), present.data(), count) != 0) {
                differing += count;
                if (differing <= kInPlaceLimit)
                    differences.push_back({offset + done, std::string(wanted.data(), count)});
            }
            done += count;
        }
    });
    if (!kept.verified())
        throw VLTagBytesUnfit("the kept tag bytes are damaged");
    if (differing > kInPlaceLimit)
        return false;

    // What each write covers, to be put back should a later one fail.
    std::vector<std::pair<std::uint64_t, std::string>> overwritten;
    try {
        for (const Difference& difference : differences) {
            std::string previous(difference.wanted.size(), '\0');
            if (!readAt(file, difference.offset, previous.data(), previous.size()))
                throw std::runtime_error("cannot read the file");
            overwritten.emplace_back(difference.offset, std::move(previous));
            if (!writeAt(file, difference.offset, difference.wanted.data(),
                         difference.wanted.size()))
                throw std::runtime_error("cannot write the file");
        }
    } catch (...) {
        for (auto it = overwritten.rbegin(); it != overwritten.rend(); ++it)
            writeAt(file, it->first, it->second.data(), it->second.size());
        throw;
    }
    return true;
}

// The audio data of one stream of the file as it is now, read in order.
class StreamReader {
public:
    void add(const CVLAudioRange& range) { ranges_.push_back(range); }
    bool finished() const { return next_ == ranges_.size(); }

    // Copies `count` bytes of the stream to `out`.
    void copy(int file, std::uint64_t count, std::vector<char>& block,
              stream_io::stream_writer& out, velora_io::abort_callback& abort) {
        while (count > 0) {
            if (finished())
                throw VLTagBytesUnfit("the audio data of the file is shorter than it was");
            const CVLAudioRange& range = ranges_[next_];
            const std::uint64_t left = range.length - within_;
            const auto piece = std::size_t(std::min<std::uint64_t>({count, left, block.size()}));
            if (!readAt(file, range.offset + within_, block.data(), piece))
                throw std::runtime_error("cannot read the file");
            out.write(block.data(), piece, abort);
            count -= piece;
            within_ += piece;
            if (within_ == range.length) {
                ++next_;
                within_ = 0;
            }
        }
    }

private:
    std::vector<CVLAudioRange> ranges_;
    std::size_t next_ = 0;
    std::uint64_t within_ = 0;
};

// Gathers the small writes of a rebuild into blocks.
class BufferedWriter final : public stream_io::stream_writer {
public:
    explicit BufferedWriter(stream_io::stream_writer& out) : out_(out) { buffer_.reserve(kBlock); }
    void write(const void* data, stream_io::t_size count,
               velora_io::abort_callback& abort) override {
        if (buffer_.size() + count > kBlock)
            flush(abort);
        if (count >= kBlock) {
            out_.write(data, count, abort);
            return;
        }
        const auto* bytes = static_cast<const char*>(data);
        buffer_.insert(buffer_.end(), bytes, bytes + count);
    }
    void flush(velora_io::abort_callback& abort) {
        out_.write(buffer_.data(), buffer_.size(), abort);
        buffer_.clear();
    }

private:
    stream_io::stream_writer& out_;
    std::vector<char> buffer_;
};

// Builds the file anew beside the old one: the tag bytes, with the audio data of the file as it
// is now in the places the layout gives. Answers the copy, closed.
std::shared_ptr<stream_io::filetemp> buildCopy(const std::string& path, int file,
                                               const Layout& layout, const Layout& current,
                                               KeptCursor& kept) {
    std::vector<StreamReader> streams;
    for (const CVLAudioRange& range : current.audio) {
        if (range.stream >= streams.size())
            streams.resize(range.stream + 1);
        streams[range.stream].add(range);
    }
    velora_io::abort_callback_impl abort;
    auto copy = stream_io::filetemp::g_create(path, abort);
    try {
        BufferedWriter out(*copy);
        std::vector<char> block(kBlock);
        const auto tagBytes = [&](std::uint64_t count) {
            while (count > 0) {
                const auto piece = std::size_t(std::min<std::uint64_t>(count, block.size()));
                kept.bytes(block.data(), piece);
                out.write(block.data(), piece, abort);
                count -= piece;
            }
        };
        std::uint64_t end = 0;
        for (const CVLAudioRange& range : layout.audio) {
            if (range.stream >= streams.size())
                throw VLTagBytesUnfit("the file lacks an audio stream it had");
            tagBytes(range.offset - end);
            streams[range.stream].copy(file, range.length, block, out, abort);
            end = range.offset + range.length;
        }
        tagBytes(layout.size - end);
        for (const StreamReader& stream : streams) {
            if (!stream.finished())
                throw VLTagBytesUnfit("the audio data of the file is longer than it was");
        }
        if (!kept.verified())
            throw VLTagBytesUnfit("the kept tag bytes are damaged");
        out.flush(abort);
        copy->close();
    } catch (const std::exception&) {
        copy->discard();
        throw;
    }
    return copy;
}

// Puts the copy in the file's place. When that fails the file is untouched and the commit has
// removed the copy, unless the file was gone from its place or a write into it failed part-way
// (then the copy is kept for the user).
void commitCopy(stream_io::filetemp& copy, const std::string& path) {
    if (!CommitTemporaryFile(copy, path))
        throw std::runtime_error("cannot replace the file");
}

void rebuild(const std::string& path, int file, const Layout& layout, const Layout& current,
             KeptCursor& kept) {
    commitCopy(*buildCopy(path, file, layout, current, kept), path);
}

// The layout of the kept bytes (the cursor ends behind it) and that of the file as it is now,
// whose audio data must have the shape it had when the bytes were read.
struct Layouts {
    Layout kept;
    Layout current;
};

Layouts checkedLayouts(const std::string& path, int file, std::uint64_t size, const Kept& kept,
                       KeptCursor& cursor) {
    Layouts layouts{readLayout(cursor), {}};
    if (cursor.position() + tagByteCount(layouts.kept) != kept.size())
        throw VLTagBytesUnfit("the kept tag bytes are damaged");
    const std::optional<Layout> current = CVLLocateAudio(path, file, size);
    if (!current)
        throw VLTagBytesUnfit("cannot find the audio data of the file");
    if (current->signature != layouts.kept.signature)
        throw VLTagBytesUnfit("the audio data of the file has changed");
    layouts.current = *current;
    return layouts;
}

void restoreLocked(const std::string& path, int file, std::uint64_t size, const Kept& kept) {
    KeptCursor cursor(kept);
    const auto [layout, current] = checkedLayouts(path, file, size, kept, cursor);
    if (current.size != layout.size || current.audio != layout.audio) {
        rebuild(path, file, layout, current, cursor);
        return;
    }
    if (restoreInPlace(file, layout, cursor))
        return;
    // Too much differs to hold it for putting back: a new file, from the kept bytes read again.
    KeptCursor again(kept);
    readLayout(again);
    rebuild(path, file, layout, current, again);
}

// The file opened for writing with the lock the engine's writers take, so that none of them
// writes it meanwhile, and its status. Never created: a file that is gone stays gone.
// Non-blocking, should the entry have been swapped for a FIFO. Like every write of the engine's,
// it first settles what earlier writes into the file left, and refuses a file that may hold part
// of a new version kept for it (the engine names that version for the alert).
int openLocked(const std::string& path, struct stat& status) {
    if (!SettleEarlierWritesInto(path))
        throw std::runtime_error("a new version of the file waits to be written into it");
    Descriptor file(openFile(path, O_RDWR | O_NONBLOCK | O_NOCTTY));
    if (!file.valid())
        throw std::runtime_error(std::string("cannot open the file: ") + std::strerror(errno));
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        throw std::runtime_error("the file is in use");
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw std::runtime_error("not a regular file");
    return file.release();
}

}  // namespace

VLKeptBytesRefused::VLKeptBytesRefused(QString filePath, QString folder, QString cause)
    : std::runtime_error("the temporary folder refused the kept tag bytes"),
      filePath_(std::move(filePath)),
      folder_(std::move(folder)),
      cause_(std::move(cause)) {}

QString VLKeptBytesRefused::localizedDescription() const {
    return QCoreApplication::translate("VLKeptBytesRefused",
                                       "Cannot keep what undoes the change of file \"%1\": the "
                                       "temporary folder \"%2\" refused it (%3)")
        .arg(QFileInfo(filePath_).fileName(), folder_, cause_);
}

QString VLKeptBytesRefused::fullDescription() const {
    return QStringLiteral("VLKeptBytesRefused(path: \"%1\", folder: \"%2\", cause: \"%3\")")
        .arg(filePath_, folder_, cause_);
}

QString VLKeptBytesRefused::recoverySuggestion() const {
    return QCoreApplication::translate(
               "VLKeptBytesRefused",
               "The file was not changed. Make room in the folder \"%1\" (opening or reloading "
               "files clears the undo history, which frees what Velora keeps there), then choose "
               "Retry.")
        .arg(folder_);
}

std::uint64_t VLTagBytes::size() const {
    return storage_ ? storage_->size : 0;
}

std::size_t VLTagBytes::inlineSize() const {
    return storage_ ? storage_->bytes.size() : 0;
}

std::string VLTagBytes::spoolPath() const {
    return storage_ ? storage_->spoolPath : std::string();
}

std::string VLTagBytes::digest() const {
    if (!storage_)
        return {};
    std::call_once(storage_->digestOnce, [&] {
        if (!storage_->spoolPath.empty())
            return;
        md5_context md5;
        md5_init(md5);
        md5_update(md5, storage_->bytes.data(), storage_->bytes.size());
        storage_->digest = hexDigest(md5);
    });
    return storage_->digest;
}

bool VLTagBytes::operator==(const VLTagBytes& other) const {
    if (storage_ == other.storage_)
        return true;
    if (!storage_ || !other.storage_ || size() != other.size() || digest() != other.digest())
        return false;
    try {
        const Kept mine(*storage_), theirs(*other.storage_);
        std::vector<char> a(kBlock), b(kBlock);
        for (std::uint64_t done = 0; done < size();) {
            const auto count = std::size_t(std::min<std::uint64_t>(kBlock, size() - done));
            mine.read(done, a.data(), count);
            theirs.read(done, b.data(), count);
            if (std::memcmp(a.data(), b.data(), count) != 0)
                return false;
            done += count;
        }
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

struct VLTagBytesCopy::State {
    std::string path;
    Descriptor file;  // open on the file, holding its lock
    std::shared_ptr<stream_io::filetemp> copy;
    // Whether commit() was tried: the commit itself then decided what became of the copy.
    bool committing = false;
};

VLTagBytesCopy::VLTagBytesCopy(std::unique_ptr<State> state) : state_(std::move(state)) {}

VLTagBytesCopy::~VLTagBytesCopy() {
    if (!state_->committing)
        state_->copy->discard();
}

QString VLTagBytesCopy::path() const {
    return vlbridge::fromEnginePath(state_->copy->get_temp_path());
}

void VLTagBytesCopy::commit() {
    state_->committing = true;
    commitCopy(*state_->copy, state_->path);
}

namespace vltagbytes {

std::optional<VLTagBytes> read(const QString& filePath, int descriptor, std::uint64_t size,
                               const CVLMetaData&) {
    try {
        return keep(filePath, descriptor, size);
    } catch (const VLKeptBytesRefused&) {
        return std::nullopt;
    }
}

std::optional<VLTagBytes> keep(const QString& filePath, int descriptor, std::uint64_t size) {
    const std::optional<Layout> layout =
        CVLLocateAudio(vlbridge::toEnginePath(filePath), descriptor, size);
    if (!layout)
        return std::nullopt;
    const std::string header = layoutHeader(*layout);
    Keeper keeper(header.size() + tagByteCount(*layout));
    std::optional<VLTagBytes> kept;
    if (feedTagBytes(descriptor, *layout, header,
                     [&](const char* data, std::size_t count) { return keeper.add(data, count); }))
        kept = keeper.finish();
    if (!kept && keeper.spoolError() != 0) {
        throw VLKeptBytesRefused(filePath, QString::fromStdString(keeper.spoolFolder()),
                                 QString::fromLocal8Bit(std::strerror(keeper.spoolError())));
    }
    return kept;
}

void restore(const QString& filePath, const VLTagBytes& bytes) {
    if (!bytes.storage())
        throw std::runtime_error("no tag bytes kept");
    const std::string path = vlbridge::toEnginePath(filePath);
    struct stat status {};
    const Descriptor file(openLocked(path, status));
    const Kept kept(*bytes.storage());
    try {
        restoreLocked(path, file.get(), std::uint64_t(status.st_size), kept);
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& error) {
        throw std::runtime_error(error.what());
    }
}

std::unique_ptr<VLTagBytesCopy> copyAsItWas(const QString& filePath, const VLTagBytes& bytes) {
    if (!bytes.storage())
        throw std::runtime_error("no tag bytes kept");
    const std::string path = vlbridge::toEnginePath(filePath);
    struct stat status {};
    std::unique_ptr<VLTagBytesCopy::State> state(
        new VLTagBytesCopy::State{path, Descriptor(openLocked(path, status)), nullptr});
    const Kept kept(*bytes.storage());
    KeptCursor cursor(kept);
    try {
        const auto [layout, current] =
            checkedLayouts(path, state->file.get(), std::uint64_t(status.st_size), kept, cursor);
        state->copy = buildCopy(path, state->file.get(), layout, current, cursor);
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& error) {
        throw std::runtime_error(error.what());
    }
    return std::make_unique<VLTagBytesCopy>(std::move(state));
}

std::optional<std::string> fingerprint(const QString& filePath) {
    const Descriptor file(
        openFile(vlbridge::toEnginePath(filePath), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return fingerprint(filePath, file.get(), std::uint64_t(status.st_size));
}

std::optional<std::string> fingerprint(const QString& filePath, int descriptor,
                                       std::uint64_t size) {
    const std::optional<Layout> layout =
        CVLLocateAudio(vlbridge::toEnginePath(filePath), descriptor, size);
    if (!layout)
        return std::nullopt;
    md5_context md5;
    md5_init(md5);
    if (!feedTagBytes(descriptor, *layout, layoutHeader(*layout),
                      [&](const char* data, std::size_t count) {
                          md5_update(md5, data, count);
                          return true;
                      }))
        return std::nullopt;
    return hexDigest(md5);
}

std::string fingerprint(const VLTagBytes& bytes) {
    return bytes.digest();
}

Image load(const VLTagBytes& bytes) {
    if (!bytes.storage())
        throw VLTagBytesUnfit("no tag bytes kept");
    const Kept kept(*bytes.storage());
    KeptCursor cursor(kept);
    Image image{readLayout(cursor), {}};
    const std::uint64_t count = tagByteCount(image.layout);
    if (cursor.position() + count != kept.size())
        throw VLTagBytesUnfit("the kept tag bytes are damaged");
    image.tagBytes.resize(std::size_t(count));
    if (count > 0)
        cursor.bytes(image.tagBytes.data(), image.tagBytes.size());
    if (!cursor.verified())
        throw VLTagBytesUnfit("the kept tag bytes are damaged");
    return image;
}

VLTagBytes make(const Image& image) {
    const std::string header = layoutHeader(image.layout);
    Keeper keeper(header.size() + image.tagBytes.size());
    std::optional<VLTagBytes> made;
    if (keeper.add(header.data(), header.size()) &&
        keeper.add(image.tagBytes.data(), image.tagBytes.size()))
        made = keeper.finish();
    if (!made)
        throw std::runtime_error("cannot keep the tag bytes");
    return *made;
}

}  // namespace vltagbytes
