// The facade the bridge calls: picks the handler for each path. The handler interface is in
// handler/audio_file_handler.h; the handler table and FormatFactory in bridge/format_factory.h.
#pragma once

#include <functional>
#include <memory>

#include "handler/audio_file_handler.h"

// The facade: picks the handler for each call, and keeps the bookkeeping that is the same for
// every format (clearing the record before a read, "tag_size", "subsong", "subsong_count").
// It catches nothing: handlers turn their own failures into result codes.
class SAudioFile final : public IAudioFile {
public:
    // Makes the handler for a path, or nullptr when none serves it.
    using handler_factory = std::function<std::unique_ptr<IAudioFile>(const char* path)>;

    // Uses FormatFactory (bridge/format_factory.h).
    SAudioFile();
    explicit SAudioFile(handler_factory factory) : factory_(std::move(factory)) {}

    VLAudioFileResult GetSubsongCount(const char* path, std::uint32_t& count,
                                      velora_io::abort_callback& abort) override;
    VLAudioFileResult ReadData(const char* path, std::uint32_t subsong,
                               meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;
    VLAudioFileResult ReadHeader(const char* path, std::uint32_t subsong,
                                 meta_data::IMetaData_v2& meta,
                                 velora_io::abort_callback& abort) override;
    VLAudioFileResult ReadTag(const char* path, std::uint32_t subsong,
                              meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                              meta_data::IMetaDataStore& store,
                              velora_io::abort_callback& abort) override;
    VLAudioFileResult RemoveTag(const char* path, std::uint32_t subsong, std::int64_t tag_types,
                                velora_io::abort_callback& abort) override;
    VLAudioFileResult WriteTag(const char* path, std::uint32_t subsong,
                               const meta_data::IMetaData_v2& meta, std::int64_t tag_types,
                               meta_data::IMetaDataStore& store,
                               velora_io::abort_callback& abort) override;

private:
    handler_factory factory_;
};
