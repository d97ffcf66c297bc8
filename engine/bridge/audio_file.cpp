#include "bridge/audio_file.h"

#include "bridge/format_factory.h"
#include "core/file_replace.h"
#include "core/metadata_helpers.h"
#include "formats/id3v2/id3v2_record.h"
#include "mp4/mp4_file.h"

#include <sys/stat.h>

namespace {

// What every read starts with: no tag fields, covers or binary items, nothing that the items of a
// tag carry beside the fields, no "tag" or "tag_read", and zero tag sizes. File-name and stream
// information fields stay.
void clear_for_read(meta_data::IMetaData_v2& meta) {
    meta.MetaRemoveAll();
    meta.CoverRemoveAll();
    meta.BinaryRemoveAll();
    for (const char* name : {kInfoID3v2CommentLanguages, kInfoID3v2Time, mp4_freeform_means_info})
        meta.InfoRemove(name);
    meta.InfoRemove(meta_data::info::tag);
    meta.InfoRemove(meta_data::info::tag_read);
    meta.InfoSetInt(meta_data::info::tag_size_appended, 0);
    meta.InfoSetInt(meta_data::info::tag_size_prepended, 0);
}

void set_tag_size(meta_data::IMetaData_v2& meta) {
    meta.InfoSetInt(meta_data::info::tag_size,
                    meta.InfoGetInt(meta_data::info::tag_size_prepended) +
                        meta.InfoGetInt(meta_data::info::tag_size_appended));
}

// Handlers and the codec libraries open files with blocking calls: opening a FIFO waits for a
// writer and a device may never answer. Only regular files (or links to them) reach a handler;
// an entry that cannot be looked at goes on to fail in the handler as before.
bool names_other_than_regular_file(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

// The handler for a path that names no FIFO, device, socket or folder, else nullptr.
std::unique_ptr<IAudioFile> handler_for(const SAudioFile::handler_factory& factory,
                                        const char* path) {
    if (names_other_than_regular_file(path))
        return nullptr;
    return factory(path);
}

void set_subsong_defaults(meta_data::IMetaData_v2& meta) {
    if (!meta.InfoExists(meta_data::info::subsong))
        meta.InfoSetInt(meta_data::info::subsong, 0);
    if (!meta.InfoExists(meta_data::info::subsong_count)) {
        meta.InfoSetInt(meta_data::info::subsong_count, 1);
    }
}

}  // namespace

SAudioFile::SAudioFile() : factory_(FormatFactory) {}

VLAudioFileResult SAudioFile::GetSubsongCount(const char* path, std::uint32_t& count,
                                              velora_io::abort_callback& abort) {
    auto handler = handler_for(factory_, path);
    if (!handler) {
        count = 1;
        return kAudioFileFailed;
    }
    return handler->GetSubsongCount(path, count, abort);
}

VLAudioFileResult SAudioFile::ReadData(const char* path, std::uint32_t subsong,
                                       meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                       meta_data::IMetaDataStore& store,
                                       velora_io::abort_callback& abort) {
    clear_for_read(meta);
    auto handler = handler_for(factory_, path);
    if (!handler) {
        set_subsong_defaults(meta);
        return kAudioFileFailed;
    }
    // A damaged tag does not fail the read: the stream information decides.
    handler->ReadTag(path, subsong, meta, tag_types, store, abort);
    const VLAudioFileResult result = handler->ReadHeader(path, subsong, meta, abort);
    set_tag_size(meta);
    set_subsong_defaults(meta);
    return result;
}

VLAudioFileResult SAudioFile::ReadHeader(const char* path, std::uint32_t subsong,
                                         meta_data::IMetaData_v2& meta,
                                         velora_io::abort_callback& abort) {
    auto handler = handler_for(factory_, path);
    if (!handler) {
        set_subsong_defaults(meta);
        return kAudioFileFailed;
    }
    const VLAudioFileResult result = handler->ReadHeader(path, subsong, meta, abort);
    set_tag_size(meta);
    set_subsong_defaults(meta);
    return result;
}

VLAudioFileResult SAudioFile::ReadTag(const char* path, std::uint32_t subsong,
                                      meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                      meta_data::IMetaDataStore& store,
                                      velora_io::abort_callback& abort) {
    auto handler = handler_for(factory_, path);
    if (!handler)
        return kAudioFileFailed;
    clear_for_read(meta);
    const VLAudioFileResult result = handler->ReadTag(path, subsong, meta, tag_types, store, abort);
    set_tag_size(meta);
    return result;
}

VLAudioFileResult SAudioFile::RemoveTag(const char* path, std::uint32_t subsong,
                                        std::int64_t tag_types, velora_io::abort_callback& abort) {
    auto handler = handler_for(factory_, path);
    if (!handler)
        return kAudioFileFailed;
    // What writes killed part-way left beside the file goes before this one adds its own, and
    // no write goes into a file that may hold part of a new version kept for it.
    if (!SettleEarlierWritesInto(path))
        return kAudioFileWriteFailed;
    return handler->RemoveTag(path, subsong, tag_types, abort);
}

VLAudioFileResult SAudioFile::WriteTag(const char* path, std::uint32_t subsong,
                                       const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                       meta_data::IMetaDataStore& store,
                                       velora_io::abort_callback& abort) {
    auto handler = handler_for(factory_, path);
    if (!handler)
        return kAudioFileWriteFailed;
    if (!SettleEarlierWritesInto(path))
        return kAudioFileWriteFailed;
    return handler->WriteTag(path, subsong, meta, tag_types, store, abort);
}
