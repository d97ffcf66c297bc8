#include "model/vl_tag_bytes.h"

#include <unistd.h>

#include <QFileInfo>
#include <cerrno>
#include <stdexcept>

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_file.h"
#include "core/abort_callback.h"
#include "core/file_replace.h"
#include "core/md5.h"
#include "core/filetemp.h"

namespace {

struct Regions {
    std::uint64_t leading = 0;
    std::uint64_t trailing = 0;
};

Regions regionsOf(const CVLMetaData& record) {
    const auto size = [&](const char* name) {
        const std::optional<std::string> text = record.infoGet(name);
        const long long value = text ? std::atoll(text->c_str()) : 0;
        return value > 0 ? std::uint64_t(value) : std::uint64_t(0);
    };
    return {size("tag_size_prepended"), size("tag_size_appended")};
}

// The regions of the file as it is now, measured by the engine without decoding any tag.
Regions currentRegions(const QString& filePath) {
    CVLMetaData scratch;
    CVLMetaDataStore store;
    if (CVLAudioFile::ReadTag(vlbridge::toEnginePath(filePath), 0, 0, scratch, store) !=
        kAudioFileDone)
        throw std::runtime_error("cannot measure the tags of the file");
    return regionsOf(scratch);
}

bool readAt(int descriptor, std::uint64_t position, std::uint64_t count, std::string& out) {
    out.resize(count);
    std::uint64_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(descriptor, out.data() + done, count - done, off_t(position + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += std::uint64_t(got);
    }
    return true;
}

}  // namespace

namespace vltagbytes {

bool appliesTo(const QString& filePath) {
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    return suffix == u"mp3" || suffix == u"mp2" || suffix == u"mp1";
}

std::optional<VLTagBytes> read(const QString& filePath, int descriptor, std::uint64_t size,
                               const CVLMetaData& record) {
    if (!appliesTo(filePath))
        return std::nullopt;
    const Regions regions = regionsOf(record);
    if (regions.leading + regions.trailing > size)
        return std::nullopt;
    VLTagBytes bytes;
    if (!readAt(descriptor, 0, regions.leading, bytes.leading) ||
        !readAt(descriptor, size - regions.trailing, regions.trailing, bytes.trailing))
        return std::nullopt;
    return bytes;
}

std::optional<std::string> fingerprint(const QString& filePath, int descriptor, std::uint64_t size,
                                       const CVLMetaData& record) {
    const std::optional<VLTagBytes> bytes = read(filePath, descriptor, size, record);
    if (!bytes)
        return std::nullopt;
    return fingerprint(*bytes);
}

std::string fingerprint(const VLTagBytes& bytes) {
    md5_context context;
    md5_init(context);
    // The sizes first: the same bytes split otherwise are another layout.
    const std::uint64_t sizes[2] = {bytes.leading.size(), bytes.trailing.size()};
    md5_update(context, sizes, sizeof sizes);
    md5_update(context, bytes.leading.data(), bytes.leading.size());
    md5_update(context, bytes.trailing.data(), bytes.trailing.size());
    char hex[33] = {};
    md5_hex(context, hex);
    return hex;
}

void restore(const QString& filePath, const VLTagBytes& bytes) {
    const std::string path = vlbridge::toEnginePath(filePath);
    const Regions now = currentRegions(filePath);
    velora_io::abort_callback_impl abort;
    try {
        stream_io::file_fs original;
        // Opened for writing: it takes the lock that every writer takes, so a file another program
        // holds open for writing is refused as the engine refuses it.
        original.open(path.c_str(), stream_io::file_fs::open_mode_write_existing, abort);
        const std::uint64_t size = original.get_size_ex(abort);
        if (now.leading + now.trailing > size)
            throw std::runtime_error("the file is shorter than its tags");
        auto copy = stream_io::filetemp::g_create(path, abort);
        copy->write(bytes.leading.data(), bytes.leading.size(), abort);
        original.seek(now.leading, abort);
        stream_io::file::g_transfer_object(original, *copy, size - now.leading - now.trailing,
                                           abort);
        copy->write(bytes.trailing.data(), bytes.trailing.size(), abort);
        copy->close();
        if (!CommitTemporaryFile(*copy, path)) {
            // The original is untouched; the copy is of no use to anyone.
            RemoveItem(copy->get_temp_path());
            if (!copy->get_replacement_directory().empty())
                RemoveItem(copy->get_replacement_directory());
            throw std::runtime_error("cannot replace the file");
        }
    } catch (const std::runtime_error&) {
        throw;
    } catch (const std::exception& error) {
        throw std::runtime_error(error.what());
    }
}

}  // namespace vltagbytes
