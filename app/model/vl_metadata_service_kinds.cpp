// The item-by-item undo of a write or removal, tag kind by tag kind: each kind of the file (an
// MP3's ID3v2 tag, APE tag and ID3v1 block, a WAV file's ID3v2 chunk and INFO list...) comes back
// from its own bytes as they were before the change, with what another program changed in that
// kind since on top, and a kind that the change did not touch stays as the file holds it now.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "base/vl_bridge_qt.h"
#include "bridge/cvl_audio_file.h"
#include "bridge/cvl_audio_layout.h"
#include "model/vl_metadata_error.h"
#include "model/vl_metadata_service.h"
#include "model/vl_model_log.h"
#include "model/vl_record_changes.h"
#include "model/vl_regular_file.h"

namespace {

using Units = std::vector<CVLTagUnit>;

const CVLTagUnit* find(const Units& units, const std::string& name) {
    for (const CVLTagUnit& unit : units)
        if (unit.name == name)
            return &unit;
    return nullptr;
}

// Both absent, or both present with the same bytes.
bool same(const CVLTagUnit* a, const CVLTagUnit* b) {
    return a == b || (a && b && *a == *b);
}

std::optional<Units> split(CVLTagUnitFamily family, const vltagbytes::Image& image) {
    return tag_units::Split(family, image.layout, image.tagBytes);
}

std::uint32_t littleEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

// The ID3v2 tag a WAV file's ID3v2 chunk holds, and the chunk that holds a tag.
std::string tagOfChunk(const std::string& chunk) {
    if (chunk.size() < 8)
        return {};
    return chunk.substr(8, std::min<std::size_t>(littleEndian32(chunk, 4), chunk.size() - 8));
}

std::string chunkOf(const std::string& id, const std::string& tag) {
    std::string chunk = id;
    for (int i = 0; i < 4; ++i) chunk.push_back(char(tag.size() >> (8 * i)));
    chunk += tag;
    if (tag.size() % 2 != 0)
        chunk.push_back('\0');
    return chunk;
}

// "TagID3v2Type" that writes the version of the ID3v2 tag in `tag`.
std::optional<qint64> id3v2TypeOf(const std::string& tag) {
    if (tag.size() < 4 || tag.compare(0, 3, "ID3") != 0)
        return std::nullopt;
    return tag[3] >= 4 ? 3 : 1;
}

// The tag kinds an MP3 file carries, as the masks a read or write of that kind alone takes.
std::optional<std::int64_t> mpegKindMask(const std::string& kind) {
    if (kind == tag_units::kId3v2)
        return tag_type::id3v2;
    if (kind == tag_units::kApe)
        return tag_type::apev2;
    if (kind == tag_units::kId3v1)
        return tag_type::id3v1;
    return std::nullopt;
}

}  // namespace

// Merges the items of one kind that MP3 files carry (ID3v2, APE, ID3v1): each state's bytes of
// it are read as an MP3 file of that tag alone, in a folder of its own, and the result is written
// over the bytes before the change as a save writes it (what it leaves alone keeps its bytes).
// Answers the kind's new bytes: empty when it holds no item any more, nothing when it cannot be
// done (the kind then stays as another program left it).
std::optional<std::string> VLMetadataService::replayKindLocked(std::int64_t mask,
                                                               const std::string* before,
                                                               const std::string* after,
                                                               const std::string& now) {
    const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/velora-kind-XXXXXX"));
    if (!folder.isValid())
        return std::nullopt;
    int made = 0;
    const auto scratch = [&](const std::string* bytes) -> std::optional<QString> {
        const QString path = folder.filePath(QStringLiteral("%1.mp3").arg(++made));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            (bytes && file.write(bytes->data(), qint64(bytes->size())) != qint64(bytes->size())))
            return std::nullopt;
        return path;
    };
    const auto read = [&](const std::string* bytes, CVLMetaData& record) {
        if (!bytes)
            return true;
        const std::optional<QString> path = scratch(bytes);
        return path && vlbridge::readTag(*path, 0, mask, record, metaDataStore_) == kAudioFileDone;
    };
    CVLMetaData was, wrote, is;
    if (!read(before, was) || !read(after, wrote) || !read(&now, is))
        return std::nullopt;
    const vlrecordchanges::Reverted replayed = vlrecordchanges::replayChanges(was, wrote, is);
    if (!replayed.changesFile)
        return before ? *before : std::string();
    const std::optional<QString> path = scratch(before);
    if (!path)
        return std::nullopt;
    VLTagWriteForm form;
    form.tagKinds = mask;
    form.id3v2Type = id3v2TypeOf(before ? *before : now);
    try {
        writeTagsLocked(*path, 0, replayed.record, nullptr, true, form);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray written = file.readAll();
    return written.toStdString();
}

std::optional<bool> VLMetadataService::restoreKindsLocked(
    const QString& filePath, std::uint64_t subsong, const VLTagUndoState& state,
    const CVLMetaData& now, const std::optional<VLTagBytes>& nowBytes) {
    const std::string enginePath = vlbridge::toEnginePath(filePath);
    const std::optional<CVLTagUnitFamily> family = CVLTagUnitFamilyOf(enginePath);
    if (!family || !state.bytes || !state.writtenBytes)
        return std::nullopt;
    std::optional<VLTagBytes> current = nowBytes;
    if (!current) {
        vlfile::require(
            filePath, vlfile::Access::readWrite, [&](int descriptor, const struct stat& status) {
                current =
                    vltagbytes::read(filePath, descriptor, std::uint64_t(status.st_size), now);
            });
    }
    if (!current)
        return std::nullopt;
    std::optional<Units> before, after, present;
    std::optional<vltagbytes::Image> is;
    try {
        const vltagbytes::Image was = vltagbytes::load(*state.bytes);
        is = vltagbytes::load(*current);
        // Audio data of another shape: the kept bytes no longer fit around it.
        if (was.layout.signature != is->layout.signature)
            return std::nullopt;
        before = split(*family, was);
        after = split(*family, vltagbytes::load(*state.writtenBytes));
        present = split(*family, *is);
    } catch (const VLTagBytesUnfit&) {
        return std::nullopt;
    }
    if (!before || !after || !present)
        return std::nullopt;

    // The record of a kind that only the format's own handler reads and writes (a FLAC file's
    // metadata): written over the joined bytes once they are in place.
    std::optional<CVLMetaData> recordToWrite;
    // The bytes a kind takes when the change and another program both changed it.
    const auto merged = [&](const CVLTagUnit* was, const CVLTagUnit* wrote,
                            const CVLTagUnit& is) -> std::optional<CVLTagUnit> {
        const std::string kind = tag_units::KindOf(is.name);
        const auto bytesOf = [](const CVLTagUnit* unit) {
            return unit ? &unit->bytes : static_cast<const std::string*>(nullptr);
        };
        std::optional<std::string> bytes;
        if (const std::optional<std::int64_t> mask = mpegKindMask(kind))
            bytes = replayKindLocked(*mask, bytesOf(was), bytesOf(wrote), is.bytes);
        else if (kind == tag_units::kRiffInfo)
            bytes = tag_units::ReplayRiffInfo(was ? was->bytes : std::string(),
                                              wrote ? wrote->bytes : std::string(), is.bytes);
        else if (kind == tag_units::kRiffId3) {
            const std::string wasTag = was ? tagOfChunk(was->bytes) : std::string();
            const std::string wroteTag = wrote ? tagOfChunk(wrote->bytes) : std::string();
            const std::optional<std::string> tag =
                replayKindLocked(tag_type::id3v2, was ? &wasTag : nullptr,
                                 wrote ? &wroteTag : nullptr, tagOfChunk(is.bytes));
            if (tag)
                bytes = tag->empty() ? std::string()
                                     : chunkOf((was ? was : &is)->bytes.substr(0, 4), *tag);
        } else if (kind == tag_units::kFlac && !recordToWrite) {
            // The handler's record is this kind's items: the removed ones come back with the
            // other program's changes over them, or the write's changes are taken back over
            // what the file holds now.
            const vlrecordchanges::Reverted reverted =
                state.isRemoval ? vlrecordchanges::replayChanges(state.record, state.written, now)
                                : vlrecordchanges::revertWrite(state.record, state.written, now,
                                                               metaDataStore_);
            if (reverted.changesFile)
                recordToWrite = reverted.record;
            return state.isRemoval && was ? *was : is;
        }
        if (!bytes)
            return is;  // as the other program left it
        if (bytes->empty())
            return std::nullopt;
        CVLTagUnit unit = is;
        unit.bytes = *bytes;
        return unit;
    };

    Units result;
    for (const CVLTagUnit& was : *before) {
        const CVLTagUnit* wrote = find(*after, was.name);
        const CVLTagUnit* is = find(*present, was.name);
        if (was.holds_audio || was.name == tag_units::kRiff || same(is, wrote)) {
            result.push_back(was);  // untouched since the change: as it was before it
        } else if (!is) {
            continue;  // another program removed it
        } else if (same(&was, wrote)) {
            result.push_back(*is);  // the change left it alone: as another program wrote it
        } else if (const std::optional<CVLTagUnit> unit = merged(&was, wrote, *is)) {
            result.push_back(*unit);
        }
    }
    // The kinds the file did not have before the change, after the kind in front of them now.
    for (auto it = present->begin(); it != present->end(); ++it) {
        if (find(*before, it->name))
            continue;
        const CVLTagUnit* wrote = find(*after, it->name);
        std::optional<CVLTagUnit> unit;
        if (!wrote)
            unit = *it;  // another program added it
        else if (!same(&*it, wrote))
            unit = merged(nullptr, wrote, *it);
        if (!unit)
            continue;  // the change added it: it goes
        auto place = result.begin();
        for (auto previous = it; previous != present->begin();) {
            --previous;
            const auto found = std::find_if(result.begin(), result.end(), [&](const auto& u) {
                return u.name == previous->name;
            });
            if (found != result.end()) {
                place = found + 1;
                break;
            }
        }
        result.insert(place, *unit);
    }

    const tag_units::joined joined = tag_units::Join(*family, result);
    const vltagbytes::Image image{joined.layout, joined.tag_bytes};
    if (!recordToWrite && image.layout == is->layout && image.tagBytes == is->tagBytes)
        return false;

    const QString url = QUrl::fromLocalFile(filePath).toString();
    const std::optional<VLFileTime> modification = modificationDateToPreserve(filePath);
    try {
        const VLTagBytes bytes = vltagbytes::make(image);
        if (!recordToWrite) {
            vltagbytes::restore(filePath, bytes);
        } else {
            const std::unique_ptr<VLTagBytesCopy> copy = vltagbytes::copyAsItWas(filePath, bytes);
            writeTagsLocked(copy->path(), subsong, *recordToWrite, nullptr, true);
            copy->commit();
        }
    } catch (const VLMetadataError&) {
        throw VLMetadataError::refused(VLMetadataError::Code::cannotWrite, filePath);
    } catch (const std::exception& error) {
        qCInfo(vlModelLog, "Cannot restore the tags of file %s kind by kind: %s",
               qUtf8Printable(url), error.what());
        throw VLMetadataError::refused(VLMetadataError::Code::cannotWrite, filePath);
    }
    if (modification)
        setModificationTime(enginePath, *modification);
    return true;
}
