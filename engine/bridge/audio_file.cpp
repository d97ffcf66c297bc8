#include "bridge/audio_file.h"

#include "bridge/format_factory.h"
#include "core/metadata_helpers.h"

namespace {

// What every read starts with: no tag fields, covers or binary items, no "tag" or "tag_read",
// and zero tag sizes. File-name and stream information fields stay.
void clear_for_read(meta_data::IMetaData_v2& meta) {
    meta.MetaRemoveAll();
    meta.CoverRemoveAll();
    meta.BinaryRemoveAll();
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
    auto handler = factory_(path);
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
    auto handler = factory_(path);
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
    auto handler = factory_(path);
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
    auto handler = factory_(path);
    if (!handler)
        return kAudioFileFailed;
    clear_for_read(meta);
    const VLAudioFileResult result = handler->ReadTag(path, subsong, meta, tag_types, store, abort);
    set_tag_size(meta);
    return result;
}

VLAudioFileResult SAudioFile::RemoveTag(const char* path, std::uint32_t subsong,
                                        std::int64_t tag_types, velora_io::abort_callback& abort) {
    auto handler = factory_(path);
    if (!handler)
        return kAudioFileFailed;
    return handler->RemoveTag(path, subsong, tag_types, abort);
}

VLAudioFileResult SAudioFile::WriteTag(const char* path, std::uint32_t subsong,
                                       const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                                       meta_data::IMetaDataStore& store,
                                       velora_io::abort_callback& abort) {
    auto handler = factory_(path);
    if (!handler)
        return kAudioFileWriteFailed;
    return handler->WriteTag(path, subsong, meta, tag_types, store, abort);
}
